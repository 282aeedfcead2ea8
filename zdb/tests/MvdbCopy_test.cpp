// mvdb copy run as a real process between real databases, SQLite to PostgreSQL, back, and SQLite to SQLite:
// everything arrives as it was (templates with their public flags, objects, multimedia bytes, accounts and
// the rights the target keeps), accounts arrive without a password until one is set, and a target that holds
// anything is left alone unless it is to be replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "zdb/tests/TestDatabase.h"

namespace {

// The same for every login; which of the databases is meant follows from the environment file
// passed beside it.
constexpr char kConnection[] = "shop::Zandrel/Zandrel";

ProgramResult runMvdb(const std::vector<std::string>& args, const std::string& input = std::string()) {
  ProgramRun run;
  run.command = {MVDB_PATH};
  // The arguments go to the program as a list, not through a shell, so blanks, tabs and angle
  // brackets in them need no quoting.
  run.command.insert(run.command.end(), args.begin(), args.end());
  // Passwords reach mvdb this way, as a line on standard input, and not as arguments.
  run.input = input;
  run.patience = std::chrono::minutes(2);
  return runProgram(run);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A database of either backend in the test's folder, made with mvdb.
class CopyEnd {
 public:
  CopyEnd(const std::string& folder, const std::string& name, zdb::Backend backend,
          const zdbtest::PgServer* server)
      : envFile_(folder + "/" + name + ".dbenv") {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // mvdb starts and reads it. server is used only for PostgreSQL and may be null otherwise.
    std::ofstream(envFile_) << (backend == zdb::Backend::Sqlite
                                    ? "backend = sqlite\npath = " + name + ".db\n"
                                    : "backend = postgresql\nconninfo = " + server->conninfo(name) + "\n");
    ProgramResult made = mvdb({"create"});
    // EXPECT, because ASSERT cannot be used in a constructor. A failure here is reported, and the
    // test goes on to fail at its first command.
    EXPECT_EQ(made.status, 0) << made.err;
  }
  const std::string& envFile() const { return envFile_; }
  ProgramResult mvdb(std::vector<std::string> args, const std::string& input = std::string()) const {
    // --db has to come before the command name, so it goes to the front; args is taken by value
    // for that reason.
    args.insert(args.begin(), {"--db", envFile_});
    return runMvdb(args, input);
  }
  std::string out(const std::vector<std::string>& args) const {
    ProgramResult result = mvdb(args);
    // For commands that must succeed; the tests call mvdb() where they look at the status
    // themselves.
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }
  bool canLogIn(const std::string& user, const std::string& password) const {
    zdbSession* session = nullptr;
    // Tried through the client interface, the way a server logs in, so it tests the stored account
    // and not what mvdb says about it. A refused login leaves no session to end.
    if (zdbSesStart(&session, kConnection, user.c_str(), password.c_str(), envFile_.c_str()) != 0)
      return false;
    zdbSesEnd(session);
    return true;
  }

 private:
  std::string envFile_;
};

struct Direction {
  // Becomes the last part of the test's name, so it may hold only letters and digits.
  const char* name;
  zdb::Backend from;
  zdb::Backend to;
};

class MvdbCopyTest : public ::testing::TestWithParam<Direction> {
 protected:
  void SetUp() override {
    if (GetParam().from == zdb::Backend::Postgresql || GetParam().to == zdb::Backend::Postgresql) {
      // One server serves both ends and is started only when a direction needs it, so the SQLite
      // case runs without PostgreSQL.
      server_ = std::make_unique<zdbtest::PgServer>();
      if (!server_->unavailable().empty())
        GTEST_SKIP() << "PostgreSQL cannot run here: " << server_->unavailable();
    }
    from_ = std::make_unique<CopyEnd>(folder_.path(), "shop", GetParam().from, server_.get());
    // Two databases of one PostgreSQL server need names of their own.
    to_ = std::make_unique<CopyEnd>(folder_.path(), "target", GetParam().to, server_.get());
  }
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = folder_.file(name);
    // Binary, so that "\r\n" and the picture's bytes reach mvdb unchanged on every platform.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  ProgramResult copy(const std::vector<std::string>& extra = {}) {
    // Both ends are named by options of the command itself, so runMvdb is called directly and no
    // --db is added.
    std::vector<std::string> args = {"copy", "--from", from_->envFile(), "--to", to_->envFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runMvdb(args);
  }
  // What a database holds, as mvdb lists it.
  std::string contents(const CopyEnd& end) {
    // The lists do not show template bodies, so these are fetched one by one. The two names have
    // to exist in the database, or out() reports a failure.
    std::string all = end.out({"template", "list"}) + end.out({"object", "list"}) + end.out({"user", "list"});
    for (const char* name : {"menu", "inner"}) all += end.out({"template", "get", name});
    return all;
  }

  // Declared first and so destroyed last: the databases in it outlive the server and both ends.
  TempDir folder_;
  std::unique_ptr<zdbtest::PgServer> server_;
  std::unique_ptr<CopyEnd> from_;
  std::unique_ptr<CopyEnd> to_;
};

TEST_P(MvdbCopyTest, EverythingArrivesAndAccountsWaitForAPassword) {
  // One public and one private template, the first with a line end of two characters, which a text
  // conversion on the way would change.
  ASSERT_EQ(
      from_->mvdb({"template", "put", "menu", file("menu.html", "<h1>{{wit_username}}</h1>\r\n"), "--public"})
          .status,
      0);
  ASSERT_EQ(from_->mvdb({"template", "put", "inner", file("inner.html", "only for {{self.name}}")}).status,
            0);
  // The C++ literal holds a real tab, the character that also separates the fields in mvdb's
  // lists.
  ASSERT_EQ(from_->mvdb({"object", "add", "Shop::Product", "p1", "name=Chair", "note=tab\there"}).status, 0);
  // Several pieces of every size the stores keep, and a last piece that is short.
  std::string bytes;
  // 131 is odd, so the bytes run through all 256 values, zero and line ends included.
  for (int i = 0; i < 200003; i++) bytes += static_cast<char>((i * 131) % 256);
  ASSERT_EQ(
      from_->mvdb({"media", "add", "Shop::Picture", "ph1", file("photo.jpg", bytes), "title=Photo"}).status,
      0);
  ASSERT_EQ(from_->mvdb({"media", "public", "Shop::Picture::ph1"}).status, 0);
  ASSERT_EQ(from_->mvdb({"user", "add", "alice"}, "wonder land\n").status, 0);
  ASSERT_EQ(from_->mvdb({"user", "add", "bob"}, "builder\n").status, 0);
  // Only PostgreSQL keeps rights in this test, so only there is one granted.
  if (GetParam().from == zdb::Backend::Postgresql) {
    ASSERT_EQ(from_->mvdb({"user", "grant", "alice", "read"}).status, 0);
  }

  ProgramResult copied = copy();
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_TRUE(contains(copied.out,
                       "Copied 2 templates, 2 objects (1 with multimedia data, 200003 bytes) and 2 "
                       "accounts"))
      << copied.out;
  EXPECT_TRUE(contains(copied.out, "cannot log in until one is set")) << copied.out;
  EXPECT_TRUE(contains(copied.out, "\nalice\nbob\n")) << copied.out;
  EXPECT_TRUE(contains(copied.err, "mvdb: copied objects 2 of 2")) << copied.err;

  // Compares lists and template bodies; the multimedia bytes are not part of them and are checked
  // separately below.
  EXPECT_EQ(contents(*to_), contents(*from_));
  EXPECT_TRUE(contains(to_->out({"object", "list"}), "content_length=200003\tpublic\t")) << contents(*to_);
  ProgramResult media = to_->mvdb({"media", "get", "Shop::Picture::ph1"});
  ASSERT_EQ(media.status, 0) << media.err;
  EXPECT_TRUE(media.out == bytes) << media.out.size();
  // A right is reported as left out only from PostgreSQL to SQLite; the opposite direction says
  // that the source has none to give, and SQLite to SQLite mentions neither.
  const bool rightsLeftBehind =
      GetParam().from == zdb::Backend::Postgresql && GetParam().to == zdb::Backend::Sqlite;
  EXPECT_EQ(contains(copied.out, "Left out the right alice read"), rightsLeftBehind) << copied.out;
  const bool rightsToGive =
      GetParam().from == zdb::Backend::Sqlite && GetParam().to == zdb::Backend::Postgresql;
  EXPECT_EQ(contains(copied.out, "The source keeps no rights"), rightsToGive) << copied.out;

  // Nobody logs in as a copied account, not with its old password, until the administrator sets one.
  EXPECT_FALSE(to_->canLogIn("alice", "wonder land"));
  // An account without a password must not be open to an empty one.
  EXPECT_FALSE(to_->canLogIn("alice", ""));
  ASSERT_EQ(to_->mvdb({"user", "passwd", "alice"}, "new words\n").status, 0);
  EXPECT_TRUE(to_->canLogIn("alice", "new words"));
  // Setting alice's password opens her account alone; bob keeps waiting.
  EXPECT_FALSE(to_->canLogIn("bob", "builder"));
}

TEST_P(MvdbCopyTest, ATargetThatHoldsAnythingIsLeftAloneUnlessReplaced) {
  ASSERT_EQ(from_->mvdb({"object", "add", "Shop::Product", "p1", "name=Chair"}).status, 0);
  // Another id than the source's object, so a mixture of old and new would show in the list.
  ASSERT_EQ(to_->mvdb({"object", "add", "Shop::Product", "old", "name=Kept"}).status, 0);
  ASSERT_EQ(to_->mvdb({"user", "add", "carol"}, "carol's\n").status, 0);

  ProgramResult refused = copy();
  // 1 is a command that was understood but refused; wrong options give 2, as in the last test.
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(contains(refused.err, "holds templates, objects or accounts already; --replace replaces them."))
      << refused.err;
  // The refusal comes before anything is written: the object and carol's password are as they
  // were.
  EXPECT_EQ(to_->out({"object", "list"}), "Shop::Product::old\tname=Kept\n");
  EXPECT_TRUE(to_->canLogIn("carol", "carol's"));

  ProgramResult replaced = copy({"--replace"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  // The old object is gone, so --replace puts the source's content in place of the target's and
  // does not merge them.
  EXPECT_EQ(to_->out({"object", "list"}), "Shop::Product::p1\tname=Chair\n");
  // The source has no accounts, so carol is removed too.
  EXPECT_EQ(to_->out({"user", "list"}), "");
}

const Direction kDirections[] = {{"SqliteToPostgresql", zdb::Backend::Sqlite, zdb::Backend::Postgresql},
                                 {"PostgresqlToSqlite", zdb::Backend::Postgresql, zdb::Backend::Sqlite},
                                 {"SqliteToSqlite", zdb::Backend::Sqlite, zdb::Backend::Sqlite}};

// The function gives each case its direction's name in place of a number.
INSTANTIATE_TEST_SUITE_P(Directions, MvdbCopyTest, ::testing::ValuesIn(kDirections),
                         [](const ::testing::TestParamInfo<Direction>& info) { return info.param.name; });

TEST(MvdbCopyCommandLineTest, CopyTakesItsOwnOptionsAndNoOtherCommandDoes) {
  // None of these environment files is created: the options alone decide the result.
  const struct {
    std::vector<std::string> args;
    const char* fragment;
  } cases[] = {
      {{"copy", "--from", "a.dbenv"}, "usage: mvdb copy --from DBENVFILE --to DBENVFILE [--replace]"},
      {{"--db", "a.dbenv", "copy", "--from", "a.dbenv", "--to", "b.dbenv"}, "\"copy\" takes --from and --to"},
      {{"--db", "a.dbenv", "user", "list", "--replace"}, "--from, --to and --replace belong to \"copy\"."},
  };
  for (const auto& c : cases) {
    ProgramResult result = runMvdb(c.args);
    EXPECT_EQ(result.status, 2) << c.args[0];
    EXPECT_TRUE(contains(result.err, c.fragment)) << result.err;
  }
}

}  // namespace
