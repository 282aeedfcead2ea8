// The uninstall library libuninstsvc.so, for the programs that remove Morvane (mvuninstall, the package's
// removal script): it stops the systemd service "morvane" and removes it from the service manager. Both
// functions take three 32-bit arguments, which they ignore, and print what they do on standard output.
#ifndef MORVANE_TOOLS_UNINSTSVC_UNINSTSVC_H_
#define MORVANE_TOOLS_UNINSTSVC_UNINSTSVC_H_

#include <stdint.h>

extern "C" {

// Stops the service, waiting while it stops, then disables it and removes its unit. Returns 0, also when
// there is no service manager to ask or no such service (it says so), and -1 when the service could not be
// removed.
int UninstInitialize(int32_t, int32_t, int32_t);
// Does nothing; returns 0.
int UninstUnInitialize(int32_t, int32_t, int32_t);

// Their type, for the programs that load the library.
typedef int (*UninstFunction)(int32_t, int32_t, int32_t);
}

#endif  // MORVANE_TOOLS_UNINSTSVC_UNINSTSVC_H_
