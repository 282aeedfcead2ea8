// Database environment files: the line format, the backend and path settings, and their errors.
#include "zdb/DbEnvFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "zdb/Error.h"
#include "zdbclient.h"

namespace {

// Writes small environment files into a temporary folder made for the test and reads them back,
// first as plain settings and then as a checked configuration. Good files are compared value by
// value, and bad ones must throw an Error with ZDB_E_CONFIG. No database is opened, so the paths
// and hosts in the files need not exist.
class ZdbEnvFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zdbe-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string write(const std::string& content) {
    std::string path = folder_ + "/db.env";
    // The stream is a temporary that is closed at the end of this statement, so the content is in
    // the file before its path is returned. A further call replaces the former content.
    std::ofstream(path) << content;
    return path;
  }
  std::string folder_;
};

TEST_F(ZdbEnvFileTest, ReadsSettingsInTheEnvironmentFileFormat) {
  std::string file = write(
      "# comment\n"
      "\n"
      "  \t \n"
      "  Backend  =  SQLite  \n"
      " #not a comment but no setting either\n"
      "path=first.db\n"
      "PATH = data/shop two.db \t\n"
      "broken line\n"
      "empty =\n"
      "name = shop\n");
  auto settings = zdb::readEnvironmentFile(file);
  // backend, path and name remain. The lines with "#", without "=" or without a value are dropped,
  // and path and PATH are one setting, for which the later line wins.
  EXPECT_EQ(settings.size(), 3u);
  // Keys are turned to lower case but values keep their spelling, so readDbEnvFile has to accept
  // "SQLite" as well.
  EXPECT_EQ(settings["backend"], "SQLite");
  EXPECT_EQ(settings["path"], "data/shop two.db");
  EXPECT_EQ(settings["name"], "shop");

  zdb::DbConfig config = zdb::readDbEnvFile(file);
  // A relative path counts from the folder of the environment file, not from the working
  // directory.
  EXPECT_EQ(config.path, folder_ + "/data/shop two.db");
  EXPECT_EQ(config.name, "shop");
  // The default when the file has no busytimeout.
  EXPECT_EQ(config.busyTimeoutMs, 30000);
}

TEST_F(ZdbEnvFileTest, KeepsAnAbsolutePathAndReadsTheBusyTimeout) {
  zdb::DbConfig config =
      zdb::readDbEnvFile(write("backend = sqlite\npath = /var/db/x.db\nbusytimeout = 5\n"));
  EXPECT_EQ(config.path, "/var/db/x.db");
  // The file gives seconds and the configuration holds milliseconds: 5 becomes 5000.
  EXPECT_EQ(config.busyTimeoutMs, 5000);
  EXPECT_TRUE(config.name.empty());
}

TEST_F(ZdbEnvFileTest, ReadsAPostgresqlConninfoAsItStands) {
  zdb::DbConfig config = zdb::readDbEnvFile(
      write("backend = PostgreSQL\nconninfo = host=db.example port=5433 dbname=shop\nbusytimeout = 2\n"));
  EXPECT_EQ(config.backend, zdb::Backend::Postgresql);
  // The value contains "=" itself, so only the first one on the line separates the key from the
  // value.
  EXPECT_EQ(config.conninfo, "host=db.example port=5433 dbname=shop");
  EXPECT_EQ(config.busyTimeoutMs, 2000);
  EXPECT_TRUE(config.path.empty());
}

TEST_F(ZdbEnvFileTest, RefusesIncompleteOrWrongFiles) {
  struct Case {
    const char* content;
    const char* fragment;
  } cases[] = {
      {"path = x.db\n", "does not say \"backend = sqlite\" or \"backend = postgresql\""},
      {"backend = oracle\npath = x.db\n", "names the backend \"oracle\""},
      {"backend = postgresql\npath = x.db\n", "does not say where the database is"},
      {"backend = postgresql\nconninfo = host=db user=web\n", "names a user"},
      {"backend = postgresql\nconninfo = dbname=shop password=secret\n", "names a password"},
      {"backend = postgresql\nconninfo = dbname='shop\n", "libpq cannot read"},
      {"backend = sqlite\n", "does not name the database file"},
      {"backend = sqlite\npath = x.db\nbusytimeout = soon\n", "busytimeout \"soon\""},
      {"backend = sqlite\npath = x.db\nbusytimeout = -1\n", "from 0 to 3600"},
  };
  for (const Case& c : cases) {
    std::string file = write(c.content);
    try {
      zdb::readDbEnvFile(file);
      // Reached only when nothing was thrown; without it a file that is wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << "accepted: " << c.content;
    } catch (const zdb::Error& e) {
      EXPECT_EQ(e.code(), ZDB_E_CONFIG) << c.content;
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      // The text has to name the file as well as the fault, so that the reader knows which file to
      // correct.
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  }
}

TEST_F(ZdbEnvFileTest, AMissingFileSaysWhy) {
  try {
    zdb::readDbEnvFile(folder_ + "/none.env");
    ADD_FAILURE() << "accepted a missing file";
  } catch (const zdb::Error& e) {
    EXPECT_EQ(e.code(), ZDB_E_CONFIG);
    // The system's own reason has to be part of the text, not just the fact that reading failed.
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
}

}  // namespace
