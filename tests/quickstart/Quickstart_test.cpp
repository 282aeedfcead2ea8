// The quick start runs as it is written: the shell blocks of docs/quickstart.md marked "sh quickstart" are
// run one after the other in a fresh installation, with the names its first block sets replaced by the test's
// own folders and free ports. Its own curl commands check the login page, a public page, a login and a page
// of the session through the real lighttpd; its last block stops the servers. The lighttpd configuration the
// page shows is the one the installation carries.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/BuildInstall.h"
#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "testing/TestPorts.h"

namespace {

const std::string kPage = std::string(MORVANE_SOURCE_DIR) + "/docs/quickstart.md";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fenced blocks of the page whose info string is exactly info, in their order.
std::vector<std::string> blocks(const std::string& page, const std::string& info) {
  std::vector<std::string> found;
  std::istringstream lines(page);
  std::string line;
  std::string* current = nullptr;
  while (std::getline(lines, line)) {
    if (current == nullptr) {
      if (line == "```" + info) current = &found.emplace_back();
    } else if (line == "```") {
      current = nullptr;
    } else {
      current->append(line).append("\n");
    }
  }
  return found;
}

class QuickstartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    // The web server's account passes through the test's folder to the programs and the site's pages.
    std::filesystem::permissions(folder_->path(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
    ProgramResult installed = installBuild({.prefix = location()});
    ASSERT_EQ(installed.status, 0) << installed.out;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string location() { return folder_->file("P"); }

  static TempDir* folder_;
};

TempDir* QuickstartTest::folder_ = nullptr;

// Ends what the run left running, by the process ids its blocks recorded, when a block failed before the
// last.
void endLeftovers(const std::string& pidFile) {
  std::istringstream pids(readFile(pidFile));
  for (pid_t pid; pids >> pid;) {
    if (pid > 0 && kill(pid, 0) == 0) kill(pid, SIGTERM);
  }
}

TEST_F(QuickstartTest, RunsAsWritten) {
  if (!MORVANE_HAVE_WEB_TOOLS)
    GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
  if (geteuid() != 0) GTEST_SKIP() << "the quick start is written for root, who hands folders to www-data";

  std::vector<std::string> steps = blocks(readFile(kPage), "sh quickstart");
  ASSERT_GE(steps.size(), 3u) << "no blocks marked \"sh quickstart\" in " << kPage;

  const std::string pids = folder_->file("pids");
  std::string script = "set -euo pipefail\n";
  script += "trap 'kill ${LIGHTTPD:-} ${NGINX:-} ${MVFCGI:-} ${MORVANED:-} 2> /dev/null || true' EXIT\n";
  script += steps[0];
  // The test's own folders and ports instead of the site's.
  script += "P=" + location() + "\n";
  script += "SITE=" + folder_->file("site") + "\n";
  script += "DATA=" + folder_->file("data") + "\n";
  script += "WEB_LOGS=" + folder_->file("weblogs") + "\n";
  script += "WEB_PORT=" + std::to_string(unusedPort()) + "\n";
  script += "DISPATCHER_PORT=" + std::to_string(unusedPort()) + "\n";
  script += "PUBLIC_PORT=" + std::to_string(unusedPort()) + "\n";
  script += "export MORVANE_REGISTRY=" + folder_->file("reg") + "\n";
  script += "export MORVANE_EVENTLOG=" + folder_->file("events.log") + "\n";
  for (std::size_t i = 1; i < steps.size(); ++i) {
    script += "echo '--- step " + std::to_string(i) + "'\n";
    script += steps[i];
    script += "echo \"${MORVANED:-} ${LIGHTTPD:-} ${NGINX:-} ${MVFCGI:-}\" > " + pids + "\n";
  }
  // The last block stopped them; nothing is left for the trap.
  script += "unset MORVANED LIGHTTPD NGINX MVFCGI\n";
  const std::string scriptFile = folder_->file("quickstart.sh");
  std::ofstream(scriptFile) << script;

  ProgramRun run;
  run.command = {"bash", scriptFile};
  run.environment =
      std::vector<std::string>{"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                               "LANG=C.UTF-8", "HOME=" + folder_->path()};
  run.errorIntoOutput = true;
  run.patience = std::chrono::minutes(3);
  ProgramResult result = runProgram(run);
  endLeftovers(pids);
  EXPECT_EQ(result.status, 0) << result.out << "\nthe dispatcher said:\n"
                              << readFile(location() + "/log/morvaned.out") << "\nlighttpd said:\n"
                              << readFile(folder_->file("weblogs/lighttpd-error.log")) << "\nevents:\n"
                              << readFile(folder_->file("events.log"));
  // The page's own checks printed what they found.
  EXPECT_NE(result.out.find("Welcome, alice"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("moved to the harbour"), std::string::npos) << result.out;
  // Once through lighttpd and once more through nginx with the FastCGI front end.
  EXPECT_NE(result.out.find("Welcome, alice", result.out.find("Welcome, alice") + 1), std::string::npos)
      << result.out;
}

// Every line of the configuration the page shows stands in the installed P/lib/lighttpd-site.conf, with the
// installation's folder for /opt/morvane; a line with "..." stands for a shortened one.
TEST_F(QuickstartTest, ShowsTheInstalledLighttpdConfiguration) {
  std::vector<std::string> shown = blocks(readFile(kPage), "lighttpd");
  ASSERT_EQ(shown.size(), 1u);
  const std::string installed = readFile(location() + "/lib/lighttpd-site.conf");
  ASSERT_FALSE(installed.empty());
  std::istringstream lines(shown[0]);
  int compared = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.find("...") != std::string::npos) continue;
    if (std::size_t at = line.find("/opt/morvane/"); at != std::string::npos) {
      line.replace(at, std::string("/opt/morvane/").size(), location() + "/");
    }
    EXPECT_NE(installed.find(line + "\n"), std::string::npos) << "not in lighttpd-site.conf: " << line;
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

}  // namespace
