// mvcheck: checks an installation's configuration and says, one line a finding, what is wrong with it.
//
//   mvcheck [-u Account]             the whole installation
//   mvcheck -e Environment [-u Account]   one environment, with the server environment it draws on
//
// Exit status 0 when nothing is wrong, 1 when anything is, 2 for a command line it does not take.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lib/ProgramOptions.h"
#include "tools/mvcheck/DatabaseCheck.h"
#include "tools/mvcheck/EnvironmentReading.h"
#include "tools/mvcheck/Findings.h"
#include "tools/mvcheck/InstallationChecks.h"
#include "tools/mvcheck/PortChecks.h"
#include "tools/mvcheck/ServerFiles.h"
#include "tools/mvcheck/SettingChecks.h"

namespace {

constexpr int kWrong = 1;
// Also handed to ProgramOptions, so both stages of argument reading refuse a command line with the
// same status.
constexpr int kBadUsage = 2;

constexpr char kUsage[] =
    "Usage: mvcheck [-e Environment] [-u Account]\n"
    "Checks the installation's configuration: LOCATION and the installation's folders, the server "
    "environment\n"
    "and every environment in the registry (keys, values, mandatory settings, the database and its "
    "account),\n"
    "the rights on the stored passwords, and the dispatcher's ports. One line a finding, then a summary.\n"
    "-e checks only the named environment, with the server environment it draws its defaults from\n"
    "-u names the account the dispatcher runs as (default: that of the running dispatcher, else the User=\n"
    "   of P/lib/systemd/morvane.service, else the account running mvcheck)\n"
    "Exit status: 0 when nothing is wrong, 1 when anything is, 2 for a wrong command line.\n";

// Writes to stderr, so stdout carries nothing but findings and the summary.
int usage() {
  std::fputs(kUsage, stderr);
  return kBadUsage;
}

struct Request {
  // Null means the whole installation. It points into argv, which outlives the request.
  const char* environment = nullptr;
  // Empty leaves the choice to dispatcherAccount.
  std::string account;
};

bool readArguments(int argc, char** argv, Request& request) {
  for (int i = 1; i < argc; ++i) {
    // Both options take a value, so an argument in last place that is not itself a value is wrong:
    // "-e" alone fails here, and so does the "-x" of "-u root -x". A repeated option keeps its
    // later value.
    if (i + 1 >= argc) return false;
    if (std::strcmp(argv[i], "-e") == 0) {
      request.environment = argv[++i];
    } else if (std::strcmp(argv[i], "-u") == 0) {
      request.account = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

void checkEnvironment(const StoredEnvironment& environment, const StoredEnvironment& server,
                      Findings& findings) {
  checkSettings(environment, findings);
  checkMandatorySettings(environment, server, findings);
  checkDatabase(environment, server, findings);
}

}  // namespace

int main(int argc, char** argv) {
  ProgramOptions options("mvcheck", kUsage, kBadUsage);
  options.accept("-e", ProgramOptions::TakesValue).accept("-u", ProgramOptions::TakesValue);
  // Requests such as --version are answered here, before anything of the installation is read; any
  // status but kGoOn ends the program.
  if (int status = options.answer(argc, argv); status != ProgramOptions::kGoOn) return status;
  Request request;
  if (!readArguments(argc, argv, request)) return usage();

  Findings findings(stdout);
  const std::string location = checkLocation(argv[0], findings);
  const StoredEnvironment server = readServerEnvironment(location, findings);
  // The server environment is checked with -e too, since its defaults reach the named environment.
  checkSettings(server, findings);

  std::vector<StoredEnvironment> environments;
  if (request.environment != nullptr) {
    if (auto environment = readNamedEnvironment(request.environment, findings)) {
      environments.push_back(std::move(*environment));
    } else {
      // The run goes on with an empty list, so the server environment's findings and the summary
      // still appear.
      findings.problem(std::string("environment \"") + request.environment + "\"",
                       "is not in the registry: a login naming it fails with 3006");
    }
  } else {
    environments = readAllEnvironments(findings);
  }
  for (const StoredEnvironment& environment : environments) checkEnvironment(environment, server, findings);
  // Added after the loop, so that the server environment is not put through the mandatory-setting
  // and database checks meant for logins, yet its password rights are checked. The log and
  // database file checks below skip it by its kind.
  environments.push_back(server);
  checkPasswordRights(environments, findings);

  // Folders, logs and ports belong to the installation as a whole, so a fault there does not fail
  // the check of one environment.
  if (request.environment == nullptr) {
    const std::string name = dispatcherAccount(location, request.account);
    findings.note("account \"" + name + "\"", "checked as the account the dispatcher runs as");
    if (const std::optional<Account> account = Account::named(name)) {
      checkFolders(location, *account, findings);
      checkRunFolders(location, *account, findings);
      checkLogFiles(location, *account, server, environments, findings);
      checkDatabaseFiles(*account, server, environments, findings);
    } else {
      findings.problem("account \"" + name + "\"", "does not exist, so the dispatcher cannot run as it");
    }
    // Stands outside the account's branch because trying the ports needs no account: they are
    // checked even when the account does not exist.
    checkPorts(location, findings);
  }
  findings.summary();
  // Notes leave the status at 0; problems alone make it 1.
  return findings.problems() == 0 ? 0 : kWrong;
}
