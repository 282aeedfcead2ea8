// The product key the editor belongs to: it must exist for the editor to start, and it names the
// installation folder ("LOCATION") and the product's name, version, vendor and years.
#ifndef MORVANE_TOOLS_MVENVED_PRODUCTKEY_H_
#define MORVANE_TOOLS_MVENVED_PRODUCTKEY_H_

#include "lib/System.h"

// The servers' product key, which the installation writes; the editor starts only beside an installation.
inline constexpr const char* kProductKey = System::ServerProductKey;

#endif  // MORVANE_TOOLS_MVENVED_PRODUCTKEY_H_
