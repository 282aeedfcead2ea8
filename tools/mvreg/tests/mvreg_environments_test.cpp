// mvreg on stored environments: the password masked wherever a key is shown, show by kind and name or by
// path, and export into a file of the owner's alone that mvimpenv reads back to the same stored values.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/Config.h"
#include "lib/RegistryKey.h"
#include "lib/tests/EnvironmentTestSupport.h"
#include "testing/TestFiles.h"

namespace {

using Values = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so every test starts with its own installation_
// and has to store what it reads.
class MvregEnvironmentsTest : public ::testing::Test {
 protected:
  ProgramResult mvreg(const std::vector<std::string>& arguments) { return runTool("mvreg", arguments); }
  // Stores an environment the way administrators do: through mvimpenv from a file.
  void import(const std::string& name, const std::string& content) {
    // The ".in.env" ending keeps this input apart from the "<name>.env" that the export tests
    // write, so a file read back there is the exported one.
    std::string file = writeWholeFile(installation_.path(name + ".in.env"), content);
    ProgramResult run = runTool("mvimpenv", {"-f", file, "-r", name, "-y"});
    // ASSERT_EQ returns from import only; the calling test goes on with its next statement.
    ASSERT_EQ(run.status, 0) << run.err;
  }

  OwnInstallation installation_;
};

TEST_F(MvregEnvironmentsTest, ListAndShowMaskThePassword) {
  import("public", "dbname = gallery\nuserid = guest\nPASSWD = guest-secret\n");
  const std::string key = Config::environmentPath(Config::PublicKind, "public")->text();

  ProgramResult list = mvreg({"list", key});
  EXPECT_EQ(list.status, 0) << list.err;
  // The file said PASSWD and no protocolversion: names come back in lower case, and the import
  // adds the version itself.
  EXPECT_EQ(list.out,
            "dbname\tREG_SZ\tgallery\nuserid\tREG_SZ\tguest\npasswd\tREG_SZ\t********\n"
            "protocolversion\tREG_SZ\t2.0\n");

  // Three ways to name one environment: kind and name, the same in other letter case, and the
  // registry path.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"show", "public", "public"}, {"show", "PUBLIC", "Public"}, {"show", key}}) {
    ProgramResult show = mvreg(arguments);
    EXPECT_EQ(show.status, 0) << show.err;
    // The mask has eight characters while "guest-secret" has twelve, so it does not give away the
    // length.
    EXPECT_EQ(show.out, "dbname = gallery\nuserid = guest\npasswd = ********\nprotocolversion = 2.0\n")
        << arguments[1];
    EXPECT_EQ(show.out.find("guest-secret"), std::string::npos);
  }
}

TEST_F(MvregEnvironmentsTest, ShowAndExportRefuseWhatIsNoEnvironment) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::string missing = Config::environmentPath(Config::ApplicationKind, "nothing")->text();
  // An unknown kind is refused with the list of kinds; a known kind without a key is refused with
  // the full path that was looked up.
  const Case cases[] = {
      {{"show", "shop", "sales"},
       "mvreg: \"shop\" is no kind of environment: server, public, application or default\n"},
      {{"show", "application", "nothing"},
       "mvreg: no key \"" + missing + "\" in the registry " + installation_.registry() + "\n"},
      {{"export", "application", "nothing", installation_.path("out.env")},
       "mvreg: no key \"" + missing + "\" in the registry " + installation_.registry() + "\n"},
  };
  for (const Case& each : cases) {
    ProgramResult run = mvreg(each.arguments);
    EXPECT_EQ(run.status, 1) << each.arguments[1];
    EXPECT_EQ(run.err, each.error);
    EXPECT_EQ(run.out, "");
  }
  // The refused export must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(installation_.path("out.env")));
  // Too few or too many arguments end with 2, unlike the 1 for an environment that cannot be
  // found.
  EXPECT_EQ(mvreg({"show"}).status, 2);
  EXPECT_EQ(mvreg({"export", "public", "public", "a", "b"}).status, 2);
}

TEST_F(MvregEnvironmentsTest, ExportThenImportGivesTheSameStoredValues) {
  struct Case {
    const char* kind;
    // mvreg takes the kind as a word, the library as a number, and mvimpenv gets the name alone,
    // so all three must point to the same environment.
    int kindNumber;
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"public", Config::PublicKind, "public",
       "dbname = gallery\ndbenvfile = /srv/g.dbenv\nuserid = guest\npasswd = p=a ss#1\nidletimeout = 7\n"},
      {"default", Config::DefaultKind, "default", "homepage = file:///srv/index.html\nacsloglevel = 2\n"},
      {"application", Config::ApplicationKind, "sales",
       "homepage = /shop/index.html\ndbname = shop\ndbenvfile = /srv/shop.env\nerrorlog = /var/log/a "
       "b.log\n"},
  };
  for (const Case& each : cases) {
    // Names the case in failures, also in those reported inside import.
    SCOPED_TRACE(each.name);
    import(each.name, each.content);
    const Values stored = storedEnvironment(each.kindNumber, each.name);
    // Without this, two empty lists would compare equal at the end and the case would pass with
    // nothing stored.
    ASSERT_FALSE(stored.empty());

    const std::string file = installation_.path(std::string(each.name) + ".env");
    ProgramResult run = mvreg({"export", each.kind, each.name, file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The key goes first, so that the values compared below can only come from the exported file.
    ASSERT_EQ(RegistryKey(Config::environmentPath(each.kindNumber, each.name)->text()).remove(), 0);
    ProgramResult back = runTool("mvimpenv", {"-f", file, "-r", each.name});
    ASSERT_EQ(back.status, 0) << back.err;
    // This also shows that export writes the real password: a masked one would be stored as
    // asterisks and differ.
    EXPECT_EQ(storedEnvironment(each.kindNumber, each.name), stored);
  }
}

TEST_F(MvregEnvironmentsTest, ExportReplacesAFileWholeAndSaysWhatItLeavesOut) {
  import("sales", "dbname = shop\n");
  // Stored directly, because an environment file cannot carry the spaces around this value.
  storeEnvironment(Config::ApplicationKind, "sales", {{"homepage", " padded "}});
  const std::string file = writeWholeFile(installation_.path("sales.env"), "old content that is longer\n");
  // Starting from 0644 makes the check for 0600 below prove that export also narrows the mode of
  // an existing file.
  chmod(file.c_str(), 0644);

  ProgramResult run =
      mvreg({"export", Config::environmentPath(Config::ApplicationKind, "sales")->text(), file});
  // A value left out is reported on standard error but does not make the export fail.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "mvreg: \"homepage\" is left out: an environment file cannot hold its name or value\n");
  EXPECT_EQ(readWholeFile(file), "dbname = shop\nprotocolversion = 2.0\n");
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A folder that cannot be written leaves no file and says why.
  ProgramResult refused = mvreg({"export", "application", "sales", installation_.path("no/such/folder.env")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot write \"" + installation_.path("no/such/folder.env") + "\""),
            std::string::npos)
      << refused.err;
}

}  // namespace
