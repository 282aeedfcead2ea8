// Helpers of the tests of the request processing.
#include "connd/tests/ProcessingTestSupport.h"

#include <sqlite3.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "lib/System.h"

const char kUser[] = "alice";
// Holds a blank, so the login line reads "USER alice looking glass" and works only if all the text
// after the user name is taken as the password.
const char kPassword[] = "looking glass";
const char kPublicUser[] = "web";
const char kPublicPassword[] = "webpw";
const char kServerUrl[] = "http://www.example.com";
const char kClientName[] = "pc42";

// The "<date>" stands for a value that changes from run to run, so an answer has to go through
// maskDate before it is compared with this.
const char kPageHeader[] =
    "Content-type: text/html\r\n"
    "Cache-control: no-cache\r\nPragma: no-cache\r\nAge: 0\r\nExpires: Thu, 01 Dec 1994 16:00:00 GMT\r\n"
    "Last-Modified: <date>\r\n";

namespace {

// Makes the stored text of a template one that does not compile, as a database written by an older
// program may hold: mvdb itself refuses such a text.
void breakTemplate(const std::string& dbFile, const char* name) {
  sqlite3* db = nullptr;
  if (sqlite3_open(dbFile.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the database");
  sqlite3_stmt* statement = nullptr;
  // The result is not looked at here: if preparing fails, the statement stays null, sqlite3_step
  // on it does not return SQLITE_DONE, and the check at the end throws.
  sqlite3_prepare_v2(db, "UPDATE templates SET body = '{{#open}}never closed' WHERE name = ?", -1, &statement,
                     nullptr);
  sqlite3_bind_text(statement, 1, name, -1, SQLITE_TRANSIENT);
  // Kept so that the statement and the database are released before an exception can leave the
  // function. An UPDATE that matches no row also ends with SQLITE_DONE, so the template must
  // already be stored.
  const int result = sqlite3_step(statement);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (result != SQLITE_DONE) throw std::runtime_error("cannot change the template");
}

}  // namespace

std::string urlEncode(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  // The unsigned type matters: a byte above 127 could be negative as a plain char, which isalnum
  // does not accept and which would give a wrong index into the digits.
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      encoded += static_cast<char>(c);
    } else {
      // Everything but letters and digits is escaped, also characters that could stay as they are.
      // A slash is 0x2F: the upper half gives 2 and the lower half F, so it becomes "%2F".
      encoded += '%';
      encoded += kDigits[c >> 4];
      encoded += kDigits[c & 0x0f];
    }
  }
  return encoded;
}

