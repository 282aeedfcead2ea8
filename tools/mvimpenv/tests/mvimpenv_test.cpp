// mvimpenv as an administrator runs it: command lines, usage text and exit statuses, what is stored, the
// messages on standard error, the overwrite rule and the access rights of the stored keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/Config.h"
#include "lib/EnvironmentFile.h"
#include "lib/RegistryKey.h"
#include "lib/platform/Registry.h"
#include "lib/tests/EnvironmentTestSupport.h"

namespace {

// Runs the mvimpenv tool on small environment files and checks three things: the exit status, the
// exact text on standard error, and what the registry holds afterwards. file() writes an input
// file, import() runs the tool on it, and storedEnvironment() or a RegistryKey then reads the
// result back. Status 1 is expected only for a refused command line; once the import itself has
// begun the status is 0 even when nothing could be stored, so those tests rely on the messages and
// the registry. The expected usage text must stay equal, byte for byte, to the one the tool
// prints.
const char* const kUsage =
    "Usage: mvimpenv -f FileName -r RegistryName [-yn] \n"
    "-f refers to file being imported\n"
    "-r refers to the name of the registry entry\n"
    "-y/-n are optional\n"
    "-y overwrites an existing registry entry\n"
    "-n do not overwrite an existing registry entry (default)\n";

// A complete application environment without a protocol version: the tests that store it unchanged
// expect its four settings plus the added protocolversion. Its logoutpage also serves to show
// whether old values survive an overwrite.
const char* const kSales =
    "# sales\n"
    "homepage = /shop/index.html\n"
    "dbname = shop\n"
    "dbenvfile = /srv/shop.env\n"
    "logoutpage = /bye.html\n";

class MvimpenvTest : public ::testing::Test {
 protected:
  // Returns the exit status and both output streams, so a test can compare all three.
  ProgramResult import(const std::vector<std::string>& arguments) { return runTool("mvimpenv", arguments); }
  std::string file(const std::string& name, const std::string& content) {
    return writeWholeFile(installation_.path(name), content);
  }

