// The mvreg program as administrators and installation scripts run it: its commands, messages and exit
// statuses, on a registry of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/platform/Registry.h"
#include "testing/ProgramRun.h"
#include "testing/RegistryTestRoot.h"

namespace {

// A key with blanks, a comma, an ampersand and a dot in its names, which must pass through the
// command line and the registry unchanged.
const char kProduct[] = "Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\1.1";

// Each test runs the mvreg program as a separate process and checks its exit status, output and
// error text. What one run stores is there for the next, because they share the registry of
// registry_, which is new for each test. Some tests also open keys through RegistryHandle in their
// own process, to confirm where mvreg wrote, to store types other than text, or to find the file
// to damage.
class MvregTest : public ::testing::Test {
 protected:
  // Runs mvreg with args in this process's environment, which names the test's registry.
  ProgramResult mvreg(const std::vector<std::string>& args) {
    ProgramRun run;
    // The build folder is a string literal from the build, joined to the rest of the path at
    // compile time.
    run.command = {MORVANE_BUILD_DIR "/tools/mvreg/mvreg"};
    run.command.insert(run.command.end(), args.begin(), args.end());
    return runProgram(run);
  }

  RegistryTestRoot registry_;
};

TEST_F(MvregTest, SetThenGetGivesTheWholeValue) {
  ProgramResult set = mvreg({"set", kProduct, "LOCATION", "/opt/my morvane/"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "");
  // Key and value name are given in lower case: lookup ignores case, and the value comes back with
  // its blank and final slash, plus one line end.
  ProgramResult get = mvreg(
      {"get", "software\\halvard systems international, inc. & tessaro limited\\morvane\\1.1", "location"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "/opt/my morvane/\n");
  // Written into the registry named by MORVANE_REGISTRY, readable by the library.
  std::unique_ptr<RegistryHandle> key;
  ASSERT_EQ(RegistryHandle::open(kProduct, &key), ERROR_SUCCESS);
  // rfind with position 0 tests for a prefix: the key's folder must lie under the test's own root.
  EXPECT_EQ(key->directory().rfind(registry_.root(), 0), 0u);
  // An empty value is still a value: get succeeds and prints an empty line, where an absent name
  // would give status 1.
  EXPECT_EQ(mvreg({"set", kProduct, "LOCATION", ""}).status, 0);
  EXPECT_EQ(mvreg({"get", kProduct, "LOCATION"}).out, "\n");
}

// Values come in the order they were first set, so zeta stands before Alpha. Subkeys follow with a
// backslash, and only the direct ones: sales, one level deeper, is not listed.
TEST_F(MvregTest, ListShowsValuesInOrderThenSubkeys) {
  ASSERT_EQ(mvreg({"set", "Config\\APPLICATIONENV\\sales", "dbname", "sales"}).status, 0);
  ASSERT_EQ(mvreg({"set", "Config", "zeta", "last one"}).status, 0);
  ASSERT_EQ(mvreg({"set", "Config", "Alpha", "first"}).status, 0);
  ASSERT_EQ(mvreg({"set", "Config\\PUBLICENV\\public", "userid", "guest"}).status, 0);
  // The number and the raw bytes are stored through the library, as mvreg's set writes text.
  std::unique_ptr<RegistryHandle> key;
  ASSERT_EQ(RegistryHandle::open("Config", &key), ERROR_SUCCESS);
  std::uint32_t number = 42;
  ASSERT_EQ(key->setValue("count", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
  // Type 3 is expected without a type name and with its bytes in hexadecimal: 01 and ff give
  // "01ff".
  ASSERT_EQ(key->setValue("raw", 3, "\x01\xff", 2), ERROR_SUCCESS);
  const std::string longValue(5000, 'v');  // longer than the first buffer mvreg tries
  ASSERT_EQ(mvreg({"set", "Config", "long", longValue}).status, 0);

  ProgramResult list = mvreg({"list", "config"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "zeta\tREG_SZ\tlast one\n"
            "Alpha\tREG_SZ\tfirst\n"
            "count\tREG_DWORD\t42\n"
            "raw\ttype 3\t01ff\n"
            "long\tREG_SZ\t" +
                longValue +
                "\n"
                "APPLICATIONENV\\\n"
                "PUBLICENV\\\n");
  EXPECT_EQ(mvreg({"get", "Config", "COUNT"}).out, "42\n");
  // The empty key name stands for the root of the registry.
  EXPECT_EQ(mvreg({"list", ""}).out, "Config\\\n");
}

// A key that still holds values can be deleted, as A\B with w shows, but one with subkeys cannot;
// so the tree has to be taken down from the bottom up.
TEST_F(MvregTest, DeleteValuesAndKeys) {
  ASSERT_EQ(mvreg({"set", "A\\B", "v", "1"}).status, 0);
  ASSERT_EQ(mvreg({"set", "A\\B", "w", "2"}).status, 0);
  EXPECT_EQ(mvreg({"delete", "A\\B", "V"}).status, 0);
  EXPECT_EQ(mvreg({"list", "A\\B"}).out, "w\tREG_SZ\t2\n");

  ProgramResult parent = mvreg({"delete", "A"});
  EXPECT_EQ(parent.status, 1);
  EXPECT_NE(parent.err.find("has subkeys"), std::string::npos) << parent.err;
  EXPECT_EQ(mvreg({"delete", "a\\b"}).status, 0);
  EXPECT_EQ(mvreg({"delete", "A"}).status, 0);
  EXPECT_EQ(mvreg({"list", ""}).out, "");
}

TEST_F(MvregTest, FailuresSayWhatWentWrongAndExitNonZero) {
  // K must exist, so that a missing value and a missing key can be told apart by their messages.
  ASSERT_EQ(mvreg({"set", "K", "present", "1"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // In the last case the C++ text stands for K\\L, whose middle name is empty; that is refused as
  // invalid before any value is set.
  const std::vector<Case> cases = {
      {{"get", "Missing", "x"}, 1, "mvreg: no key \"Missing\" in the registry " + registry_.root() + "\n"},
      {{"get", "K", "absent"}, 1, "mvreg: the key \"K\" has no value \"absent\"\n"},
      {{"list", "K\\Missing"}, 1, "mvreg: no key \"K\\Missing\" in the registry " + registry_.root() + "\n"},
      {{"delete", "K", "absent"}, 1, "mvreg: the key \"K\" has no value \"absent\"\n"},
      {{"delete", "Missing"}, 1, "mvreg: no key \"Missing\" in the registry " + registry_.root() + "\n"},
      {{"set", "K\\\\L", "n", "v"},
       1,
       "mvreg: cannot create the key \"K\\\\L\": invalid name, type or size (error 87)\n"},
  };
  for (const Case& c : cases) {
    ProgramResult result = mvreg(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
}

// Covers no command, too few arguments, too many and an unknown command. The usage then goes to
// the error output with status 2, while --help prints it on standard output with status 0.
TEST_F(MvregTest, WrongCommandLinesGetTheUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{},
                                                                                    {"get"},
                                                                                    {"get", "K"},
                                                                                    {"set", "K", "n"},
                                                                                    {"list", "K", "extra"},
                                                                                    {"remove", "K"},
                                                                                    {"delete"}}) {
    ProgramResult result = mvreg(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("Usage: mvreg set KEY NAME VALUE", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
  }
  ProgramResult help = mvreg({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: mvreg", 0), 0u);
  EXPECT_EQ(help.err, "");
}

TEST_F(MvregTest, DamagedKeyIsReportedNamingItsFile) {
  ASSERT_EQ(mvreg({"set", "K", "v", "1"}).status, 0);
  std::unique_ptr<RegistryHandle> key;
  // The key is opened while its file is still whole, only to learn the folder that holds it.
  ASSERT_EQ(RegistryHandle::open("K", &key), ERROR_SUCCESS);
  const std::string file = key->directory() + "/.values";
  writeWholeFile(file, "not a value file");
  // set is among the commands because it must refuse too, rather than start a new file over the
  // damaged one.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"get", "K", "v"}, {"list", "K"}, {"set", "K", "w", "2"}}) {
    ProgramResult result = mvreg(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("error 1015"), std::string::npos) << result.err;
  }
  // The damaged content is still there after all three commands, so nothing that might be
  // recovered from it is lost.
  EXPECT_EQ(readWholeFile(file), "not a value file");
}

}  // namespace