ShopDatabase::ShopDatabase(const TestInstallation& installation) : folder_(installation.location() + "db") {
  std::filesystem::create_directories(folder_);
  envFile_ = folder_ + "/shop.dbenv";
  dbFile_ = folder_ + "/shop.db";
  // The path is relative, and dbFile_ expects the database in the same folder as this environment
  // file.
  writeWholeFile(envFile_, "backend = sqlite\npath = shop.db\n");
  picture_.resize(kPictureBytes);
  // Inside a block of 256 bytes no value repeats, and each block is shifted by one against the
  // block before: byte 0 is 0 and byte 256 is 1792 + 1, which leaves 1. Bytes read from a wrong
  // offset therefore show up, even when it is off by exactly 256.
  for (int i = 0; i < kPictureBytes; ++i) picture_[i] = static_cast<char>((i * 7 + i / 256) % 256);
  writeWholeFile(folder_ + "/chair.png", picture_);

  const std::vector<std::pair<std::string, std::string>> templates = {
      {"shop/list",
       "<p>{{wit_username}} asks for {{wit_q}}</p>{{#Shop::Product}}<li>{{name}}</li>{{/Shop::Product}}"},
      {"shop/item", "{{#self}}<h1>{{name}}</h1><p>{{price}} EUR</p>{{/self}}"},
      {"bye", "{{#abort}}logout,rollback,/goodbye.html{{/abort}}<p>not shown</p>"},
      {"keep", "{{#abort}}keep,end{{/abort}}<p>kept</p>"},
      {"go", "{{#abort}}keep,end,{{{wit_to}}}{{/abort}}<p>stay</p>"},
      {"complain", "{{#error}}the page is incomplete{{/error}}<p>partly</p>"},
      {"broken", "<p>fine for now</p>"},
      {"private/page", "<p>members only</p>"},
  };
  // The database has to be created before anything is added. The steps are chained with &&, so
  // after the first failure no further mvdb command runs and the constructor throws.
  bool ok = mvdb("create") == 0 &&
            mvdb(std::string("user add ") + kUser, std::string(kPassword) + "\n") == 0 &&
            mvdb(std::string("user add ") + kPublicUser, std::string(kPublicPassword) + "\n") == 0;
  for (const auto& [name, text] : templates) {
    const std::string file = folder_ + "/template.tpl";
    writeWholeFile(file, text);
    // One file is overwritten for each template in turn. All are stored as public except
    // "private/page".
    ok = ok && mvdb("template put " + name + " " + file + (name == "private/page" ? "" : " --public")) == 0;
  }
  ok = ok && mvdb("object add Shop::Product p1 name=Chair price=49") == 0 &&
       mvdb("object add Shop::Product p2 name=Table price=120") == 0 &&
       mvdb("media add Shop::Picture chair " + folder_ + "/chair.png --type image/png") == 0;
  if (!ok) throw std::runtime_error("mvdb could not fill the test database");
  // Has to come last, because the row must exist before its text can be replaced.
  breakTemplate(dbFile_, "broken");
}

// The input reaches mvdb through a file, which is rewritten on each call, so an earlier password
// is not read again. The arguments pass through the shell unquoted and must not hold characters it
// would interpret.
int ShopDatabase::mvdb(const std::string& arguments, const std::string& input) const {
  const std::string inputFile = folder_ + "/input";
  writeWholeFile(inputFile, input);
  const std::string command = std::string(MORVANE_BUILD_DIR) + "/zdb/mvdb --db " + envFile_ + " " +
                              arguments + " < " + inputFile + " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  // Gives -1 when the command did not exit normally, so callers need only compare with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Settings shopSettings(const TestInstallation& installation, const ShopDatabase& db, const Settings& extra) {
  Settings settings = {{"homepage", "/index.html"},
                       {"dbname", "shop"},
                       {"dbenvfile", db.envFile()},
                       {"debugloglevel", "1"},
                       {"debuglog", debugLogPath(installation)},
                       {"acsloglevel", "2"},
                       {"acslog", accessLogPath(installation)},
                       {"errorloglevel", "1"},
                       {"errorlog", errorLogPath(installation)}};
  // An extra setting replaces the default of the same name instead of standing beside it, and if
  // extra repeats a name the last value wins.
  for (const auto& [name, value] : extra) {
    std::erase_if(settings, [&name](const auto& setting) { return setting.first == name; });
    settings.emplace_back(name, value);
  }
  return settings;
}

std::string debugLogPath(const TestInstallation& installation) {
  return installation.location() + "log/debug.log";
}
std::string accessLogPath(const TestInstallation& installation) {
  return installation.location() + "log/access.log";
}
std::string errorLogPath(const TestInstallation& installation) {
  return installation.location() + "log/error.log";
}

std::string host() { return TestInstallation::computerName(); }

std::string sessionCookieLine(const std::string& value) {
  return "Set-Cookie: MV_SES_ID_" + host() + "=" + value + "; path=/\r\n";
}

// The empty value with Max-Age=0 makes a browser drop the cookie at once.
std::string expiredKeyLine() { return "Set-Cookie: MV_SES_KEY_" + host() + "=; path=/; Max-Age=0\r\n"; }

