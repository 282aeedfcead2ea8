// mvcheck as an administrator runs it: on a good installation (with its dispatcher running and not) and on
// installations broken one way each, with the line each breakage must give and the exit status.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dispatcher/tests/DispatcherTestSupport.h"
#include "lib/Config.h"
#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "lib/platform/Registry.h"
#include "lib/platform/RegistryKeyFiles.h"
#include "testing/ProgramRun.h"

namespace {

using Settings = std::map<std::string, std::string>;

// A listener of the test's own on port, standing for another program that took it.
class ForeignListener {
 public:
  // SOCK_CLOEXEC keeps the programs the test starts from inheriting the listener. The test process
  // stays its holder, which is the process the expected finding names. Should socket fail, bind
  // fails on the -1 and the constructor throws.
  explicit ForeignListener(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    // Lets bind succeed while old connections on the port are still in TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Taking the port on all local IPv4 addresses makes a later attempt to listen there collide,
    // whichever of them it uses.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binding is not enough: mvcheck looks for the holder among sockets in the listening state.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 1) != 0) {
      throw std::runtime_error("cannot listen on the test's port");
    }
  }
  ~ForeignListener() { close(fd_); }
  // A copy would close the same descriptor a second time.
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

 private:
  int fd_;
};

// A good installation: the dispatcher's test installation with mvcheck beside the servers, a SQLite
// database with the public account, the public environment and the application environment "sales".
class CheckedInstallation : public DispatcherInstallation {
 public:
  static constexpr const char* kPublicUser = "guest";
  // Differs from the user name on purpose: findings may print "guest", while the tests search the
  // output for this text to prove that the password is not shown.
  static constexpr const char* kPublicPassword = "guest-pw";

  CheckedInstallation() {
    // A link serves as well as a copy, because mvcheck takes its folder from the path it was
    // started by and does not resolve the link.
    std::filesystem::create_symlink(std::string(MORVANE_BUILD_DIR) + "/tools/mvcheck/mvcheck",
                                    location() + "sbin/mvcheck");
    std::filesystem::create_directories(path("db"));
    writeWholeFile(dbEnvFile(), "backend = sqlite\npath = shop.db\n");
    // The database must exist before the account is added; the || stops at the first command that
    // fails. The password goes in on standard input, ended by a newline, and not on the command
    // line.
    if (mvdb({"create"}) != 0 ||
        mvdb({"user", "add", kPublicUser}, std::string(kPublicPassword) + "\n") != 0) {
      throw std::runtime_error("mvdb could not make the test database");
    }
    store(Config::PublicKind, "public",
          {{"dbname", "shop"},
           {"dbenvfile", dbEnvFile()},
           {"userid", kPublicUser},
           {"passwd", kPublicPassword}});
    // Holds no passwd, so the check of password rights passes over it. The homepage is a mandatory
    // setting, and a test below removes it to show that.
    store(Config::ApplicationKind, "sales",
          {{"dbname", "shop"}, {"dbenvfile", dbEnvFile()}, {"homepage", "/index.html"}});
    writeServerEnvironment("# the installation's own settings\nmaxconnection = 10\n");
  }

  std::string dbEnvFile() const { return path("db/shop.env"); }

  // The dispatcher's port, taken by the test as another program would take it.
  void takePort() { foreign_ = std::make_unique<ForeignListener>(port()); }

  // Stores settings into the environment name of kind, beside what it holds.
  static void store(int kind, const char* name, const Settings& settings) {
    // Writes the given values one by one, so a breakage can change a single setting: storing just
    // "passwd" leaves the user and the database as they were.
    RegistryKey key(Config::environmentPath(kind, name)->text());
    for (const auto& [setting, value] : settings) key.setValue(setting.c_str(), value.c_str());
  }
  static void remove(int kind, const char* name, const char* setting) {
    RegistryKey(Config::environmentPath(kind, name)->text()).deleteValue(setting);
  }

