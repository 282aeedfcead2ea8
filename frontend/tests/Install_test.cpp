// The installation of the CGI program: one program in P/cgi-bin under the login name and three links to it,
// each of which selects its own request kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/tests/FrontendTestSupport.h"

namespace {

TEST(InstallTest, OneProgramUnderFourNames) {
  char pattern[] = "/tmp/mviXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root(pattern);
  const std::string command = std::string("cmake --install '") + MORVANE_BUILD_DIR + "' --prefix '" +
                              root.string() + "' --component frontend > '" + (root / "install.log").string() +
                              "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readWholeFile((root / "install.log").string());

  const std::filesystem::path cgiBin = root / "cgi-bin";
  const std::filesystem::path program = cgiBin / "zdb-login.exe";
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(program)));
  EXPECT_EQ(access(program.c_str(), X_OK), 0);
  for (const char* name : {"zdb-get.exe", "zdb-logout.exe", "zdb-io.exe"}) {
    ASSERT_TRUE(std::filesystem::is_symlink(cgiBin / name)) << name;
    // Relative, so that the installation can be moved as a whole.
    EXPECT_EQ(std::filesystem::read_symlink(cgiBin / name), "zdb-login.exe") << name;
  }

  // Without a product location the installation is found from the program's own folder.
  const std::vector<std::string> environment = {"MORVANE_REGISTRY=" + (root / "registry").string(),
                                                "REQUEST_METHOD=GET", "QUERY_STRING=WIT_do=w&WIT_fn=x"};
  ProgramRun logoutRun;
  logoutRun.command = {(cgiBin / "zdb-logout.exe").string()};
  logoutRun.environment = environment;
  ProgramResult logout = runProgram(logoutRun);
  EXPECT_EQ(maskDate(logout.out), expectedErrorPage(2004, "Already logged out."));
  std::filesystem::create_directory(root / "TEMP");
  ProgramRun ioRun = logoutRun;
  ioRun.command = {(cgiBin / "zdb-io.exe").string()};
  ProgramResult io = runProgram(ioRun);
  EXPECT_EQ(io.out, "Content-type: text/plain\r\nX-Content-Type-Options: nosniff\r\n\r\nfilename=x\n");
  EXPECT_EQ(readWholeFile((root / "TEMP" / "x").string()), "Content not set.");

  std::filesystem::remove_all(root);
}

}  // namespace
