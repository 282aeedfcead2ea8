// The server environment: from P/lib/server.env, from an absolute path, from the registry when the file does
// not exist, a file that cannot be read, and the server keys with their defaults.
#include "lib/ServerConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "lib/Exception.h"
#include "lib/tests/EnvironmentTestSupport.h"

namespace {

// Feeds ServerConfig with settings from files and registry keys of a fresh installation for each
// test or table row, then reads them back as text through get or as numbers through the named
// accessors. Files and keys have to be in place before load is called, and load before anything is
// read. textOf turns a null result into "(null)", so a missing setting fails a comparison instead
// of crashing the test. The last two tests derive pool sizes from several settings together.
std::string textOf(const String* value) { return value == nullptr ? "(null)" : value->text(); }

}  // namespace

TEST(ServerConfigTest, ReadsTheFileInTheLibFolder) {
  OwnInstallation installation;
  writeWholeFile(installation.libPath("server.env"),
                 "# installation settings\n"
                 "\n"
                 " \t\n"
                 "maxconnection = 10\n"
                 "  ServerLog\t=\t/var/log/morvane server.log  \n"
                 " # not a comment\n"
                 "broken line\n"
                 "dbname=first\n"
                 "DBNAME = second\r\n"
                 "empty =\n");
  // The key holds another dbname, so a load that mixed registry values into those of an existing
  // file would not yield "second".
  storeEnvironment(Config::ServerKind, "server", {{"dbname", "registry"}});
  ServerConfig server;
  server.load();
  EXPECT_EQ(textOf(server.get("maxconnection")), "10");
  // Blanks and tabs around name and value are dropped, but the space inside the value stays.
  EXPECT_EQ(textOf(server.get("serverlog")), "/var/log/morvane server.log");
  // The later line wins although its name is spelled differently, and its carriage return does not
  // become part of the value.
  EXPECT_EQ(textOf(server.get(String("DbName"))), "second");
  EXPECT_EQ(server.get("empty"), nullptr);
  EXPECT_EQ(server.get("broken"), nullptr);
  // The three are maxconnection, serverlog and dbname. Lines without an equals sign add nothing,
  // nor does a name with nothing after the sign.
  EXPECT_EQ(server.properties().count(), 3);
  EXPECT_EQ(server.maxconnection(), 10);
}

TEST(ServerConfigTest, AbsolutePathAndOtherNames) {
  OwnInstallation installation;
  std::string elsewhere = writeWholeFile(installation.path("elsewhere.env"), "numberpublicsessions=5\n");
  ServerConfig fromPath;
  // A full path is used as it stands, whereas the bare name "other.env" below is looked up in the
  // lib folder.
  fromPath.load(elsewhere.c_str());
  EXPECT_EQ(fromPath.numberpublicsessions(), 5);

  writeWholeFile(installation.libPath("other.env"), "serverloglevel=2\n");
  ServerConfig fromLib;
  fromLib.load("other.env");
  EXPECT_EQ(fromLib.serverloglevel(), 2);
}

TEST(ServerConfigTest, RegistryWhenTheFileDoesNotExist) {
  OwnInstallation installation;
  // No server.env is written here, so load() turns to the key "server".
  storeEnvironment(Config::ServerKind, "server",
                   {{"maxconnection", "3"}, {"serverlog", "/var/log/my server.log"}});
  ServerConfig server;
  server.load();
  EXPECT_EQ(server.maxconnection(), 3);
  // The servers keep the first word of a registry value.
  EXPECT_EQ(textOf(server.serverlog()), "/var/log/my");
}

TEST(ServerConfigTest, NeitherFileNorKeyLeavesTheDefaults) {
  OwnInstallation installation;
  ServerConfig server;
  // Finding no source at all is no error: load returns normally, numbers read as 0 and texts as
  // null.
  server.load();
  EXPECT_EQ(server.properties().count(), 0);
  EXPECT_EQ(server.maxconnection(), 0);
  EXPECT_EQ(server.serverloglevel(), 0);
  EXPECT_EQ(server.numberpublicsessions(), 0);
  EXPECT_EQ(server.serverlog(), nullptr);
  EXPECT_EQ(server.publicSessionPoolSize(), 0);
}

TEST(ServerConfigTest, FileThatExistsButCannotBeReadThrows) {
  OwnInstallation installation;
  // A usable key is there on purpose: falling back to it would succeed, so the exception shows
  // that the registry stands in only for a file that does not exist.
  storeEnvironment(Config::ServerKind, "server", {{"maxconnection", "3"}});
  // A folder under the file's name exists but cannot be read as a file, and that holds for the
  // superuser too, unlike a missing permission.
  std::filesystem::create_directory(installation.libPath("server.env"));
  ServerConfig server;
  try {
    server.load();
    // Reached only when load returns without throwing, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const CannotOpenFileException& e) {
    EXPECT_STREQ(e.name(), "CannotOpenFileException");
    EXPECT_EQ(e.message(), nullptr);
  }

  if (geteuid() != 0) {  // the superuser reads any file
    std::string locked = writeWholeFile(installation.path("locked.env"), "maxconnection=1\n");
    chmod(locked.c_str(), 0);
    ServerConfig lockedOut;
    EXPECT_THROW(lockedOut.load(locked.c_str()), CannotOpenFileException);
  }
}

TEST(ServerConfigTest, PublicSessionPoolIsCutToTheConnectionLimit) {
  struct Case {
    const char* sessions;
    const char* limit;
    int pool;
  };
  // A limit cuts the pool only if it is above zero: 5 sessions with limit 3 give 3, while 0, -1 or
  // no limit leave 5. A smaller pool is not raised to the limit, and "many" is no number and
  // counts as 0.
  const Case cases[] = {{"5", "3", 3},  {"5", "0", 5},     {"2", "3", 2},
                        {"5", "-1", 5}, {"5", nullptr, 5}, {"many", "3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sessions) + " " + (c.limit ? c.limit : "(none)"));
    OwnInstallation installation;
    std::string text = std::string("numberpublicsessions=") + c.sessions + "\n";
    // A null limit leaves the line out altogether, which is a different case from a limit of 0.
    if (c.limit != nullptr) text += std::string("maxconnection=") + c.limit + "\n";
    writeWholeFile(installation.libPath("server.env"), text);
    ServerConfig server;
    server.load();
    EXPECT_EQ(server.publicSessionPoolSize(), c.pool);
  }
}

// The pool grows only above its own size and never past the connection limit.
TEST(ServerConfigTest, PublicSessionPoolMaximum) {
  struct Case {
    const char* settings;
    int most;
  };
  // A maximum of 3 below a size of 4 is ignored and gives 4. A maximum of 6 is cut to 5 by the
  // connection limit, and a limit of 1 cuts even the size of 2. A pool of size 0 stays at 0
  // whatever its maximum.
  const Case cases[] = {
      {"numberpublicsessions=2\n", 2},
      {"numberpublicsessions=2\nmaxpublicsessions=6\n", 6},
      {"numberpublicsessions=4\nmaxpublicsessions=3\n", 4},
      {"numberpublicsessions=2\nmaxpublicsessions=6\nmaxconnection=5\n", 5},
      {"numberpublicsessions=2\nmaxpublicsessions=6\nmaxconnection=1\n", 1},
      {"numberpublicsessions=0\nmaxpublicsessions=6\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // A new installation for each row keeps the settings of one row out of the next.
    OwnInstallation installation;
    writeWholeFile(installation.libPath("server.env"), c.settings);
    ServerConfig server;
    server.load();
    EXPECT_EQ(server.publicSessionPoolMaximum(), c.most);
  }
}