  OwnInstallation installation_;
};

using Values = std::vector<std::string>;

TEST_F(MvimpenvTest, BadCommandLinesPrintTheUsage) {
  std::string env = file("sales.env", kSales);
  struct Case {
    std::vector<std::string> arguments;
    std::string before;  // what precedes the usage: the option refused, if any
  };
  // The tool wants four or five arguments, so the first three cases have too few and "-y -n"
  // together make one too many. The last two have the right number, but the final -f or -r has no
  // value after it, which leaves the file or the name unset. Options are case sensitive, hence the
  // refusal of -F.
  const std::vector<Case> cases = {
      {{}, ""},
      {{"-f", env}, ""},
      {{"-f", env, "-r"}, ""},
      {{"-f", env, "-x", "sales"}, "mvimpenv: unknown option -x\n"},
      {{"-f", env, "-r", "sales", "-y", "-n"}, ""},
      {{"-F", env, "-R", "sales"}, "mvimpenv: unknown option -F\n"},
      {{"-r", "sales", "-y", "-f"}, ""},
      {{"-f", env, "sales", "-r"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    ProgramResult run = import(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.before + kUsage);
    EXPECT_EQ(run.out, "");
  }
  // Several of the refused lines name "sales", so its key must not exist after any of them.
  EXPECT_FALSE(RegistryKey(Config::environmentPath(Config::ApplicationKind, "sales")->text()).exists());
}

TEST_F(MvimpenvTest, ArgumentsOfMoreThan259CharactersAreRefused) {
  // 260 characters is the shortest name that is refused; the last line of the test shows that 259
  // is still accepted.
  std::string name(260, 'n');
  ProgramResult run = import({"-f", file("sales.env", kSales), "-r", name});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Argument too long (at most 259 characters): " + name + "\n" + kUsage);
  // Status 0 shows only that the argument passed the length check, since the tool returns 0 after
  // every import it attempts.
  EXPECT_EQ(import({"-f", file("sales.env", kSales), "-r", std::string(259, 'n')}).status, 0);
}

TEST_F(MvimpenvTest, StoresTheApplicationEnvironmentWithAProtocolVersion) {
  ProgramResult run = import({"-f", file("sales.env", kSales), "-r", "sales"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  // The file gives no version, so protocolversion=2.0 is added; the comment line is not stored,
  // and the blanks around "=" are gone.
  EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "sales"),
            (Values{"homepage=/shop/index.html", "dbname=shop", "dbenvfile=/srv/shop.env",
                    "logoutpage=/bye.html", "protocolversion=2.0"}));

  // A file with its own version keeps it, the later of two equal names wins, and names are stored in lower
  // case.
  run = import({"-f", file("v.env", std::string(kSales) + "ProtocolVersion = 1.5\nDBNAME = other\n"), "-r",
                "versioned"});
  EXPECT_EQ(run.err, "");
  // "DBNAME = other" replaces the earlier dbname = shop rather than adding a second value, and the
  // file's 1.5 keeps the default 2.0 from being added.
  EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "versioned"),
            (Values{"homepage=/shop/index.html", "dbname=other", "dbenvfile=/srv/shop.env",
                    "logoutpage=/bye.html", "protocolversion=1.5"}));
}

TEST_F(MvimpenvTest, OverwriteOnlyWithYesAndThenNothingOldSurvives) {
  std::string first = file("sales.env", kSales);
  ASSERT_EQ(import({"-f", first, "-r", "sales"}).status, 0);
  // Kept as read from the registry, so that the refused imports below can be compared with the
  // exact earlier state.
  Values original = storedEnvironment(Config::ApplicationKind, "sales");

  std::string second = file("new.env", "homepage=/new.html\ndbname=newdb\ndbenvfile=/srv/new.env\n");
  // None of these has -y: no flag, -n last, -n first, and the name in capitals. The last one shows
  // that SALES and sales are the same key, as otherwise it would be stored as a new environment
  // unnoticed by this check.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-f", second, "-r", "sales"},
                                                    {"-f", second, "-r", "sales", "-n"},
                                                    {"-n", "-f", second, "-r", "sales"},
                                                    {"-f", second, "-r", "SALES"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    ProgramResult run = import(arguments);
    EXPECT_EQ(run.status, 0);
    // A refused overwrite is silent and has status 0, so only the unchanged values show that it
    // took place.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "sales"), original);
  }

  // In the order -r, -f, -y, which is accepted as well.
  ProgramResult run = import({"-r", "sales", "-f", second, "-y"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The second file has no logoutpage, and /bye.html from the first is gone: an overwrite replaces
  // the whole environment and does not merge the two.
  EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "sales"),
            (Values{"homepage=/new.html", "dbname=newdb", "dbenvfile=/srv/new.env", "protocolversion=2.0"}));
}

TEST_F(MvimpenvTest, LinesThatAreNoSettingAreNamedByTheirNumberAndSkipped) {
  // Line 2 has no "=", line 4 no name, line 6 no value; line 7 is longer than one read, line 9 has a secret
  // in a name that is no word, which must not be shown.
  const std::string text = "# sales\nhomepage /shop/index.html\ndbname = shop\n= orphan\n\nlogoutpage =\n" +
                           std::string(3000, 'x') + "\ndbenvfile = /srv/shop.env\npass-word = s3cret\n" +
                           "logoutpage = /bye.html";
  const std::string env = file("sales.env", text);
  ProgramResult run = import({"-f", env, "-r", "sales"});
  EXPECT_EQ(run.status, 0);
  std::string expected;
  for (int line : {2, 4, 6, 7, 9}) {
    expected += "Skipped line " + std::to_string(line) + " of " + env +
                ": it is no \"name = value\" setting, comment or blank line\n";
  }
  EXPECT_EQ(run.err, expected + "Mandatory parameter missing\n" +
                         "Missing: the mandatory setting \"homepage\" is not in the file.\n");
  // The comparison above already implies this, but the check stands alone so that a later change
  // of the messages cannot let the password through unnoticed.
  EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
  EXPECT_EQ(
      storedEnvironment(Config::ApplicationKind, "sales"),
      (Values{"dbname=shop", "dbenvfile=/srv/shop.env", "logoutpage=/bye.html", "protocolversion=2.0"}));
}

TEST_F(MvimpenvTest, UnknownKeysAreReportedAndDropped) {
  ProgramResult run =
      import({"-f", file("sales.env", std::string(kSales) + "Colour = deep blue\nmaxconnection = 4\n"), "-r",
              "sales"});
  EXPECT_EQ(run.status, 0);
  // The rejected lines come first, as name and value, and the reasons follow. "Colour" is unknown
  // everywhere, while maxconnection is a setting that this kind of environment does not have,
  // hence the two wordings.
  EXPECT_EQ(run.err,
            "Colour = deep blue\nmaxconnection = 4\n"
            "Not stored: \"Colour\" is no setting of this environment\n"
            "Not stored: \"maxconnection\" is no setting of this environment's kind\n");
  EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "sales"),
            (Values{"homepage=/shop/index.html", "dbname=shop", "dbenvfile=/srv/shop.env",
                    "logoutpage=/bye.html", "protocolversion=2.0"}));
}

