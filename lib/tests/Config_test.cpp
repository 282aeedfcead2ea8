// Loading environments: defaults, the kind chosen by the name, server environment defaults, the order of the
// two idle keys, numbers, and environments stored by the import tool.
#include "lib/Config.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "lib/EnvironmentFile.h"
#include "lib/Exception.h"
#include "lib/platform/Registry.h"
#include "lib/tests/EnvironmentTestSupport.h"

namespace {

// Stores environments in an installation made for the test, loads them through Config and compares
// the getters with what was stored. Data goes in through the registry, a server.env file or the
// mvimpenv tool; load turns the name into a registry path and reads the values found there on top
// of the server's defaults. Tests that store anything create their OwnInstallation first. The
// number test skips storage and hands a setting list straight to apply.
std::string root() { return Config::Root; }

// A missing value becomes "(null)", so a failed comparison prints it instead of dereferencing a
// null pointer.
std::string textOf(const String* value) { return value == nullptr ? "(null)" : value->text(); }

}  // namespace

TEST(ConfigTest, DefaultsBeforeAnyLoad) {
  Config config;
  EXPECT_EQ(config.homepage(), nullptr);
  EXPECT_EQ(config.logoutpage(), nullptr);
  EXPECT_EQ(config.dbname(), nullptr);
  EXPECT_EQ(config.dbenvfile(), nullptr);
  EXPECT_EQ(config.userid(), nullptr);
  EXPECT_EQ(config.passwd(), nullptr);
  EXPECT_EQ(config.acslog(), nullptr);
  EXPECT_EQ(config.errorlog(), nullptr);
  EXPECT_EQ(config.debuglog(), nullptr);
  EXPECT_EQ(config.acsloglevel(), 1);
  EXPECT_EQ(config.errorloglevel(), 1);
  EXPECT_EQ(config.debugloglevel(), 0);
  EXPECT_EQ(config.idletimeout(), 20);
  EXPECT_EQ(config.busytimeout(), -1);
  EXPECT_EQ(config.reloadafter(), 1000);
  // Unlike the text settings, which start as null, the path is an empty string before any load.
  EXPECT_STREQ(config.registryPath().text(), "");
  EXPECT_EQ(config.location(), nullptr);
  config.setLocation(String("/opt/morvane/"));
  EXPECT_STREQ(config.location()->text(), "/opt/morvane/");
}

// Each number stored here differs from its default, so a key that was skipped would show. The
// extra name colour must not make the load fail.
TEST(ConfigTest, EveryKeyIsRead) {
  OwnInstallation installation;
  storeEnvironment(Config::ApplicationKind, "sales",
                   {{"homepage", "/shop/index.html"},
                    {"logoutpage", "file:///srv/bye.html"},
                    {"dbname", "shop"},
                    {"dbenvfile", "/srv/shop.env"},
                    {"userid", "web"},
                    {"passwd", "secret"},
                    {"acslog", "/var/log/acs.log"},
                    {"errorlog", "/var/log/err.log"},
                    {"debuglog", "/var/log/dbg.log"},
                    {"acsloglevel", "2"},
                    {"errorloglevel", "0"},
                    {"debugloglevel", "2"},
                    {"idletimeout", "45"},
                    {"busytimeout", "5"},
                    {"reloadafter", "3"},
                    {"colour", "blue"}});
  Config config;
  config.load("sales");
  EXPECT_EQ(textOf(config.homepage()), "/shop/index.html");
  EXPECT_EQ(textOf(config.logoutpage()), "file:///srv/bye.html");
  EXPECT_EQ(textOf(config.dbname()), "shop");
  EXPECT_EQ(textOf(config.dbenvfile()), "/srv/shop.env");
  EXPECT_EQ(textOf(config.userid()), "web");
  EXPECT_EQ(textOf(config.passwd()), "secret");
  EXPECT_EQ(textOf(config.acslog()), "/var/log/acs.log");
  EXPECT_EQ(textOf(config.errorlog()), "/var/log/err.log");
  EXPECT_EQ(textOf(config.debuglog()), "/var/log/dbg.log");
  EXPECT_EQ(config.acsloglevel(), 2);
  EXPECT_EQ(config.errorloglevel(), 0);
  EXPECT_EQ(config.debugloglevel(), 2);
  EXPECT_EQ(config.idletimeout(), 45);
  EXPECT_EQ(config.busytimeout(), 5);
  EXPECT_EQ(config.reloadafter(), 3);
  EXPECT_EQ(std::string(config.registryPath().text()), root() + "\\APPLICATIONENV\\sales");
}

