// Every program of P/sbin and the CGI front end, run from a shell: "--help" prints its usage under the name
// it is installed as, "--version" the product's version, an unknown option is refused on standard error with
// a non-zero status, and none of them starts its work for any of these. The CGI program started by a web
// server (GATEWAY_INTERFACE set) leaves its arguments alone, since a server passes search words there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/BuildInstall.h"
#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"

namespace {

class ProgramAnswersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    ProgramResult installed = installBuild({.prefix = location()});
    ASSERT_EQ(installed.status, 0) << installed.out;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string location() { return folder_->file("P"); }

  // The installed programs: everything in sbin and the four names in cgi-bin.
  static std::vector<std::filesystem::path> programs() {
    std::vector<std::filesystem::path> found;
    for (const char* folder : {"sbin", "cgi-bin"}) {
      for (const auto& entry : std::filesystem::directory_iterator(location() + "/" + folder)) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  // From a shell: no web server's variables, a registry and event log of the test's own.
  ProgramResult runFromShell(const std::filesystem::path& program, const std::string& option) {
    ProgramRun run;
    run.command = {program.string(), option};
    run.environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "MORVANE_REGISTRY=" + folder_->file("reg"),
                                 "MORVANE_EVENTLOG=" + folder_->file("events.log")};
    return runProgram(run);
  }

  static TempDir* folder_;
};

TempDir* ProgramAnswersTest::folder_ = nullptr;

TEST_F(ProgramAnswersTest, EveryProgramIsInstalled) {
  std::vector<std::string> names;
  for (const auto& program : programs()) names.push_back(program.filename().string());
  for (const char* expected : {"morvaned", "mvconnd", "mvdb", "mvreg", "mvimpenv", "mvconvenv", "mvstatus",
                               "mvcheck", "zdb-login.exe", "zdb-get.exe", "zdb-logout.exe", "zdb-io.exe"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

TEST_F(ProgramAnswersTest, HelpPrintsTheUsageUnderTheInstalledName) {
  for (const auto& program : programs()) {
    const std::string name = program.filename().string();
    SCOPED_TRACE(name);
    ProgramResult run = runFromShell(program, "--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: " + name + " ", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    if (program.parent_path().filename() == "sbin") {
      EXPECT_EQ(run.out.find(".exe"), std::string::npos);
    }
  }
}

TEST_F(ProgramAnswersTest, VersionPrintsTheProductsVersion) {
  for (const auto& program : programs()) {
    const std::string name = program.filename().string();
    SCOPED_TRACE(name);
    ProgramResult run = runFromShell(program, "--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, name + " (Morvane) " MORVANE_VERSION "\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(ProgramAnswersTest, AnUnknownOptionIsRefusedOnStandardError) {
  for (const auto& program : programs()) {
    const std::string name = program.filename().string();
    SCOPED_TRACE(name);
    ProgramResult run = runFromShell(program, "--no-such-option");
    EXPECT_GT(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(name + ": unknown option --no-such-option"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: " + name + " "), std::string::npos) << run.err;
  }
  // Nothing was started on the way: no event was written.
  EXPECT_FALSE(std::filesystem::exists(folder_->file("events.log")));
}

TEST_F(ProgramAnswersTest, TheCgiProgramUnderAWebServerLeavesItsArgumentsAlone) {
  ProgramRun cgi;
  cgi.command = {location() + "/cgi-bin/zdb-get.exe", "--help"};
  cgi.environment =
      std::vector<std::string>{"PATH=/usr/bin:/bin", "GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET",
                               "QUERY_STRING=--help", "MORVANE_REGISTRY=" + folder_->file("reg")};
  ProgramResult run = runProgram(cgi);
  EXPECT_EQ(run.out.find("Usage:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Content-type: text/html"), std::string::npos) << run.out;
}

}  // namespace
