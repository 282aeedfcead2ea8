// The environment importer shared by mvimpenv, mvconvenv and the environment editor: reads an environment
// file, checks its keys, and stores it in the registry as the environment name of a kind, or, without a name,
// rewrites an older file into the current format on standard output.
#ifndef MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTIMPORTER_H_
#define MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTIMPORTER_H_

#include "tools/envimport/ImportWindow.h"

// window null sends messages to standard error. kind is one of the Config kinds. An existing environment is
// replaced as a whole (no earlier value survives) when window agrees or, without a window, when overwrite is
// set; otherwise it is left alone. Returns true when the environment was stored or converted.
bool importEnvironment(ImportWindow* window, const char* file, const char* name, int kind,
                       bool overwrite = false);

#endif  // MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTIMPORTER_H_