// The name decides the kind, in any case; only the public environment's path counts as public.
TEST(ConfigTest, KindAndPublicDecisionByName) {
  struct Case {
    const char* name;
    // Where the test stores the values, chosen independently of load, which has to arrive at the
    // same key from the name alone.
    int storedKind;
    const char* storedName;
    // The part after the root. It keeps the caller's spelling: "DeFault" finds the key stored as
    // "default", yet the path ends in "DeFault".
    const char* expectedPath;
    bool isPublic;
  };
  // A null name means the default environment. "publicity" shows that the whole name is compared,
  // not a prefix, and "server" is an ordinary application name although there is a server kind.
  const Case cases[] = {
      {nullptr, Config::DefaultKind, "default", "\\DEFAULTENV\\default", false},
      {"default", Config::DefaultKind, "default", "\\DEFAULTENV\\default", false},
      {"DeFault", Config::DefaultKind, "default", "\\DEFAULTENV\\DeFault", false},
      {"public", Config::PublicKind, "public", "\\PUBLICENV\\public", true},
      {"Public", Config::PublicKind, "public", "\\PUBLICENV\\Public", true},
      {"PUBLIC", Config::PublicKind, "public", "\\PUBLICENV\\PUBLIC", true},
      {"sales", Config::ApplicationKind, "sales", "\\APPLICATIONENV\\sales", false},
      {"publicity", Config::ApplicationKind, "publicity", "\\APPLICATIONENV\\publicity", false},
      {"server", Config::ApplicationKind, "server", "\\APPLICATIONENV\\server", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    // A new installation for each case, so that a key stored for one spelling cannot answer for
    // the next.
    OwnInstallation installation;
    // The value repeats the stored name, so reading dbname back tells which environment was
    // loaded.
    storeEnvironment(c.storedKind, c.storedName, {{"dbname", c.storedName}});
    Config config;
    config.load(c.name);
    EXPECT_EQ(std::string(config.registryPath().text()), root() + c.expectedPath);
    EXPECT_EQ(textOf(config.dbname()), c.storedName);
    EXPECT_EQ(Config::isPublicPath(config.registryPath()), c.isPublic);
  }
}

TEST(ConfigTest, SlashSeparatesTheSubkeyAndLeavesTheCallersText) {
  OwnInstallation installation;
  storeEnvironment(Config::ApplicationKind, "shop\\sales", {{"dbname", "nested"}});
  // A writable array, so that a load which replaced the slash in place would show in the last
  // comparison.
  char name[] = "shop/sales";
  Config config;
  config.load(name);
  EXPECT_EQ(textOf(config.dbname()), "nested");
  EXPECT_EQ(std::string(config.registryPath().text()), root() + "\\APPLICATIONENV\\shop\\sales");
  EXPECT_STREQ(name, "shop/sales");
}

TEST(ConfigTest, MissingEnvironmentThrowsFileNotFound) {
  OwnInstallation installation;
  // With shop stored, "shop/" and "/shop" would load it if empty parts were simply dropped, and ""
  // would find the kind's own key, which exists as the parent of shop.
  storeEnvironment(Config::ApplicationKind, "shop", {{"dbname", "shop"}});
  // An empty part names no environment: neither the kind's own key nor the parent of a subkey is one.
  for (const char* name : {"sales", "", "shop/", "/shop", "shop//x", "public", "default"}) {
    SCOPED_TRACE(name);
    Config config;
    try {
      config.load(name);
      // Reached only when load returns normally; the failure is recorded and the loop goes on to
      // the next name.
      ADD_FAILURE() << "no exception";
    } catch (const FileNotFoundException& e) {
      EXPECT_STREQ(e.name(), "FileNotFoundException");
      EXPECT_EQ(e.message(), nullptr);
    }
  }
}

// The server environment is the lower layer: sales has no dbname or idletimeout and gets serverdb
// and 7, while own replaces both with owndb and 9.
TEST(ConfigTest, ServerEnvironmentSuppliesDefaults) {
  OwnInstallation installation;
  writeWholeFile(installation.libPath("server.env"),
                 "dbname = serverdb\nidletimeout = 7\nacsloglevel=2\nmaxconnection=4\n");
  storeEnvironment(Config::ApplicationKind, "sales", {{"homepage", "/a.html"}});
  storeEnvironment(Config::ApplicationKind, "own", {{"dbname", "owndb"}, {"idletimeout", "9"}});
  Config sales;
  sales.load("sales");
  EXPECT_EQ(textOf(sales.dbname()), "serverdb");
  EXPECT_EQ(sales.idletimeout(), 7);
  EXPECT_EQ(sales.acsloglevel(), 2);
  EXPECT_EQ(textOf(sales.homepage()), "/a.html");
  Config own;
  own.load("own");
  EXPECT_EQ(textOf(own.dbname()), "owndb");
  EXPECT_EQ(own.idletimeout(), 9);
}

TEST(ConfigTest, ServerEnvironmentFromTheRegistryWithoutTheFile) {
  OwnInstallation installation;
  // No server.env is written here, so the defaults come from the registry's server environment.
  // They reach the default environment as well, not just named ones.
  storeEnvironment(Config::ServerKind, "server", {{"dbname", "regdb"}});
  storeEnvironment(Config::DefaultKind, "default", {{"homepage", "/"}});
  Config config;
  config.load(nullptr);
  EXPECT_EQ(textOf(config.dbname()), "regdb");
}

TEST(ConfigTest, UnreadableServerEnvironmentIsSkipped) {
  OwnInstallation installation;
  // A directory in place of the file exists but cannot be read as one, even by root, whom file
  // permissions would not stop.
  std::filesystem::create_directory(installation.libPath("server.env"));
  storeEnvironment(Config::ServerKind, "server", {{"dbname", "regdb"}});
  storeEnvironment(Config::ApplicationKind, "sales", {{"homepage", "/"}});
  Config config;
  config.load("sales");
  // The registry stands in for a server.env that is absent, not for one that cannot be read: regdb
  // must not appear, and the environment itself still loads.
  EXPECT_EQ(config.dbname(), nullptr);
  EXPECT_EQ(textOf(config.homepage()), "/");
}

// timeout is the older name of idletimeout and is applied first, wherever the two stand in the key.
TEST(ConfigTest, IdletimeoutWinsOverTimeout) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> values;
    int expected;
  };
  // The first two rows hold the same pair in both orders and must agree. The last has neither key,
  // so the default of 20 stays.
  const Case cases[] = {
      {{{"timeout", "5"}, {"idletimeout", "30"}}, 30},
      {{{"idletimeout", "30"}, {"timeout", "5"}}, 30},
      {{{"timeout", "5"}}, 5},
      {{{"idletimeout", "30"}}, 30},
      {{{"dbname", "x"}}, 20},
  };
  for (const Case& c : cases) {
    OwnInstallation installation;
    storeEnvironment(Config::ApplicationKind, "sales", c.values);
    Config config;
    config.load("sales");
    // The failure text names the first value, so a row needs at least one.
    EXPECT_EQ(config.idletimeout(), c.expected) << c.values.front().first;
  }
}

