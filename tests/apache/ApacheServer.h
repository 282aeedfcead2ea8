// Apache httpd serving an end-to-end installation (see E2eSupport.h) through the installed plug-in and host
// module: the configuration that demo/setup-demo.sh wrote into P/apache/httpd.conf, which includes the
// shipped P/lib/morvane-apache.conf, on a free port of the test's own. httpd runs its children as www-data,
// so the installation's folder is opened to that account. In the sanitizer build the modules carry the
// AddressSanitizer, which httpd itself does not: its runtime is preloaded into httpd.
#ifndef MORVANE_TESTS_APACHE_APACHESERVER_H_
#define MORVANE_TESTS_APACHE_APACHESERVER_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/TestFiles.h"
#include "tests/e2e/E2eSupport.h"

// The port Apache listens on, chosen before the installation is laid out (the demo's setup writes it into
// the configuration). Make one before the E2eInstallation. Port 0 is a free one.
class ApachePort {
 public:
  explicit ApachePort(int port = 0);
  int port() const { return port_; }

 private:
  int port_;
  std::optional<ScopedEnv> setting_;
};

class ApacheServer {
 public:
  ApacheServer(const E2eInstallation& installation, const ApachePort& port);
  ~ApacheServer();
  ApacheServer(const ApacheServer&) = delete;
  ApacheServer& operator=(const ApacheServer&) = delete;

  // Empty when the machine can run the test; otherwise why not.
  static std::string missing();
  // Lines put into the main configuration before the shipped one is included (such as a Define).
  void configureBeforeInclude(const std::string& lines) const;
  // The site's own rules after the shipped configuration (such as a <Location> with access rules), in place
  // of the ones set before; they hold from the next start.
  void setRulesAfterInclude(const std::string& lines) const;
  // Starts httpd and waits until it answers; false (with failure() telling why) otherwise.
  bool start();
  void stop();
  const std::string& failure() const { return failure_; }
  // "http://127.0.0.1:" + the port.
  std::string site() const;
  // The lines of httpd's error log that report an error, a crash or a sanitizer's finding, other than a
  // denied request and than lines holding one of the expected texts.
  std::vector<std::string> errorLines(const std::vector<std::string>& expected = {}) const;
  // httpd's error log as it stands.
  std::string errorLog() const;

 private:
  std::string location_;
  int port_;
  pid_t pid_ = -1;
  std::string failure_;
};

#endif  // MORVANE_TESTS_APACHE_APACHESERVER_H_
