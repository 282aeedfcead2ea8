// The environment importer shared by mvimpenv, mvconvenv and the environment editor: reads an environment
// file, checks its keys, and stores it in the registry as the environment name of a kind, or, without a name,
// rewrites an older file into the current format on standard output.
#ifndef MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTIMPORTER_H_
#define MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTIMPORTER_H_

#include <cstddef>

#include "tools/envimport/ImportWindow.h"

// The import and convert tools hold each command-line argument in a buffer of this size, as they always have:
// an argument must be shorter.
constexpr std::size_t kImportArgumentSize = 260;

// True when argument fits; otherwise says so on standard error and returns false.
bool importArgumentFits(const char* argument);

// window null sends messages to standard error. kind is one of the Config kinds. An existing environment is
// replaced as a whole (no earlier value survives) when window agrees or, without a window, when overwrite is
// set; otherwise it is left alone. Returns true when the environment was stored or converted.
bool importEnvironment(ImportWindow* window, const char* file, const char* name, int kind,
                       bool overwrite = false);

#endif  // MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTIMPORTER_H_