TEST(ConfigTest, NumbersAreLeadingDigits) {
  struct Case {
    const char* text;
    int expected;
  };
  // Text without leading digits gives 0, not the setting's default. Numbers beyond the range of
  // int stop at its limits instead of wrapping: 99999999999 becomes INT_MAX.
  const Case cases[] = {
      {"abc", 0}, {"12abc", 12}, {"-3", -3}, {"+4", 4}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingList settings;
    settings.put("reloadafter", std::make_unique<String>(c.text));
    // The upper-case name shows that apply finds settings whatever their case.
    settings.put("BUSYTIMEOUT", std::make_unique<String>(c.text));
    Config config;
    config.apply(settings);
    EXPECT_EQ(config.reloadafter(), c.expected);
    EXPECT_EQ(config.busytimeout(), c.expected);
  }
}

// The cut happens on the way into Config: "/srv/my shop/db.env" is stored with its blank but read
// as "/srv/my". A value of blanks alone has nothing before the first one and counts as not set,
// hence the null userid.
TEST(ConfigTest, ServersReadAValueOnlyUpToItsFirstBlank) {
  OwnInstallation installation;
  storeEnvironment(Config::ApplicationKind, "sales",
                   {{"dbenvfile", "/srv/my shop/db.env"}, {"userid", "   "}});
  Config config;
  config.load("sales");
  EXPECT_EQ(textOf(config.dbenvfile()), "/srv/my");
  EXPECT_EQ(config.userid(), nullptr);
}