// Plays the front end through a whole login. Each reply is read before the next line is sent but
// not checked, so a failed login shows only in firstPage_. An empty environment sends LGIN without
// a name, and an empty serverUrl leaves that variable out.
LoggedInSession::LoggedInSession(const std::string& environment, const std::string& user,
                                 const std::string& password, const std::string& serverUrl)
    : process_(std::make_unique<ConndProcess>()) {
  process_->readReply();
  process_->send(environment.empty() ? "LGIN\r\n" : "LGIN " + environment + "\r\n");
  process_->readReply();
  process_->send("USER " + user + " " + password + "\r\n");
  process_->readReply();
  if (!serverUrl.empty()) {
    // As a value block, which is URL-decoded: a test can give a value holding any byte.
    process_->send("SVAR serverUrl\r\n");
    process_->readReply();
    process_->send(urlEncode(serverUrl) + "\r\n#\r\n");
    process_->readReply();
  }
  process_->send(std::string("SVAR clientName ") + kClientName + "\r\n");
  process_->readReply();
  process_->send("DONE\r\n");
  firstPage_ = process_->readToEnd();
  std::smatch match;
  static const std::regex keyCookie("Set-Cookie: MV_SES_KEY_[^=]*=([0-9a-f]{32}); path=/; HttpOnly\r\n");
  // When the first page sets no such cookie, key_ stays empty and sessLine sends the pid alone.
  if (std::regex_search(firstPage_, match, keyCookie)) key_ = match[1];
}

std::string LoggedInSession::sessLine() const {
  return "SESS " + std::to_string(pid()) + (key_.empty() ? "" : " " + key_) + "\r\n";
}

// Opens a new connection for each request. The replies before DONE are read and dropped, so the
// result is only what follows it. The command is given without its line end, but each entry of
// lines brings its own and must cause exactly one reply; a value with its "#" line is therefore
// one entry.
std::string LoggedInSession::request(const std::string& command, const std::vector<std::string>& lines) {
  PipeClient client(pipeNameOf(pid()));
  client.readReply();
  client.send(sessLine());
  client.readReply();
  client.send(command + "\r\n");
  client.readReply();
  for (const std::string& line : lines) {
    client.send(line);
    client.readReply();
  }
  client.send("DONE\r\n");
  return client.readToEnd();
}

// The inner block closes the connection before the wait for the server process, whose exit code is
// returned.
int LoggedInSession::exit() {
  {
    PipeClient client(pipeNameOf(pid()));
    client.readReply();
    client.send(sessLine());
    client.readReply();
    client.send("EXIT\r\n");
    client.readToEnd();
  }
  return process_->wait();
}

DebugLogMark::DebugLogMark(const TestInstallation& installation)
    : path_(debugLogPath(installation)), offset_(readWholeFile(path_).size()) {}

std::string DebugLogMark::text() const {
  std::string all = readWholeFile(path_);
  // A log that is now shorter than at the mark gives an empty text, where substr would throw.
  return offset_ <= all.size() ? all.substr(offset_) : std::string();
}

std::vector<std::string> DebugLogMark::statements() const {
  std::vector<std::string> found;
  std::istringstream lines(text());
  std::string line;
  while (std::getline(lines, line)) {
    // The prefix has 11 characters and the closing bracket is one more, hence the minimum of 12.
    // From "CAPI-ZST::[undefVar wit_username;]" this leaves "undefVar wit_username;".
    if (line.rfind("CAPI-ZST::[", 0) == 0 && line.size() >= 12 && line.back() == ']') {
      found.push_back(line.substr(11, line.size() - 12));
    }
  }
  return found;
}

std::vector<std::string> logLines(const std::string& path) {
  std::vector<std::string> found;
  std::istringstream lines(readWholeFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    // Cuts off everything up to the first "]: ", so "[123]: Logout:ok host=pc42" gives "Logout:ok
    // host=pc42". Lines without that mark, such as "start access log", are left out.
    std::size_t start = line.find("]: ");
    if (start != std::string::npos) found.push_back(line.substr(start + 3));
  }
  return found;
}
