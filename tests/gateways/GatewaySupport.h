// Helpers of the tests of several gateways: the nginx configuration of the administrator's guide as it stands
// there, and nginx running it in the foreground in a folder of its own.
#ifndef MORVANE_TESTS_GATEWAYS_GATEWAYSUPPORT_H_
#define MORVANE_TESTS_GATEWAYS_GATEWAYSUPPORT_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/TestFiles.h"

// The nginx block of docs/admin-guide.md; empty when the guide has none.
std::string guideConfiguration();

// text with every from replaced by to.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// nginx with a configuration in which each replacement's first text is replaced by its second (the guide's
// host names by where the gateways are); it takes requests on port of this network namespace's loopback and
// of every address the configuration's listen line names. Stopped when the object goes.
class Nginx {
 public:
  Nginx(const std::string& configuration,
        const std::vector<std::pair<std::string, std::string>>& replacements, int port);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  const std::string& failure() const { return failure_; }
  std::string site() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string accessLog() const { return readWholeFile(folder_.file("access.log")); }
  std::string errorLog() const { return readWholeFile(folder_.file("error.log")); }

 private:
  TempDir folder_;
  int port_;
  pid_t pid_ = -1;
  std::string failure_;
};

#endif  // MORVANE_TESTS_GATEWAYS_GATEWAYSUPPORT_H_