// Values are read in the order they were stored, so the order of the steps matters: dbname gets
// index 0, the number index 1 and homepage index 2. Reading stops at index 1, which keeps dbname
// and never reaches homepage.
TEST(ConfigTest, ValueOfAnotherTypeStopsTheKeyButWhatWasReadApplies) {
  OwnInstallation installation;
  storeEnvironment(Config::ApplicationKind, "sales", {{"dbname", "shop"}});
  std::unique_ptr<RegistryHandle> key;
  // The key is opened directly because storeEnvironment can write only text values.
  ASSERT_EQ(RegistryHandle::open(Config::environmentPath(Config::ApplicationKind, "sales")->text(), &key), 0);
  std::uint32_t number = 7;
  ASSERT_EQ(key->setValue("idletimeout", REG_DWORD, &number, sizeof number), 0);
  // Storing under the same name again adds to the existing key, which puts homepage behind the
  // number.
  storeEnvironment(Config::ApplicationKind, "sales", {{"homepage", "/after.html"}});
  Config config;
  testing::internal::CaptureStdout();
  config.load("sales");
  // Type 4 is REG_DWORD. Comparing the whole output also shows that the load reports this once and
  // prints nothing else.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RegEnumValue returned type 4 at index 1\n");
  EXPECT_EQ(textOf(config.dbname()), "shop");
  // The number 7 is not converted; the default stays.
  EXPECT_EQ(config.idletimeout(), 20);
  EXPECT_EQ(config.homepage(), nullptr);
}

// What the import tool stores is what the servers load, for each kind the tool can store.
TEST(ConfigTest, ImportedFileReadsBack) {
  OwnInstallation installation;
  // The name is in mixed case with blanks around it and its value, and timeout follows
  // idletimeout, so the 30 expected below also shows that their precedence survives the import.
  std::string file = writeWholeFile(installation.path("sales.env"),
                                    "# the shop\n"
                                    "  DBName =  shop  \n"
                                    "dbenvfile=/srv/shop.env\n"
                                    "homepage = /shop/index.html\n"
                                    "idletimeout = 30\n"
                                    "timeout = 5\n"
                                    "busytimeout=200\n");
  ProgramResult run = runTool("mvimpenv", {"-f", file, "-r", "sales"});
  // Asserted, because after a failed import the load would only throw and hide the tool's own
  // error text.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Config config;
  config.load("sales");
  EXPECT_EQ(textOf(config.dbname()), "shop");
  EXPECT_EQ(textOf(config.dbenvfile()), "/srv/shop.env");
  EXPECT_EQ(textOf(config.homepage()), "/shop/index.html");
  EXPECT_EQ(config.idletimeout(), 30);
  EXPECT_EQ(config.busytimeout(), 200);
  EXPECT_FALSE(Config::isPublicPath(config.registryPath()));

  std::string pub = writeWholeFile(installation.path("public.env"),
                                   "dbname=shop\ndbenvfile=/srv/shop.env\nuserid=web\npasswd=pw\n");
  // Imported as "Public" and loaded as "PUBLIC": tool and Config must both recognise the public
  // kind in any case and arrive at the same key.
  run = runTool("mvimpenv", {"-f", pub, "-r", "Public"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Config publicConfig;
  publicConfig.load("PUBLIC");
  EXPECT_EQ(textOf(publicConfig.userid()), "web");
  EXPECT_EQ(textOf(publicConfig.passwd()), "pw");
  EXPECT_TRUE(Config::isPublicPath(publicConfig.registryPath()));
}

TEST(ConfigTest, KindKeysAndPaths) {
  EXPECT_STREQ(Config::kindKey(Config::ServerKind), "SERVERENV");
  EXPECT_STREQ(Config::kindKey(Config::PublicKind), "PUBLICENV");
  EXPECT_STREQ(Config::kindKey(Config::ApplicationKind), "APPLICATIONENV");
  EXPECT_STREQ(Config::kindKey(Config::DefaultKind), "DEFAULTENV");
  // A number that is no kind gives the public key.
  EXPECT_STREQ(Config::kindKey(7), "PUBLICENV");
  // The comparison ignores case along the whole path, root included, not only in the environment's
  // name.
  EXPECT_TRUE(
      Config::isPublicPath(String("software\\halvard systems international, inc. & tessaro "
                                  "limited\\morvane\\config\\publicenv\\PUBLIC")));
  // A key below the public environment is not public itself: the path has to match to its end, not
  // just begin alike.
  EXPECT_FALSE(Config::isPublicPath(String((root() + "\\PUBLICENV\\public\\x").c_str())));
}
