// The PostgreSQL backend is a module that only a PostgreSQL database loads: a SQLite session maps neither it
// nor libpq, and a program whose installation lacks the module says so instead of failing in the dark. This
// program links no libpq of its own, so that its memory map shows what zdb alone brings in.
#include "zdb/PostgresModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "zdb/Database.h"
#include "zdb/DbEnvFile.h"
#include "zdb/Error.h"
#include "zdbclient.h"

namespace {

// The files mapped into this process, one path a line.
std::vector<std::string> mappedFiles() {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    size_t slash = line.find('/');
    if (slash != std::string::npos) files.push_back(line.substr(slash));
  }
  return files;
}

// The first mapped file whose name holds part, or empty.
std::string mapped(const std::string& part) {
  for (const std::string& file : mappedFiles()) {
    if (std::filesystem::path(file).filename().string().find(part) != std::string::npos) return file;
  }
  return std::string();
}

void write(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kModule = "libmvzdbpg.so";

// Runs first in this file: a test that loads the module leaves it mapped for the rest of the process.
TEST(PostgresModuleTest, ASqliteDatabaseMapsNeitherTheModuleNorLibpq) {
  ASSERT_EQ(mapped("libpq"), "");
  ASSERT_EQ(mapped(kModule), "");
  TempDir dir;
  write(dir.file("shop.dbenv"), "backend = sqlite\npath = shop.db\n");
  zdb::DbConfig config = zdb::readDbEnvFile(dir.file("shop.dbenv"));
  zdb::Database::create(config);
  std::shared_ptr<zdb::Database> db = zdb::Database::open(config);
  db->createAccount("anna", "secret");
  std::shared_ptr<zdb::Database> session = zdb::Database::login(config, "anna", "secret");
  session->begin(zdb::Database::Access::Read);
  EXPECT_FALSE(session->findTemplate("menu").has_value());
  session->commit();
  EXPECT_EQ(mapped("libpq"), "");
  EXPECT_EQ(mapped(kModule), "");
}

TEST(PostgresModuleTest, AProgramLooksBesideItselfUnlessItsOwnCodeNamesTheModule) {
  // This program lies in zdb/tests/ of the build tree: "beside itself" is the lib/ two folders up.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(zdb::postgresModulePath(), (self.parent_path().parent_path() / "lib" / kModule).string());
  zdb::usePostgresModuleFrom(MORVANE_BUILD_DIR "/lib/" + kModule);
  EXPECT_EQ(zdb::postgresModulePath(), MORVANE_BUILD_DIR "/lib/" + kModule);
}

TEST(PostgresModuleTest, APostgresqlEnvironmentFileLoadsTheModuleOfTheBuildTree) {
  zdb::usePostgresModuleFrom(MORVANE_BUILD_DIR "/lib/" + kModule);
  TempDir dir;
  write(dir.file("shop.dbenv"), "backend = postgresql\nconninfo = host=127.0.0.1 dbname=shop\n");
  zdb::DbConfig config = zdb::readDbEnvFile(dir.file("shop.dbenv"));
  EXPECT_EQ(config.conninfo, "host=127.0.0.1 dbname=shop");
  EXPECT_EQ(std::filesystem::canonical(mapped(kModule)),
            std::filesystem::canonical(MORVANE_BUILD_DIR "/lib/" + kModule));
  EXPECT_NE(mapped("libpq"), "");
  // The module's own parser still judges the conninfo.
  write(dir.file("bad.dbenv"), "backend = postgresql\nconninfo = host=127.0.0.1 user=anna\n");
  try {
    zdb::readDbEnvFile(dir.file("bad.dbenv"));
    FAIL() << "a conninfo with a user was taken";
  } catch (const zdb::Error& e) {
    EXPECT_EQ(e.code(), ZDB_E_CONFIG);
    EXPECT_TRUE(contains(e.what(), "names a user")) << e.what();
  }
}

// A copy of mvdb outside the build tree looks for the module in the lib/ beside its own folder, as an
// installed program does; each case leaves there what a broken installation might.
struct BrokenInstallation {
  const char* name;
  // What lies at P/lib/libmvzdbpg.so: nothing, an empty file, or a shared object without the entry point.
  enum { Nothing, EmptyFile, OtherLibrary } module;
  const char* loaderSays;
};

class MissingModuleTest : public ::testing::TestWithParam<BrokenInstallation> {};

TEST_P(MissingModuleTest, OpeningAPostgresqlDatabaseFailsNamingThePathAndTheReason) {
  TempDir installation;
  std::filesystem::create_directories(installation.file("sbin"));
  std::filesystem::create_directories(installation.file("lib"));
  const std::string program = installation.file("sbin/mvdb");
  std::filesystem::copy_file(MVDB_PATH, program);
  const std::string module = installation.file("lib/" + kModule);
  switch (GetParam().module) {
    case BrokenInstallation::Nothing:
      break;
    case BrokenInstallation::EmptyFile:
      write(module, "");
      break;
    case BrokenInstallation::OtherLibrary:
      ASSERT_NE(mapped("libsqlite3"), "");
      std::filesystem::copy_file(mapped("libsqlite3"), module);
      break;
  }
  write(installation.file("shop.dbenv"), "backend = postgresql\nconninfo = host=127.0.0.1 dbname=shop\n");

  ProgramRun run;
  run.command = {program, "--db", installation.file("shop.dbenv"), "create"};
  run.patience = std::chrono::minutes(2);
  ProgramResult result = runProgram(run);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.err, "mvdb: The PostgreSQL backend cannot be loaded from " + module + ": "))
      << result.err;
  EXPECT_TRUE(contains(result.err, GetParam().loaderSays)) << result.err;
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Installations, MissingModuleTest,
    ::testing::Values(BrokenInstallation{"Missing", BrokenInstallation::Nothing,
                                         "cannot open shared object file"},
                      BrokenInstallation{"Empty", BrokenInstallation::EmptyFile, "file too short"},
                      BrokenInstallation{"WithoutEntry", BrokenInstallation::OtherLibrary,
                                         "undefined symbol: mvzdb_postgres_backend_3"}),
    [](const ::testing::TestParamInfo<BrokenInstallation>& info) { return std::string(info.param.name); });

}  // namespace