TEST_F(MvimpenvTest, FailuresAreReportedAndStoreNothing) {
  std::string env = file("sales.env", kSales);
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // A slash and a backslash are both refused in a name; the backslash separates the parts of a
  // registry path, so "shop\sales" would otherwise read as two keys.
  const Case cases[] = {
      {{"-f", env, "-r", "shop/sales"}, "Invalid characters specified in environment name\n"},
      {{"-f", env, "-r", "shop\\sales"}, "Invalid characters specified in environment name\n"},
      {{"-f", installation_.path("missing.env"), "-r", "sales"},
       "Unable to open file " + installation_.path("missing.env") + "\n"},
      {{"-f", installation_.path(""), "-r", "sales"}, "Unable to open file " + installation_.path("") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ProgramResult run = import(c.arguments);
    // The failure of the import does not reach the exit status; a script has to look at standard
    // error.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
  }
  // The parent key of the application environments: having no subkeys shows that not even an empty
  // key was left behind by a failed import.
  RegistryKey applications((std::string(Config::Root) + "\\APPLICATIONENV").c_str());
  EXPECT_TRUE(applications.subkeys().empty());
}

TEST_F(MvimpenvTest, AMisspeltKeyIsNamedWithTheSettingItWasMeantToBe) {
  struct Case {
    const char* line;
    const char* advice;
  };
  // The first three are close enough to a known name to get a suggestion. "colour" resembles none,
  // and serverloglevel is spelt correctly but belongs to another kind, so neither gets one.
  const Case cases[] = {
      {"hompage = /x.html",
       "Not stored: \"hompage\" is no setting of this environment; did you mean \"homepage\"?"},
      {"AcsLogLvl = 2",
       "Not stored: \"AcsLogLvl\" is no setting of this environment; did you mean \"acsloglevel\"?"},
      {"idletimeot = 5",
       "Not stored: \"idletimeot\" is no setting of this environment; did you mean \"idletimeout\"?"},
      {"colour = blue", "Not stored: \"colour\" is no setting of this environment"},
      {"serverloglevel = 2", "Not stored: \"serverloglevel\" is no setting of this environment's kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // All cases use the same name, so -y is needed for each import after the first to replace what
    // the one before it stored.
    ProgramResult run =
        import({"-f", file("e.env", std::string(kSales) + c.line + "\n"), "-r", "sales", "-y"});
    EXPECT_EQ(run.status, 0);
    std::string spelt = std::string(c.line);
    // Rebuilds the echoed line: "hompage = /x.html" gives "hompage" up to the first blank, then "
    // = ", then "/x.html" from two characters after the "=". A new case must therefore have
    // exactly one blank on each side of its "=".
    EXPECT_EQ(run.err, spelt.substr(0, spelt.find(' ')) + " = " + spelt.substr(spelt.find('=') + 2) + "\n" +
                           c.advice + "\n");
  }
}

TEST_F(MvimpenvTest, MissingMandatoryKeysWarnAndStillStore) {
  struct Case {
    const char* name;
    int kind;
    const char* content;
    const char* missing;  // the key named after the warning, null when nothing is missing
  };
  // The mandatory keys depend on the kind: an application needs homepage but no passwd, the public
  // environment passwd but no homepage, and the default environment is still short of homepage
  // when it has userid and passwd.
  const Case cases[] = {
      {"sales", Config::ApplicationKind, "dbname=shop\ndbenvfile=/srv/shop.env\n", "homepage"},
      {"sales", Config::ApplicationKind, "homepage=/\ndbname=shop\ndbenvfile=/srv/shop.env\n", nullptr},
      {"public", Config::PublicKind, "dbname=shop\ndbenvfile=/srv/shop.env\nuserid=web\n", "passwd"},
      {"public", Config::PublicKind, "dbname=shop\ndbenvfile=/srv/shop.env\nuserid=web\npasswd=pw\n",
       nullptr},
      {"default", Config::DefaultKind, "dbname=shop\ndbenvfile=/srv/shop.env\nuserid=web\npasswd=pw\n",
       "homepage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.content);
    ProgramResult run = import({"-f", file("e.env", c.content), "-r", c.name, "-y"});
    EXPECT_EQ(run.status, 0);
    // With a null key nothing at all may be printed, so the complete cases also prove that there
    // is no needless warning.
    EXPECT_EQ(run.err, c.missing ? "Mandatory parameter missing\nMissing: the mandatory setting \"" +
                                       std::string(c.missing) + "\" is not in the file.\n"
                                 : "");
    EXPECT_TRUE(RegistryKey(Config::environmentPath(c.kind, c.name)->text()).exists());
  }
}

// The servers read the public and the default environment only under their own keys, so those two names
// store them there, in any case.
TEST_F(MvimpenvTest, PublicAndDefaultNamesStoreThoseEnvironments) {
  std::string pub = file("p.env", "dbname=shop\ndbenvfile=/srv/shop.env\nuserid=web\npasswd=pw\n");
  // An empty standard error matters here: the file has no homepage, which would bring a warning if
  // PUBLIC were taken for an application name.
  ASSERT_EQ(import({"-f", pub, "-r", "PUBLIC"}).err, "");
  EXPECT_EQ(
      storedEnvironment(Config::PublicKind, "public"),
      (Values{"dbname=shop", "dbenvfile=/srv/shop.env", "userid=web", "passwd=pw", "protocolversion=2.0"}));
  ASSERT_EQ(import({"-f", file("d.env", kSales), "-r", "Default"}).err, "");
  // The four settings of kSales and the added protocolversion make five.
  EXPECT_EQ(storedEnvironment(Config::DefaultKind, "default").size(), 5u);
  RegistryKey applications((std::string(Config::Root) + "\\APPLICATIONENV").c_str());
  // Must be checked before the import of "server" below, which does create an application key.
  EXPECT_TRUE(applications.subkeys().empty());
  // An application environment may still be called server: the server environment is not imported here.
  ASSERT_EQ(import({"-f", file("s.env", kSales), "-r", "server"}).err, "");
  EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "server").size(), 5u);
  EXPECT_FALSE(RegistryKey(Config::environmentPath(Config::ServerKind, "server")->text()).exists());
}

TEST_F(MvimpenvTest, ValuesWithBlanksAreStoredWholeWithAWarning) {
  // The folder's name has a blank in it, which puts one into the dbenvfile value; the passwd value
  // has its own.
  std::filesystem::create_directories(installation_.path("my shop"));
  std::string dbenv = writeWholeFile(installation_.path("my shop/db.env"), "backend = sqlite\n");
  ProgramResult run =
      import({"-f", file("sales.env", "homepage=/\ndbname=shop\ndbenvfile=" + dbenv + "\npasswd=two words\n"),
              "-r", "sales"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "Warning: the value of dbenvfile holds a blank; the servers read it only up to the first blank\n"
            "Warning: the value of passwd holds a blank; the servers read it only up to the first blank\n");
  // The warning changes nothing in what is stored: "two words" is kept in full.
  EXPECT_EQ(
      storedEnvironment(Config::ApplicationKind, "sales"),
      (Values{"homepage=/", "dbname=shop", "dbenvfile=" + dbenv, "passwd=two words", "protocolversion=2.0"}));
}

// Environment keys may hold a database password: owner and group only, and the registry outside them stays
// readable by all.
TEST_F(MvimpenvTest, StoredKeysAreReadableByOwnerAndGroupOnly) {
  ASSERT_EQ(import({"-f", file("sales.env", kSales), "-r", "sales"}).status, 0);
  std::unique_ptr<RegistryHandle> key;
  // A key is a folder on disk, and the open handle gives its path, so the access rights can be
  // read with stat.
  ASSERT_EQ(RegistryHandle::open(Config::environmentPath(Config::ApplicationKind, "sales")->text(), &key), 0);
  std::filesystem::path sales = key->directory();
  // The mask keeps the permission bits and the set-id and sticky bits but drops the file type, so
  // a comparison with 0750 also fails when one of those extra bits is set. EXPECT is used because
  // ASSERT cannot return from a function that gives back a value.
  auto modeOf = [](const std::filesystem::path& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  // The environment's key, its kind's key and the environments' root.
  EXPECT_EQ(modeOf(sales), 0750u);
  EXPECT_EQ(modeOf(sales.parent_path()), 0750u);
  EXPECT_EQ(modeOf(sales.parent_path().parent_path()), 0750u);
  // The product's key above them.
  EXPECT_EQ(modeOf(sales.parent_path().parent_path().parent_path()) & 0005, 0005u);
  std::filesystem::path directory = sales;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    // Only the files directly in the key's folder are checked; folders are passed over.
    if (!entry.is_regular_file()) continue;
    struct stat info;
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    // No bit for others may be set on a file: 0640 passes, 0644 fails.
    EXPECT_EQ(info.st_mode & 0007, 0u) << entry.path();
  }
}

}  // namespace
