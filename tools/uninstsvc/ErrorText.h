// The text that the uninstaller's failure lines show for an error of the service manager.
#ifndef MORVANE_TOOLS_UNINSTSVC_ERRORTEXT_H_
#define MORVANE_TOOLS_UNINSTSVC_ERRORTEXT_H_

#include <string>

#include "lib/platform/servicemanager/ServiceManagerBus.h"

// The error's text and its code in hexadecimal, "%s (0x%x)"; empty when the text is empty or the whole
// would not fit 256 characters.
std::string errorText(const ServiceManagerError& error);

#endif  // MORVANE_TOOLS_UNINSTSVC_ERRORTEXT_H_
