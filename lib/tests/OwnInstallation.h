// An installation of the library test's own (testing/Installation.h) whose folder the product key's
// "LOCATION" names, so that tests run beside each other and beside a real installation.
#ifndef MORVANE_LIB_TESTS_OWNINSTALLATION_H_
#define MORVANE_LIB_TESTS_OWNINSTALLATION_H_

#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "testing/Installation.h"

class OwnInstallation : public Installation {
 public:
  OwnInstallation() : Installation({"lib"}) {
    RegistryKey(System::productKey()).setValue("LOCATION", (root() + "/P").c_str());
  }
};

#endif  // MORVANE_LIB_TESTS_OWNINSTALLATION_H_
