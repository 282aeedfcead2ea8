// The servers' own account after root has run the servers once by hand: whatever root left that the account
// cannot use (the status socket's folder, logs, the database's files) keeps the account's dispatcher or its
// logins from working, and mvcheck, asked about that account, must name each of them before it happens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/LocalAccount.h"
#include "testing/TestChild.h"
#include "testing/TestPatience.h"
#include "tests/attack/ServedInstallation.h"

namespace {

namespace fs = std::filesystem;

// The groups stay: the web server reaches its logs and the page copies through them.
constexpr gid_t kKeepGroup = static_cast<gid_t>(-1);
// What the servers write into, as the package hands it to their account.
const std::vector<std::string> kServersFolders = {"log", "run", "TEMP", "db"};

class ServersAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty())
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    if (geteuid() != 0) GTEST_SKIP() << "a second local account needs root";
    ASSERT_EQ(installation.problem(), "");
    ASSERT_EQ(account.failure(), "");
    // The account reaches the installation through the test's folder, as it reaches /opt.
    chmod(fs::path(installation.P()).parent_path().parent_path().c_str(), 0755);
    giveToAccount();
  }

  // What the package gives the servers' account: their folders, the registry and the event log.
  void giveToAccount() const {
    std::vector<std::string> paths{std::getenv("MORVANE_REGISTRY"), installation.eventLog()};
    for (const std::string& folder : kServersFolders) paths.push_back(installation.P() + folder);
    for (const std::string& path : paths) {
      std::error_code error;
      if (!fs::exists(path, error)) continue;
      lchown(path.c_str(), account.uid(), kKeepGroup);
      for (auto entry = fs::recursive_directory_iterator(path, error); entry != fs::end(entry);
           entry.increment(error)) {
        // The web server's own logs stay the web server's.
        if (entry->path() == installation.P() + "log/web") {
          entry.disable_recursion_pending();
          continue;
        }
        lchown(entry->path().c_str(), account.uid(), kKeepGroup);
      }
    }
  }

  // morvaned started as the account, as the guide says to start it by hand.
  std::vector<std::string> dispatcherAsAccount() const {
    return {"setpriv",
            "--reuid=" + std::to_string(account.uid()),
            "--regid=" + std::to_string(account.gid()),
            "--clear-groups",
            "sh",
            "-c",
            "umask 0027 && exec " + installation.P() + "sbin/morvaned"};
  }

  ProgramResult check() const { return installation.run("mvcheck", {"-u", account.name()}); }

  ServedInstallation installation;
  LocalAccount account{"trust-leftovers-"};
};

TEST_F(ServersAccountTest, WhatRootLeftTheAccountCannotUseIsNamedByMvcheck) {
  ProgramResult before = check();
  ASSERT_EQ(before.status, 0) << before.out;

  // Root runs the servers once, with a visitor and a login, stops them and restores the database from a copy.
  ASSERT_TRUE(installation.serve(1, "acslog = log/public-access.log\n")) << installation.failure();
  installation.anonymousGet("tm/visit");
  ASSERT_GT(installation.login(), 0);
  installation.stopServers();
  const std::string database = installation.P() + "db/gallery.db";
  fs::copy_file(database, database + ".copy");
  fs::rename(database + ".copy", database);

  // The account's own dispatcher cannot start now.
  ProgramRun refused;
  refused.command = dispatcherAsAccount();
  refused.errorIntoOutput = true;
  ProgramResult start = runProgram(refused);
  EXPECT_EQ(start.status, 1) << start.out;
  EXPECT_NE(start.out.find("run/status belongs to another account"), std::string::npos) << start.out;

  const ProgramResult found = check();
  EXPECT_EQ(found.status, 1) << found.out;
  const std::string P = installation.P();
  for (const std::string& named :
       {"error: folder " + P + "run/status: belongs to the account \"root\"",
        "error: log file " + installation.serverLog() + ": ",
        "error: log file " + P + "log/public-access.log: ", "error: folder " + P + "run/session: ",
        "error: database file " + database + ": the account \"" + account.name() +
            "\" may not read and write it"}) {
    EXPECT_NE(found.out.find(named), std::string::npos) << named << "\n" << found.out;
  }

  // Once the account has back what mvcheck named, the check is clean and the dispatcher starts as it.
  giveToAccount();
  ProgramResult after = check();
  EXPECT_EQ(after.status, 0) << after.out;
  const pid_t dispatcher = spawn(dispatcherAsAccount(), -1, -1);
  const std::string event = "/dev/shm/sem.Morvane_" + std::to_string(dispatcher);
  EXPECT_TRUE(waitUntil([&] { return fs::exists(event); })) << "the account's dispatcher did not come up";
  kill(dispatcher, SIGTERM);
  EXPECT_EQ(waitWithin(dispatcher, std::chrono::milliseconds(kPeerPatienceMilliseconds)), 0);
}

}  // namespace
