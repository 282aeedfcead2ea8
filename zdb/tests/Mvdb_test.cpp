// mvdb run as a real process, on both backends: making a database, accounts with passwords from standard
// input, templates, objects and media, help and command-line errors, several mvdb processes writing at once,
// a database made with mvdb serving a template and a media object through the client interface, and on
// PostgreSQL the rights of accounts, which the server itself enforces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "zdb/tests/TestDatabase.h"

namespace {

// The mvdb program of this build.
std::string mvdbPath() { return MVDB_PATH; }

// Runs command with input in this process's environment; mvdb may take its time in the sanitizers' build.
ProgramResult runProcess(const std::vector<std::string>& command, const std::string& input = std::string()) {
  ProgramRun run;
  run.command = command;
  run.input = input;
  run.patience = std::chrono::minutes(2);
  return runProgram(run);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs each test body against one backend, in a folder of its own. mvdb and the client interface
// reach the database through the same envFile_, so a test can write with the one and check with
// the other.
class MvdbTest : public ::testing::TestWithParam<zdb::Backend> {
 protected:
  // On PostgreSQL the environment file must be there before create: it says which server.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/zdbm-XXXXXX";
    folder_ = mkdtemp(pattern);
    envFile_ = folder_ + "/shop.dbenv";
    if (onPostgresql()) {
      // The constructor also puts PGUSER and PGPASSWORD into this process's environment, which is
      // how the mvdb processes started later log in as the administrator.
      server_ = std::make_unique<zdbtest::PgServer>();
      // Skipping in SetUp keeps the test body from running, but TearDown still runs and removes
      // the folder.
      if (!server_->unavailable().empty())
        GTEST_SKIP() << "PostgreSQL cannot run here: " << server_->unavailable();
      // Only PostgreSQL gets its file here. On SQLite, create writes the file itself and refuses
      // if it is there already.
      write("shop.dbenv", "backend = postgresql\nconninfo = " + server_->conninfo("shop") + "\n");
    }
  }
  bool onPostgresql() const { return GetParam() == zdb::Backend::Postgresql; }
  // The server keeps its data in another folder and may still be running here; it stops when the
  // fixture object is destroyed.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Takes args by value because the program and the --db option are put in front of them. Tests of
  // the command line itself call runProcess instead, since they need other beginnings.
  ProgramResult mvdb(std::vector<std::string> args, const std::string& input = std::string()) {
    args.insert(args.begin(), {mvdbPath(), "--db", envFile_});
    return runProcess(args, input);
  }
  // Binary mode keeps line ends and picture bytes as given. The temporary stream is closed at the
  // end of its statement, so the file is complete before its path is handed to mvdb.
  std::string write(const std::string& name, const std::string& content) {
    std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A failed ASSERT leaves only this helper. The calling test goes on, and its later commands then
  // fail too.
  void create() {
    ProgramResult r = mvdb({"create"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Asks the client interface, not mvdb, whether the account works. Each non-zero status counts as
  // a refusal, so a false does not tell a wrong password from another failure.
  bool canLogIn(const std::string& user, const std::string& password) {
    zdbSession* s = nullptr;
    if (zdbSesStart(&s, "shop::Zandrel/Zandrel", user.c_str(), password.c_str(), envFile_.c_str()) != 0)
      return false;
    zdbSesEnd(s);
    return true;
  }

  // Stays null on SQLite, so it may be used only where onPostgresql() holds.
  std::unique_ptr<zdbtest::PgServer> server_;
  std::string folder_;
  std::string envFile_;
};

TEST_P(MvdbTest, CreateWritesTheEnvironmentFileAndNeverOverwrites) {
  ProgramResult r = mvdb({"create"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The branches differ because on PostgreSQL the environment file is an input, written by SetUp.
  // There a second create must notice the database itself; on SQLite it must notice what the first
  // one wrote.
  if (onPostgresql()) {
    EXPECT_TRUE(contains(r.out, "Created the database shop on 127.0.0.1:" + std::to_string(server_->port())))
        << r.out;
    r = mvdb({"create"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "holds a Morvane database already")) << r.err;
    return;
  }
  EXPECT_TRUE(contains(r.out, "Wrote the database environment file " + envFile_));
  std::ifstream env(envFile_);
  // The extra parentheses around the first iterator make this a variable; without them the line
  // would declare a function.
  std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
  // The path is written relative, and the stat below finds the file beside the environment file.
  EXPECT_TRUE(contains(text, "backend = sqlite\npath = shop.db\n"));
  struct stat info;
  ASSERT_EQ(stat((folder_ + "/shop.db").c_str(), &info), 0);
  // The mask keeps the permission bits of other users: mode 0640 gives 0 and passes, 0644 gives 4
  // and fails.
  EXPECT_EQ(info.st_mode & 0007, 0u);

  r = mvdb({"create"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "already exists")) << r.err;
}

TEST_P(MvdbTest, AccountsTakeTheirPasswordFromStandardInput) {
  create();
  // The line end closes the password and is no part of it, while the space inside is. The two
  // logins below show both: the full line is accepted, its first word alone is not.
  ProgramResult r = mvdb({"user", "add", "bob"}, "s3cret pass\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(canLogIn("bob", "s3cret pass"));
  EXPECT_FALSE(canLogIn("bob", "s3cret"));

  // An existing account is refused before any password is read.
  r = mvdb({"user", "add", "bob"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "The user bob already exists.")) << r.err;
  // Empty input and an empty line are different cases with different messages: here nothing can be
  // read at all, while the next call reads a line that holds no password.
  r = mvdb({"user", "add", "carol"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "No password on standard input.")) << r.err;
  r = mvdb({"user", "add", "carol"}, "\n");
  EXPECT_TRUE(contains(r.err, "The password must not be empty.")) << r.err;
  // A password on the command line is no password: the line is refused before anything is read.
  r = mvdb({"user", "add", "carol", "secret"});
  // Status 2 stands for a malformed command line, status 1 for a well-formed command that was
  // refused or failed.
  EXPECT_EQ(r.status, 2);
  // Succeeds only if none of the refused attempts above left an account carol behind. The carriage
  // return is dropped together with the newline, so the password is just "pw".
  ASSERT_EQ(mvdb({"user", "add", "carol"}, "pw\r\n").status, 0);
  EXPECT_TRUE(canLogIn("carol", "pw"));

  // A new password replaces the old one, so both are tried: the old must stop working and the new
  // must work.
  ASSERT_EQ(mvdb({"user", "passwd", "bob"}, "new one\n").status, 0);
  EXPECT_FALSE(canLogIn("bob", "s3cret pass"));
  EXPECT_TRUE(canLogIn("bob", "new one"));
  EXPECT_EQ(mvdb({"user", "list"}).out, "bob\ncarol\n");
  ASSERT_EQ(mvdb({"user", "remove", "bob"}).status, 0);
  EXPECT_FALSE(canLogIn("bob", "new one"));
  r = mvdb({"user", "remove", "bob"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "There is no user bob.")) << r.err;
  r = mvdb({"user", "add", "two words"}, "pw\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "is no user id")) << r.err;
}

TEST_P(MvdbTest, TemplatesArePutAsTheyAreAndBrokenOnesAreRefusedWithTheirPosition) {
  create();
  // Mixes both kinds of line end, so that a put or get that changed either of them would show in
  // the comparison below.
  std::string text = "<h1>{{wit_username}}</h1>\r\n{{#Shop::Product}}{{name}}{{/Shop::Product}}\n";
  ASSERT_EQ(mvdb({"template", "put", "tm/menu", write("menu.tpl", text), "--public"}).status, 0);
  // A file name of "-" takes the template from standard input. Without --public the template is
  // private, as the listing shows.
  ASSERT_EQ(mvdb({"template", "put", "secret", "-"}, "only {{wit_username}}").status, 0);
  EXPECT_EQ(mvdb({"template", "get", "tm/menu"}).out, text);
  // The order is by name, not by time: secret was put after tm/menu and still comes first.
  EXPECT_EQ(mvdb({"template", "list"}).out, "secret\tprivate\ntm/menu\tpublic\n");

  ProgramResult r = mvdb({"template", "put", "tm/menu", write("bad.tpl", "fine\n  {{#open}} never closed")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(
      r.err, "The template tm/menu does not compile: Unclosed section \"open\" at 7 (line 2, column 3)"))
      << r.err;
  // A refused put must leave the stored template untouched, so the earlier text is expected and
  // not an empty or broken one.
  EXPECT_EQ(mvdb({"template", "get", "tm/menu"}).out, text);

  ASSERT_EQ(mvdb({"template", "remove", "secret"}).status, 0);
  r = mvdb({"template", "get", "secret"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "There is no template secret.")) << r.err;
  EXPECT_EQ(mvdb({"template", "put", "x", folder_ + "/none.tpl"}).status, 1);
}

TEST_P(MvdbTest, ObjectsAndMediaGoInAndComeOutUnchanged) {
  create();
  // The note holds a real tab. The listing separates its fields with tabs, so it has to print this
  // one as a backslash and a t. An empty value is allowed and differs from a missing one.
  ASSERT_EQ(mvdb({"object", "add", "Shop::Product", "p1", "name=Chair", "note=tab\there", "empty="}).status,
            0);
  std::string bytes;
  // 131 is odd, so each run of 256 bytes holds all 256 values, among them zero bytes and line
  // ends. The largest product, 299999 * 131 = 39299869, fits an int.
  for (int i = 0; i < 300000; i++) bytes += static_cast<char>((i * 131) % 256);
  // The ending is in capitals on purpose of the check below: ph1 must still come out as
  // image/jpeg.
  std::string picture = write("photo.JPG", bytes);
  ASSERT_EQ(mvdb({"media", "add", "Shop::Picture", "ph1", picture, "title=Photo"}).status, 0);
  // The same file with --type: the given type wins over the one its ending would give, and
  // parameters after the semicolon are kept.
  ASSERT_EQ(mvdb({"media", "add", "Shop::Picture", "ph2", picture, "--type", "image/x-raw; v=1"}).status, 0);
  // A name without an ending gives application/octet-stream.
  ASSERT_EQ(mvdb({"media", "add", "Shop::Doc", "d1", write("notes", "x"), "--public"}).status, 0);

  ProgramResult got = mvdb({"media", "get", "Shop::Picture::ph1"});
  ASSERT_EQ(got.status, 0) << got.err;
  // Compared inside EXPECT_TRUE, so a mismatch does not print 300000 binary bytes twice.
  EXPECT_TRUE(got.out == bytes);
  // Objects come sorted by object id and attributes by name, whatever the order they were added
  // in: Shop::Doc::d1 went in last but stands first, and "empty" comes before "name".
  EXPECT_EQ(mvdb({"object", "list"}).out,
            "Shop::Doc::d1\tcontent_type=application/octet-stream\tcontent_length=1\tpublic\n"
            "Shop::Picture::ph1\tcontent_type=image/jpeg\tcontent_length=300000\tprivate\ttitle=Photo\n"
            "Shop::Picture::ph2\tcontent_type=image/x-raw; v=1\tcontent_length=300000\tprivate\n"
            "Shop::Product::p1\tempty=\tname=Chair\tnote=tab\\there\n");
  // Objects stored before are opened to public sessions and closed again.
  ASSERT_EQ(mvdb({"media", "public", "Shop::Picture::ph2"}).status, 0);
  ASSERT_EQ(mvdb({"media", "private", "Shop::Doc::d1"}).status, 0);
  // A class name narrows the listing to that class. ph1 stays private, so opening ph2 touched that
  // one object only.
  EXPECT_EQ(mvdb({"object", "list", "Shop::Picture"}).out,
            "Shop::Picture::ph1\tcontent_type=image/jpeg\tcontent_length=300000\tprivate\ttitle=Photo\n"
            "Shop::Picture::ph2\tcontent_type=image/x-raw; v=1\tcontent_length=300000\tpublic\n");
  EXPECT_TRUE(contains(mvdb({"object", "list", "Shop::Doc"}).out, "\tprivate\n"));
  EXPECT_EQ(mvdb({"object", "list", "Shop::Product"}).out,
            "Shop::Product::p1\tempty=\tname=Chair\tnote=tab\\there\n");

  // Well-formed command lines that are refused for what they name or hold, hence status 1 below.
  // An object without media and an object that does not exist get the same message from the media
  // actions.
  struct Refusal {
    std::vector<std::string> args;
    const char* fragment;
  } refusals[] = {
      {{"object", "add", "Product", "p2"}, "is no class name"},
      {{"object", "add", "Shop::Product", "p-2"}, "is no object id"},
      {{"object", "add", "Shop::Product", "p1"}, "The object Shop::Product::p1 already exists."},
      {{"object", "add", "Shop::Product", "p3", "oid=x"}, "is no attribute name"},
      {{"object", "add", "Shop::Product", "p3", "a=1", "a=2"}, "The attribute a is given twice."},
      {{"object", "add", "Shop::Product", "p3", "novalue"}, "is no ATTRIBUTE=VALUE pair"},
      {{"media", "add", "Shop::Picture", "ph3", picture, "--type", "jpeg"}, "is no content type"},
      {{"media", "add", "Shop::Picture", "ph3", folder_}, "is not a regular file"},
      {{"media", "get", "Shop::Product::p1"}, "holds no multimedia data"},
      {{"media", "public", "Shop::Product::p1"}, "holds no multimedia data"},
      {{"media", "private", "Shop::Product::p9"}, "holds no multimedia data"},
      {{"object", "remove", "Shop::Product::p9"}, "There is no object Shop::Product::p9."},
  };
  for (const Refusal& r : refusals) {
    ProgramResult result = mvdb(r.args);
    EXPECT_EQ(result.status, 1) << r.args[0] << " " << r.args[1];
    EXPECT_TRUE(contains(result.err, r.fragment)) << result.err;
  }

  // Removing an object takes its media with it: a get of the same object id must fail afterwards.
  ASSERT_EQ(mvdb({"object", "remove", "Shop::Picture::ph1"}).status, 0);
  EXPECT_EQ(mvdb({"media", "get", "Shop::Picture::ph1"}).status, 1);
}

TEST_P(MvdbTest, HelpAndCommandLineErrors) {
  // Help is asked for without --db, so it has to be answered before the missing option is
  // complained about.
  ProgramResult r = runProcess({mvdbPath(), "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* line :
       {"create", "user add USERID", "template put NAME FILE [--public]", "object list [CLASS]",
        "media add CLASS ID FILE [--type CONTENT-TYPE]", "media get OID"}) {
    EXPECT_TRUE(contains(r.out, line)) << line;
  }
  r = runProcess({mvdbPath(), "template", "put", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Usage: mvdb --db DBENVFILE template put NAME FILE [--public]"));
  r = runProcess({mvdbPath(), "user", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "user passwd USERID"));

  // Each line must be refused with status 2. This test never makes x.env, and the expected
  // messages are about the command line, so the line has to be checked before the environment file
  // is opened.
  struct Case {
    std::vector<std::string> args;
    const char* fragment;
  } cases[] = {
      {{}, "no command given."},
      {{"--db", "x.env", "drop"}, "unknown command \"drop\"."},
      {{"--db", "x.env", "user"}, "\"user\" needs an action."},
      {{"--db", "x.env", "user", "kill", "bob"}, "\"user\" has no action \"kill\"."},
      {{"user", "list"}, "--db DBENVFILE is missing."},
      {{"--db"}, "--db needs a value."},
      {{"--db", "x.env", "--verbose", "create"}, "unknown option --verbose."},
      {{"--db", "x.env", "template", "get"}, "usage: mvdb --db DBENVFILE template get NAME"},
      {{"--db", "x.env", "object", "list", "--public"},
       "--public belongs to \"template put\" and \"media add\"."},
      {{"--db", "x.env", "object", "list", "--type", "text/plain"}, "--type belongs to \"media add\"."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), mvdbPath());
    ProgramResult result = runProcess(args);
    EXPECT_EQ(result.status, 2) << c.fragment;
    EXPECT_TRUE(contains(result.err, std::string("mvdb: ") + c.fragment)) << result.err;
  }
  // The counterpart to the cases above: the line is correct and only the file is missing, which
  // gives status 1.
  r = runProcess({mvdbPath(), "--db", folder_ + "/absent.dbenv", "user", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Cannot read the database environment file")) << r.err;
}

TEST_P(MvdbTest, SeveralMvdbProcessesWritingAtOnceAllSucceed) {
  create();
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; i++) {
    std::string id = "p" + std::to_string(i);
    // All children are forked before the first is waited for, so that their mvdb processes can
    // overlap and compete for the database.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ProgramResult r =
          runProcess({mvdbPath(), "--db", envFile_, "object", "add", "Shop::Product", id, "name=" + id});
      // _exit ends the child here. Were it to return from the test, it would run TearDown and
      // delete the folder its siblings and parent still use. The parent learns the outcome from
      // the status alone.
      _exit(r.status == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first; a child
    // killed by a signal counts as failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string listed = mvdb({"object", "list", "Shop::Product"}).out;
  for (int i = 0; i < kProcesses; i++) {
    // The exit statuses show that each writer believed it succeeded; the listing shows that no
    // object was lost. The tab ends the id, so p1 would not be found inside a longer id such as
    // p10.
    EXPECT_TRUE(contains(listed, "Shop::Product::p" + std::to_string(i) + "\t")) << listed;
  }
}

TEST_P(MvdbTest, ADatabaseMadeWithMvdbServesTemplatesAndMedia) {
  create();
  ASSERT_EQ(mvdb({"user", "add", "web"}, "pw\n").status, 0);
  if (onPostgresql()) {
    // A new PostgreSQL account can log in but read nothing, so web needs this right. On SQLite the
    // grant command is refused, hence the condition.
    ASSERT_EQ(mvdb({"user", "grant", "web", "read"}).status, 0);
  }
  ASSERT_EQ(mvdb({"object", "add", "Shop::Product", "p1", "name=Chair"}).status, 0);
  ASSERT_EQ(mvdb({"media", "add", "Shop::Picture", "logo", write("logo.gif", "GIF89a-bytes")}).status, 0);
  ASSERT_EQ(
      mvdb({"template", "put", "list", "-", "--public"},
           "{{#Shop::Product}}<a href=\"/cgi-bin/zdb-get.exe?WIT_template=item&WIT_oid={{oid}}\">{{name}}</a>"
           "{{/Shop::Product}}")
          .status,
      0);

  // From here on the database is used as a client would use it, logged in as web and not as the
  // administrator.
  zdbSession* s = nullptr;
  ASSERT_EQ(zdbSesStart(&s, "shop::Zandrel/Zandrel", "web", "pw", envFile_.c_str()), 0)
      << zdbtest::errorText(nullptr);
  // The variable declared here stays in the session after the call, and scanAll reads it by name
  // below.
  ASSERT_EQ(zdbtest::exec(s,
                          "List<String> MV_templateData;MV_templateData = "
                          "Morvane::HTML_Template.getTemplate(\"list\").writeAsStringList();"),
            0);
  // The first string is the word "normal"; the page itself follows. {{oid}} has become the full
  // object id, which a link can hand back in WIT_oid.
  EXPECT_EQ(zdbtest::scanAll(s, "MV_templateData"),
            (std::vector<std::string>{
                "normal",
                "<a href=\"/cgi-bin/zdb-get.exe?WIT_template=item&WIT_oid=Shop::Product::p1\">"
                "Chair</a>"}));
  // convertToOid turns the text into a reference, and the cast gives it the class of the variable
  // from which the media is then read.
  ASSERT_EQ(zdbtest::exec(s,
                          "Shop::Picture MV_mediaData; MV_mediaData = (Shop::Picture)"
                          "Morvane::HTML_Template.convertToOid(\"Shop::Picture::logo\");"),
            0);
  EXPECT_EQ(zdbtest::readMedia(s, "MV_mediaData").bytes, "GIF89a-bytes");
  EXPECT_EQ(zdbSesEnd(s), 0);
}

TEST_P(MvdbTest, RightsAreTheServersOwnAndGivenPerAccount) {
  create();
  // SQLite has no rights to give, so a grant is refused before the account matters: bob was never
  // added here. The rest of the test needs PostgreSQL.
  if (!onPostgresql()) {
    ProgramResult r = mvdb({"user", "grant", "bob", "read"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "keeps no rights")) << r.err;
    return;
  }
  ASSERT_EQ(mvdb({"user", "add", "bob"}, "pw\n").status, 0);
  ASSERT_EQ(mvdb({"object", "add", "Shop::Product", "p1", "name=Chair"}).status, 0);
  ASSERT_EQ(mvdb({"template", "put", "t", "-"}, "{{#Shop::Product}}{{name}}{{/Shop::Product}}").status, 0);
  const std::string render =
      "List<String> l; l = Morvane::HTML_Template.getTemplate(\"t\").writeAsStringList();";
  // Looks the object up and then assigns to it, so the script depends on reading as well as on
  // writing.
  const std::string change =
      "Shop::Product p; p = (Shop::Product)Morvane::HTML_Template.convertToOid(\"Shop::Product::p1\");"
      "p.name = \"Stool\";";
  // What bob may do, asked of the server: render a template, change an object.
  auto attempt = [&](const std::string& text) {
    zdbSession* s = nullptr;
    // The prefix keeps a failed login apart from a refused statement, so the expected messages
    // below also prove that bob could log in.
    if (zdbSesStart(&s, "shop::Zandrel/Zandrel", "bob", "pw", envFile_.c_str()) != 0)
      return "login: " + zdbtest::errorText(nullptr);
    // The error text is taken while the session is still open, since it is asked of that session.
    std::string result = zdbtest::exec(s, text) == 0 ? "ok" : zdbtest::errorText(s);
    zdbSesEnd(s);
    return result;
  };
  // An account without rights is still listed, with nothing after its name.
  EXPECT_EQ(mvdb({"user", "rights"}).out, "bob\n");
  EXPECT_EQ(attempt(render),
            "The database refuses this to the account: permission denied for table templates.");

  ASSERT_EQ(mvdb({"user", "grant", "bob", "read"}).status, 0);
  EXPECT_EQ(attempt(render), "ok");
  // Reading alone must not allow a change; the refusal names the table that holds the attribute
  // values.
  EXPECT_EQ(attempt(change),
            "The database refuses this to the account: permission denied for table attributes.");
  ASSERT_EQ(mvdb({"user", "grant", "bob", "write"}).status, 0);
  // A grant adds to the rights already held: write does not replace read.
  EXPECT_EQ(mvdb({"user", "rights"}).out, "bob\tread\twrite\n");
  EXPECT_EQ(attempt(change), "ok");
  // Read back by a separate mvdb process, so the change outlived bob's session.
  EXPECT_EQ(mvdb({"object", "list"}).out, "Shop::Product::p1\tname=Stool\n");
  // The rights are taken away one at a time, and the listing shows that removing read leaves write
  // in place.
  ASSERT_EQ(mvdb({"user", "revoke", "bob", "read"}).status, 0);
  EXPECT_EQ(mvdb({"user", "rights"}).out, "bob\twrite\n");
  ASSERT_EQ(mvdb({"user", "revoke", "bob", "write"}).status, 0);
  // Only the refusal is checked here, not its wording.
  EXPECT_NE(attempt(render), "ok");

  struct Refusal {
    std::vector<std::string> args;
    const char* fragment;
  } refusals[] = {
      {{"user", "grant", "bob", "admin"}, "\"admin\" is no right; the rights are read, write."},
      {{"user", "grant", "nobody", "read"}, "There is no user nobody."},
      // Roles of the server that are no accounts of this database are out of mvdb's reach.
      {{"user", "remove", "postgres"}, "There is no user postgres."},
  };
  for (const Refusal& r : refusals) {
    ProgramResult result = mvdb(r.args);
    EXPECT_EQ(result.status, 1) << r.args[1];
    EXPECT_TRUE(contains(result.err, r.fragment)) << result.err;
  }
  // The administrator's password reaches mvdb through libpq's environment, never its command line.
  ProgramResult refused;
  {
    // PgServer set this variable when it started. The block limits the change to one command, and
    // the result is declared outside so that it can be checked afterwards.
    ScopedEnv noPassword("PGPASSWORD", nullptr);
    refused = mvdb({"user", "list"});
  }
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(contains(refused.err, "Cannot connect to the database")) << refused.err;
}

// Tests written with TEST_P run only once they are instantiated with parameters; this gives them
// the backends.
ZDB_ON_BOTH_BACKENDS(MvdbTest);

}  // namespace