  ProgramResult check(const std::vector<std::string>& arguments = {}) const {
    ProgramRun run;
    // Started by its path in the installation's sbin, so that mvcheck can compare LOCATION with
    // the folder above it.
    run.command = {location() + "sbin/mvcheck"};
    run.command.insert(run.command.end(), arguments.begin(), arguments.end());
    return runProgram(run);
  }

  int mvdb(const std::vector<std::string>& arguments, const std::string& input = "") const {
    ProgramRun run;
    // The database is chosen first, then the command's own words follow.
    run.command = {MORVANE_BUILD_DIR "/zdb/mvdb", "--db", dbEnvFile()};
    run.command.insert(run.command.end(), arguments.begin(), arguments.end());
    run.input = input;
    return runProgram(run).status;
  }

 private:
  // Null until takePort. It is destroyed with the installation, which frees the port for the next
  // one.
  std::unique_ptr<ForeignListener> foreign_;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline gives no empty line after a final newline, so back() on the result is the last line
  // printed, the summary. It needs a text with at least one line.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool hasLineStartingWith(const std::string& output, const std::string& start) {
  for (const std::string& line : linesOf(output)) {
    // Matching just the start lets an expected text stop before a part that varies, such as a
    // system message or a path.
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

// Leaves out notes and the summary, so a comparison with the result shows that the expected errors
// are there and no others are.
std::string errorLines(const std::string& output) {
  std::string errors;
  for (const std::string& line : linesOf(output)) {
    if (line.rfind("error: ", 0) == 0) errors += line + "\n";
  }
  return errors;
}

TEST(MvcheckTest, AGoodInstallationHasNoFindingsAndStatusZero) {
  CheckedInstallation installation;
  ProgramResult result = installation.check();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(errorLines(result.out), "");
  // Three are "public", "sales" and the server environment.
  EXPECT_EQ(linesOf(result.out).back(), "mvcheck: 3 environments checked, no problems found");
  // The public account's password is tried, never shown.
  EXPECT_EQ(result.out.find(CheckedInstallation::kPublicPassword), std::string::npos);
}

TEST(MvcheckTest, ThePortsOfTheRunningDispatcherAreFine) {
  CheckedInstallation installation;
  DispatcherProcess dispatcher(installation);
  // Reading the start line first matters: before the dispatcher listens, its port would be free,
  // and mvcheck prints nothing for a free port.
  ASSERT_EQ(dispatcher.startLine(), "Start Morvane server\n");
  ProgramResult result = installation.check();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The note is printed once the holder is found through /proc and recognised as started from this
  // installation's sbin, so its presence proves both steps.
  const std::string held = "note: port " + std::to_string(installation.port()) +
                           " (morvane): held by this installation's running dispatcher (process " +
                           std::to_string(dispatcher.pid()) + ")";
  EXPECT_TRUE(hasLineStartingWith(result.out, held)) << result.out;
}

struct Breakage {
  // Printed when an expectation fails, to tell which of the cases in the loop it was.
  const char* name;
  // Runs on a finished, good installation, before mvcheck is started.
  std::function<void(CheckedInstallation&)> breakIt;
  // The start of the line the check must print; "P/" and "ROOT/" stand for the installation's folders and
  // "PORT" and "PID" for the dispatcher's port and the test's process.
  std::string expected;
};

// With a test process 4711, "process PID, " becomes "process 4711, ". The capital letters of a
// field must not occur in an expected text with another meaning, since they would be replaced
// there too.
std::string filledIn(std::string text, const CheckedInstallation& installation) {
  const std::map<std::string, std::string> fields = {{"P/", installation.location()},
                                                     {"ROOT/", installation.root() + "/"},
                                                     {"PORT", std::to_string(installation.port())},
                                                     {"PID", std::to_string(getpid())}};
  for (const auto& [field, value] : fields) {
    for (std::size_t at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size())) {
      text.replace(at, field.size(), value);
    }
  }
  return text;
}

TEST(MvcheckTest, EachBreakageIsNamedOnALineOfItsOwn) {
  const std::vector<Breakage> breakages = {
      {"misspelt key",
       [](CheckedInstallation&) {
         // Taking the right key away as well makes it a real misspelling. The missing mandatory
         // setting gives an error of its own, which the test allows, as it looks for one line.
         CheckedInstallation::remove(Config::ApplicationKind, "sales", "homepage");
         CheckedInstallation::store(Config::ApplicationKind, "sales", {{"hompage", "/index.html"}});
       },
       "error: environment \"sales\": \"hompage\" is no setting of this environment; did you mean "
       "\"homepage\"? (the servers ignore it)"},
      {"misspelt key in the server environment",
       [](CheckedInstallation& p) {
         p.writeServerEnvironment("maxconnection = 10\nnumberpublicsesions = 2\n");
       },
       "error: server environment P/lib/server.env, line 2: \"numberpublicsesions\" is no setting of this "
       "environment; did you mean \"numberpublicsessions\"? (the servers ignore it)"},
      {"missing mandatory key",
       [](CheckedInstallation&) {
         // The server environment has no homepage either, so no default fills the gap.
         CheckedInstallation::remove(Config::ApplicationKind, "sales", "homepage");
       },
       "error: environment \"sales\": the mandatory setting \"homepage\" is missing, here and in the server "
       "environment"},
      {"value of the wrong type",
       [](CheckedInstallation&) {
         CheckedInstallation::store(Config::ApplicationKind, "sales", {{"acsloglevel", "two"}});
       },
       "error: environment \"sales\": \"acsloglevel\" = \"two\" is no number: the servers read it as 0"},
      {"value out of range",
       [](CheckedInstallation&) {
         CheckedInstallation::store(Config::ApplicationKind, "sales", {{"idletimeout", "500"}});
       },
       "error: environment \"sales\": \"idletimeout\" = \"500\" lies outside 0 to 180: the servers use 20 "
       "instead"},
      {"trailing comment in a value",
       [](CheckedInstallation& p) {
         // Written to the file because values there are kept whole. In the registry the servers
         // take just the first word, so the comment would not become part of the path.
         p.writeServerEnvironment("maxconnection = 10\nacslog = " + p.path("acs.log") + " # my log\n");
       },
       "error: server environment P/lib/server.env, line 2: \"acslog\" = \"ROOT/acs.log # my log\": the "
       "comment "
       "after the value is part of it; a comment must stand on a line of its own"},
      {"relative dbenvfile",
       [](CheckedInstallation&) {
         CheckedInstallation::store(Config::ApplicationKind, "sales", {{"dbenvfile", "db/shop.env"}});
       },
       "error: environment \"sales\": \"dbenvfile\" = \"db/shop.env\" is a relative path: the servers would "
       "look "
       "for it from the dispatcher's working folder; give the full path"},
      {"unreadable dbenvfile",
       [](CheckedInstallation& p) {
         // A full path, so it passes the check for relative ones and fails at the opening of the
         // file.
         CheckedInstallation::store(Config::ApplicationKind, "sales", {{"dbenvfile", p.path("db/none.env")}});
       },
       "error: environment \"sales\": the database environment file \"ROOT/db/none.env\" cannot be opened: "
       "No "
       "such file or directory"},
      {"unreachable database",
       [](CheckedInstallation& p) {
         // The environment file can be read, but no "mvdb create" has made gone.db, so the failure
         // moves from the file to the database. The expected text stops at the colon, before the
         // reason.
         writeWholeFile(p.path("db/gone.env"), "backend = sqlite\npath = gone.db\n");
         CheckedInstallation::store(Config::ApplicationKind, "sales", {{"dbenvfile", p.path("db/gone.env")}});
       },
       "error: environment \"sales\": the database \"shop\" cannot be reached: "},
      {"wrong public password",
       [](CheckedInstallation&) {
         // The database can still be reached and the account exists, so it is the login that
         // fails.
         CheckedInstallation::store(Config::PublicKind, "public", {{"passwd", "wrong"}});
       },
       "error: environment \"public\": the public account \"guest\" cannot log into the database \"shop\": "},
      {"access log in a folder that does not exist",
       [](CheckedInstallation& p) {
         // Sets no acsloglevel. A log whose level is below 1 is not examined, so the case also
         // relies on the initial level being at least 1.
         CheckedInstallation::store(Config::PublicKind, "public", {{"acslog", p.path("none/public.log")}});
       },
       "error: log file ROOT/none/public.log: the acslog of environment \"public\" cannot be written or "
       "created: the folder ROOT/none does not exist"},
      {"server log that is a folder",
       [](CheckedInstallation& p) {
         // The level is needed: without a serverloglevel of 1 or more the check passes over the
         // log, whatever its path.
         p.writeServerEnvironment("maxconnection = 10\nserverlog = " + p.path("db") +
                                  "\nserverloglevel = 1\n");
       },
       "error: log file ROOT/db: the serverlog of server environment P/lib/server.env cannot be written or "
       "created: it is a folder"},
      {"status folder of another account",
       [](CheckedInstallation& p) {
         std::filesystem::create_directories(p.location() + "run/status");
         // Giving a folder away takes root's rights, and the expected line names root as the
         // dispatcher's account too, so this case must run as root. It also needs the number 65534
         // to carry the name "nobody". A failed ASSERT leaves just this lambda; the loop goes on.
         ASSERT_EQ(chown((p.location() + "run/status").c_str(), 65534, 65534), 0);
       },
       "error: folder P/run/status: belongs to the account \"nobody\": the dispatcher, run as \"root\", "
       "refuses to start with its status socket there"},
      {"port held by another program", [](CheckedInstallation& p) { p.takePort(); },
       "error: port PORT (morvane): held by another program (process PID, "},
      {"wrong LOCATION",
       [](CheckedInstallation& p) {
         // The folder has to exist, or the check would stop at "is no folder". As it is empty, the
         // needed files are each reported missing, and the test picks the line for mvconnd.
         std::filesystem::create_directories(p.path("elsewhere"));
         // The closing slash shows up in the expected text because the finding quotes LOCATION as
         // stored.
         RegistryKey(System::ServerProductKey).setValue("LOCATION", p.path("elsewhere/").c_str());
       },
       "error: LOCATION \"ROOT/elsewhere/\": holds no sbin/mvconnd: the dispatcher cannot start a connection "
       "server for any login (CannotCreateConcurrentException)"},
      {"world-readable password environment",
       [](CheckedInstallation&) {
         std::unique_ptr<RegistryHandle> key;
         RegistryHandle::open(Config::environmentPath(Config::PublicKind, "public")->text(), &key);
         // 0644 adds the others' read right to the file that holds the values, which is the bit
         // the check looks at.
         chmod((key->directory() + "/" + kRegistryValueFile).c_str(), 0644);
       },
       "error: environment \"public\": it holds a password, and every account may read "},
  };
  for (const Breakage& breakage : breakages) {
    // A fresh installation each time keeps one breakage from showing up in the result of the next.
    CheckedInstallation installation;
    breakage.breakIt(installation);
    ProgramResult result = installation.check();
    EXPECT_EQ(result.status, 1) << breakage.name << "\n" << result.out << result.err;
    // One matching line is enough, because a breakage can cause further errors.
    EXPECT_TRUE(hasLineStartingWith(result.out, filledIn(breakage.expected, installation)))
        << breakage.name << "\n"
        << result.out;
    // The summary must come even after problems.
    EXPECT_TRUE(hasLineStartingWith(result.out, "mvcheck: ")) << breakage.name;
    EXPECT_EQ(result.out.find(CheckedInstallation::kPublicPassword), std::string::npos) << breakage.name;
  }
}

// Visitors get only media opened to public sessions: a site with a pool whose media are all closed (as after
// an upgrade) hears of it; one without a pool, or with a single object open, does not.
TEST(MvcheckTest, APoolSiteWhoseMediaAreAllClosedToVisitorsIsToldSo) {
  CheckedInstallation installation;
  const std::string picture = installation.path("db/picture.png");
  writeWholeFile(picture, "png");
  // Two closed objects give the "2" in the note expected below.
  ASSERT_EQ(installation.mvdb({"media", "add", "Shop::Picture", "a", picture}), 0);
  ASSERT_EQ(installation.mvdb({"media", "add", "Shop::Picture", "b", picture}), 0);
  const std::string note =
      "note: environment \"public\": none of the 2 multimedia objects of the database \"shop\" is open to "
      "public sessions";
  // The same closed media without a pool: this run shows that the note depends on the pool and not
  // on the media alone.
  ProgramResult withoutPool = installation.check();
  EXPECT_FALSE(hasLineStartingWith(withoutPool.out, note)) << withoutPool.out;

  installation.writeServerEnvironment("maxconnection = 10\nnumberpublicsessions = 2\n");
  // Naming the environment leaves the ports out. With a pool set, a full run would also try the
  // public-session port, which has nothing to do with this test.
  ProgramResult closed = installation.check({"-e", "public"});
  // The closed media are worth a note, not a problem, so the status stays 0.
  EXPECT_EQ(closed.status, 0) << closed.out;
  EXPECT_TRUE(hasLineStartingWith(closed.out, note)) << closed.out;
  EXPECT_NE(closed.out.find("\"mvdb --db DBENVFILE media public OID\""), std::string::npos) << closed.out;

  // Opens one of the two; the other stays closed, and the note must still go.
  ASSERT_EQ(installation.mvdb({"media", "public", "Shop::Picture::a"}), 0);
  ProgramResult opened = installation.check({"-e", "public"});
  // Stops before the number, so a note with a different count would be caught as well.
  EXPECT_FALSE(hasLineStartingWith(opened.out, "note: environment \"public\": none of")) << opened.out;
}

TEST(MvcheckTest, OneEnvironmentIsCheckedAlone) {
  CheckedInstallation installation;
  // A port taken and a broken environment beside it: neither belongs to the check of "public".
  installation.takePort();
  CheckedInstallation::remove(Config::ApplicationKind, "sales", "homepage");
  ProgramResult good = installation.check({"-e", "public"});
  EXPECT_EQ(good.status, 0) << good.out;
  // Two are "public" and the server environment; "sales" is not read.
  EXPECT_EQ(linesOf(good.out).back(), "mvcheck: 2 environments checked, no problems found");
  ProgramResult broken = installation.check({"-e", "sales"});
  EXPECT_EQ(broken.status, 1) << broken.out;
  // Compares the complete list of errors, so a finding about the taken port would fail the test.
  EXPECT_EQ(
      errorLines(broken.out),
      "error: environment \"sales\": the mandatory setting \"homepage\" is missing, here and in the server "
      "environment\n");
  ProgramResult missing = installation.check({"-e", "nosuch"});
  EXPECT_EQ(missing.status, 1);
  // The unknown name is the single error: the server environment is still checked, and has none.
  EXPECT_EQ(errorLines(missing.out),
            "error: environment \"nosuch\": is not in the registry: a login naming it fails with 3006\n");
}

TEST(MvcheckTest, CommandLinesItDoesNotTakeGiveStatusTwo) {
  CheckedInstallation installation;
  // An unknown option, an option without its value, a word that belongs to no option, and a wrong
  // option after a good one.
  const std::vector<std::vector<std::string>> refused = {
      {"--colour"}, {"-e"}, {"extra"}, {"-u", "root", "-x"}};
  for (const std::vector<std::string>& arguments : refused) {
    ProgramResult result = installation.check(arguments);
    EXPECT_EQ(result.status, 2) << arguments[0];
    // Nothing on standard output shows that the command line was refused before any check ran.
    EXPECT_EQ(result.out, "") << arguments[0];
    EXPECT_NE(result.err.find("Usage: mvcheck"), std::string::npos) << arguments[0];
  }
  ProgramResult version = installation.check({"--version"});
  EXPECT_EQ(version.status, 0);
  // Compares the start alone, so the test does not depend on the version number.
  EXPECT_EQ(version.out.rfind("mvcheck (Morvane) ", 0), 0u) << version.out;
}

}  // namespace
