// The mvdb commands over the store.
#include "zdb/mvdb/Commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "zdb/Accounts.h"
#include "zdb/Database.h"
#include "zdb/DatabaseCopy.h"
#include "zdb/DbEnvFile.h"
#include "zdb/Error.h"
#include "zdb/MediaStore.h"
#include "zdb/ObjectStore.h"
#include "zdb/TemplateStore.h"
#include "zdb/mvdb/ContentTypes.h"
#include "zdb/mvdb/PasswordInput.h"
#include "zdbclient.h"

namespace mvdb {
namespace {

using zdb::Error;

constexpr size_t kMaxTemplateSize = 16 * 1024 * 1024;

// Reads the environment file again at each call. Callers that write *openDatabase(a) inside a call
// rely on the temporary pointer living until that whole statement ends; a reference kept longer
// than that needs a pointer held in a variable, as userAdd does with db.
std::shared_ptr<zdb::Database> openDatabase(const Arguments& a) {
  return zdb::Database::open(zdb::readDbEnvFile(a.dbenvFile));
}

// Writes straight to the descriptor by pointer and length, so NUL bytes in multimedia data pass
// through unchanged. An empty text makes no system call at all.
void writeOut(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    // A signal that arrives before anything was written is no failure: the same bytes are tried
    // again. This test must come before the next one, which would throw.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw Error(ZDB_E_ARGUMENT,
                  std::string("Cannot write to standard output: ") + std::strerror(errno) + ".");
    // write may take fewer bytes than it was offered, for instance on a pipe: of 70000 bytes it
    // may accept 65536, and the next round then offers the remaining 4464.
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void writeOut(const std::string& text) { writeOut(text.data(), text.size()); }

// Tabs, line ends and backslashes written as escapes, so that each listed object is one line.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // The backslash has to be escaped as well. Otherwise a value holding a real backslash
      // followed by the letter t would be listed exactly like a value holding a tab, and a reader
      // could not turn the line back.
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Keeps the pairs in the order given and passes a repeated name on as a second pair. Only the form
// NAME=VALUE is checked here, not which characters the name has.
zdb::Attributes parseAttributes(const std::vector<std::string>& words) {
  zdb::Attributes attributes;
  for (const std::string& word : words) {
    // The first "=" separates, so a value may contain more of them: "size=a=b" gives the name
    // "size" and the value "a=b". "note=" is accepted with an empty value, while "=x" is refused
    // because its name is empty.
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw Error(ZDB_E_ARGUMENT, "\"" + word + "\" is no ATTRIBUTE=VALUE pair.");
    }
    attributes.emplace_back(word.substr(0, eq), word.substr(eq + 1));
  }
  return attributes;
}

// Returns the whole text in memory, or throws ZDB_E_ARGUMENT when the file cannot be opened or its
// contents cannot be a template.
std::string readTemplateFile(const std::string& file) {
  std::string text;
  // main treats a lone "-" as an ordinary word and not as an option, which is how it gets here as
  // an operand.
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error(ZDB_E_ARGUMENT, "Cannot read " + file + ": " + std::strerror(errno) + ".");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error(ZDB_E_ARGUMENT, "Cannot read " + file + ".");
  }
  // Checked after reading, because standard input has no size to ask for beforehand. A text of
  // exactly 16777216 bytes still passes; one byte more is refused.
  if (text.size() > kMaxTemplateSize)
    throw Error(ZDB_E_ARGUMENT, file + " is too large for a template (16 MiB at most).");
  if (text.find('\0') != std::string::npos) {
    throw Error(ZDB_E_ARGUMENT, file + " holds a NUL byte; a template is text.");
  }
  return text;
}

// create: writes a database environment file first when there is none.
void create(const Arguments& a) {
  struct stat info;
  // Only a missing file is written anew. When stat fails for another reason, such as a folder that
  // may not be searched, the block is skipped and readDbEnvFile below meets the problem.
  if (stat(a.dbenvFile.c_str(), &info) != 0 && errno == ENOENT) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    // "/srv/shop.dbenv" becomes "shop.dbenv" here and "shop" two lines further on.
    std::string base = a.dbenvFile.substr(a.dbenvFile.rfind('/') + 1);
    size_t dot = base.rfind('.');
    // A dot in first place does not start an extension: ".dbenv" stays whole instead of leaving an
    // empty base, and its database is then called ".dbenv.db".
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    // O_EXCL makes the open fail if another process has created the file since the stat above, so
    // its contents are not overwritten.
    int fd = ::open(a.dbenvFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw Error(ZDB_E_CONFIG, "Cannot create " + a.dbenvFile + ": " + std::strerror(errno) + ".");
    // The path is a bare file name, which is taken relative to the folder of the environment file;
    // the database therefore lands beside it whatever the current directory is.
    std::string text = "# The Morvane database " + base + ".\nbackend = sqlite\npath = " + base + ".db\n";
    // A short write counts as a failure here, unlike in writeOut, which goes on with the rest.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first so that it runs even when the write has failed; with the operands
    // swapped, a failed write would leave the descriptor open. An error that shows only at closing
    // also counts.
    ok = ::close(fd) == 0 && ok;
    if (!ok) throw Error(ZDB_E_CONFIG, "Cannot write " + a.dbenvFile + ".");
    writeOut("Wrote the database environment file " + a.dbenvFile + ".\n");
  }
  // A file written just now is read back like one that was there before, so both cases go on with
  // a configuration from the same parser.
  zdb::DbConfig config = zdb::readDbEnvFile(a.dbenvFile);
  zdb::Database::create(config);
  // Opening the new database gives its description and also shows that it can be opened; if that
  // throws, no success is reported.
  writeOut("Created the database " + zdb::Database::open(config)->describe() + ".\n");
}

void upgrade(const Arguments& a) {
  zdb::DbConfig config = zdb::readDbEnvFile(a.dbenvFile);
  // The result is the schema version found before the upgrade, or 0 when there was nothing to do;
  // the message below depends on that distinction.
  const int was = zdb::Database::upgrade(config);
  const std::string where = zdb::Database::open(config)->describe();
  writeOut(was == 0
               ? "The database " + where + " is up to date.\n"
               : "Upgraded the database " + where + " from schema version " + std::to_string(was) + ".\n");
}

// The account is checked before the password is asked for, so that nobody types a password in vain.
void userAdd(const Arguments& a) {
  auto db = openDatabase(a);
  if (db->hasAccount(a.operands[0]))
    throw Error(ZDB_E_NAME, "The user " + a.operands[0] + " already exists.");
  // The last argument of readPassword asks for confirmation: on a terminal the password must be
  // typed twice and match, while from a pipe its first line is taken.
  zdb::addUser(*db, a.operands[0], readPassword("Password for " + a.operands[0] + ": ", true));
}

void userPasswd(const Arguments& a) {
  auto db = openDatabase(a);
  // Checked before the prompt for the same reason as in userAdd, with the condition reversed: here
  // the account must exist.
  if (!db->hasAccount(a.operands[0])) throw Error(ZDB_E_NOT_FOUND, "There is no user " + a.operands[0] + ".");
  zdb::setPassword(*db, a.operands[0], readPassword("New password for " + a.operands[0] + ": ", true));
}

void userRemove(const Arguments& a) { zdb::removeUser(*openDatabase(a), a.operands[0]); }

void userList(const Arguments& a) {
  for (const std::string& user : openDatabase(a)->listAccounts()) writeOut(user + "\n");
}

void userGrant(const Arguments& a) { zdb::grantRight(*openDatabase(a), a.operands[0], a.operands[1]); }

void userRevoke(const Arguments& a) { zdb::revokeRight(*openDatabase(a), a.operands[0], a.operands[1]); }

void userRights(const Arguments& a) {
  for (const auto& [user, rights] : openDatabase(a)->listRights()) {
    // A user with an empty list of rights still gets a line, holding the user id alone without a
    // tab after it.
    std::string line = user;
    for (const std::string& right : rights) line += "\t" + right;
    writeOut(line + "\n");
  }
}

void templatePut(const Arguments& a) {
  // The text is read and checked before the database is opened, so an unusable file is reported
  // without a connection being made.
  std::string text = readTemplateFile(a.operands[1]);
  zdb::putTemplate(*openDatabase(a), a.operands[0], text, a.isPublic);
}

void templateGet(const Arguments& a) {
  std::optional<zdb::TemplateRecord> record = openDatabase(a)->findTemplate(a.operands[0]);
  if (!record) throw Error(ZDB_E_NOT_FOUND, "There is no template " + a.operands[0] + ".");
  // Nothing is added, not even a line end, so that the output can be stored again with "template
  // put" without a change.
  writeOut(record->text);
}

void templateList(const Arguments& a) {
  for (const zdb::TemplateRecord& t : openDatabase(a)->listTemplates()) {
    writeOut(t.name + (t.isPublic ? "\tpublic\n" : "\tprivate\n"));
  }
}

void templateRemove(const Arguments& a) { zdb::removeTemplate(*openDatabase(a), a.operands[0]); }

void objectAdd(const Arguments& a) {
  // The two operands before the pairs are certain to exist because the table sets a minimum of 2;
  // lowering it would put this iterator past the end. With exactly two operands the list of pairs
  // is empty.
  std::vector<std::string> pairs(a.operands.begin() + 2, a.operands.end());
  zdb::addObject(*openDatabase(a), a.operands[0], a.operands[1], parseAttributes(pairs));
}

void objectList(const Arguments& a) {
  // An empty class name stands for the objects of every class, which is the case when the optional
  // operand is left out.
  std::string cls = a.operands.empty() ? std::string() : a.operands[0];
  for (const zdb::ObjectRecord& o : openDatabase(a)->loadObjects(cls)) {
    std::string line = o.oid;
    if (o.isMedia) {
      // These fields precede the attributes and appear for multimedia objects alone, as in
      // "Shop::Picture::7", "content_type=image/png", "content_length=2048", "private",
      // "title=Lamp", with a tab between each two.
      line += "\tcontent_type=" + escaped(o.contentType) +
              "\tcontent_length=" + std::to_string(o.contentLength) +
              (o.mediaIsPublic ? "\tpublic" : "\tprivate");
    }
    for (const auto& [name, value] : o.attributes) line += "\t" + name + "=" + escaped(value);
    writeOut(line + "\n");
  }
}

void objectRemove(const Arguments& a) { zdb::removeObject(*openDatabase(a), a.operands[0]); }

void mediaAdd(const Arguments& a) {
  const std::string& file = a.operands[2];
  std::string type = a.contentType ? *a.contentType : guessContentType(file);
  // The check covers a type given with --type and a guessed one alike, and it comes before the
  // database is opened.
  if (!isContentType(type))
    throw Error(ZDB_E_ARGUMENT, "\"" + type + "\" is no content type (type/subtype).");
  // Attributes start at the fourth operand, after class, id and file; the table's minimum of 3
  // keeps the iterator in range.
  std::vector<std::string> pairs(a.operands.begin() + 3, a.operands.end());
  zdb::addMediaFromFile(*openDatabase(a), a.operands[0], a.operands[1], file, type, parseAttributes(pairs),
                        a.isPublic);
}

void mediaPublic(const Arguments& a) { zdb::markMediaPublic(*openDatabase(a), a.operands[0], true); }

void mediaPrivate(const Arguments& a) { zdb::markMediaPublic(*openDatabase(a), a.operands[0], false); }

void mediaGet(const Arguments& a) {
  zdb::MediaReader reader(openDatabase(a), a.operands[0]);
  // One buffer serves the whole object, so memory use does not grow with its size. The loop ends
  // when read returns 0. If a later read throws, the pieces already written stay in the output,
  // and only the exit status tells that it is incomplete.
  char piece[zdb::kMediaPiece];
  while (int n = reader.read(piece, sizeof piece)) writeOut(piece, static_cast<size_t>(n));
}

// copy: the names of the accounts without a password go to standard output, as a list to work through; the
// progress goes to standard error.
void copy(const Arguments& a) {
  // Both databases are opened before any copying, so a wrong --from or --to file fails before the
  // target is touched.
  std::shared_ptr<zdb::Database> from = zdb::Database::open(zdb::readDbEnvFile(a.fromFile));
  std::shared_ptr<zdb::Database> to = zdb::Database::open(zdb::readDbEnvFile(a.toFile));
  zdb::CopyOptions options;
  options.replace = a.replace;
  options.progress = [](const std::string& line) { std::fprintf(stderr, "mvdb: copied %s\n", line.c_str()); };
  zdb::CopyReport report = zdb::copyDatabase(*from, *to, options);
  writeOut("Copied " + std::to_string(report.templates) + " templates, " + std::to_string(report.objects) +
           " objects (" + std::to_string(report.media) + " with multimedia data, " +
           std::to_string(report.mediaBytes) + " bytes) and " +
           std::to_string(report.accountsWithoutPassword.size()) + " accounts into " + to->describe() +
           ".\n");
  // The two notes on rights cover opposite cases: here the source has rights that the target
  // cannot hold, below the target expects rights that the source never had.
  for (const std::string& right : report.rightsLeftOut) {
    writeOut("Left out the right " + right + ": the target keeps no rights.\n");
  }
  if (report.rightsToGrant) {
    writeOut(
        "The source keeps no rights (every account could read and change everything there); give the\n"
        "accounts theirs with \"mvdb --db " +
        a.toFile + " user grant USERID RIGHT\".\n");
  }
  if (!report.accountsWithoutPassword.empty()) {
    writeOut(
        "These accounts have no password yet and cannot log in until one is set with\n"
        "\"mvdb --db " +
        a.toFile + " user passwd USERID\":\n");
    // One bare user id per line, after the heading, so that the list can be worked through with
    // "user passwd".
    for (const std::string& userid : report.accountsWithoutPassword) writeOut(userid + "\n");
  }
}

}  // namespace

const std::vector<Command>& commands() {
  // Built at the first call and kept until the program ends, so main may hold pointers to its
  // rows. The values follow the field order of Command. The row order is also the order in the
  // help. An empty action marks a command of one word. The operand minimum must cover every index
  // its function uses without a check, and -1 as maximum lifts the upper limit. Only the copy row
  // sets the last field, takesCopy, which is false by default.
  static const std::vector<Command> table = {
      {"create", "", "", "make a new, empty database",
       "Makes the database file named by the database environment file, with its tables, in write-ahead\n"
       "logging mode. When DBENVFILE does not exist, it is written first, naming a database file beside it\n"
       "(shop.dbenv gives shop.db). An existing database file is never overwritten. The new file is "
       "readable\n"
       "and writable by its owner and group only: give it to the account the servers run under.\n"
       "On postgresql the database of the conninfo is made when it does not exist (bytewise texts,\n"
       "encoding SQL_ASCII), then its tables and its group roles; only its users role may connect to it.\n",
       0, 0, false, false, create},
      {"upgrade", "", "", "bring a database of an older version up to date",
       "Brings a database made by an older Morvane up to the current schema, in one transaction; the\n"
       "servers refuse an older database until then. Multimedia objects stored before get their entity\n"
       "tag from their bytes, which are read once, and the time of the upgrade as their modification\n"
       "time. Multimedia objects of an older database are closed to public sessions until opened with\n"
       "\"media public\". A database that is up to date is left as it is.\n",
       0, 0, false, false, upgrade},
      {"user", "add", "USERID", "add an account",
       "Adds an account of the database. The password is read from standard input (its first line), or\n"
       "prompted for twice without echo when standard input is a terminal. It is stored as a salted hash.\n",
       1, 1, false, false, userAdd},
      {"user", "passwd", "USERID", "change the password of an account",
       "Sets a new password for an account, read as for \"user add\".\n", 1, 1, false, false, userPasswd},
      {"user", "remove", "USERID", "remove an account", "Removes an account of the database.\n", 1, 1, false,
       false, userRemove},
      {"user", "list", "", "list the accounts", "Writes the user ids, one a line, in ascending order.\n", 0,
       0, false, false, userList},
      {"user", "grant", "USERID RIGHT", "give an account a right (postgresql)",
       "Gives the account a right on a database on postgresql: \"read\" (templates, objects and media) or\n"
       "\"write\" (read, and changing attributes). The rights are memberships of the database's group roles\n"
       "mv_DB_read and mv_DB_write, so PostgreSQL itself enforces them. A new account has neither. A\n"
       "database on sqlite keeps no rights: every account may read and change everything.\n",
       2, 2, false, false, userGrant},
      {"user", "revoke", "USERID RIGHT", "take a right from an account (postgresql)",
       "Takes a right given with \"user grant\" from the account.\n", 2, 2, false, false, userRevoke},
      {"user", "rights", "", "list the accounts with their rights",
       "Writes one line per account: its user id and, separated by tabs, the rights it holds.\n", 0, 0, false,
       false, userRights},
      {"template", "put", "NAME FILE [--public]", "store a template",
       "Stores the Mustache text of FILE (\"-\" for standard input) as the template NAME, replacing a\n"
       "template of that name. --public opens it to public sessions; without it the template is only for\n"
       "logged-in users. A text that does not compile is refused with the parser's message and position.\n",
       2, 2, true, false, templatePut},
      {"template", "get", "NAME", "write a template's text",
       "Writes the text of the template NAME to standard output, exactly as stored.\n", 1, 1, false, false,
       templateGet},
      {"template", "list", "", "list the templates",
       "Writes one line per template: its name, a tab, and \"public\" or \"private\".\n", 0, 0, false, false,
       templateList},
      {"template", "remove", "NAME", "remove a template", "Removes the template NAME.\n", 1, 1, false, false,
       templateRemove},
      {"object", "add", "CLASS ID [ATTRIBUTE=VALUE ...]", "add an object",
       "Adds the object CLASS::ID with text attributes. CLASS is two or more words joined by \"::\"\n"
       "(Shop::Product), each a letter followed by letters, digits and \"_\"; ID is letters, digits and "
       "\"_\".\n"
       "Attribute names are a letter or \"_\" followed by letters, digits and \"_\"; oid, content_type and\n"
       "content_length are taken by every object's own values.\n",
       2, -1, false, false, objectAdd},
      {"object", "list", "[CLASS]", "list objects",
       "Writes one line per object, of CLASS or of every class: its reference, then for a multimedia object\n"
       "its content_type, content_length and \"public\" or \"private\", then its attributes as name=value,\n"
       "separated by tabs. Tabs, line ends and backslashes in values are written as \\t, \\n, \\r and "
       "\\\\.\n",
       0, 1, false, false, objectList},
      {"object", "remove", "OID", "remove an object",
       "Removes the object OID (CLASS::ID) with its attributes and multimedia data.\n", 1, 1, false, false,
       objectRemove},
      {"media", "add", "CLASS ID FILE [--type CONTENT-TYPE] [--public] [ATTRIBUTE=VALUE ...]",
       "add a multimedia object",
       "Adds the multimedia object CLASS::ID holding the bytes of FILE, read and stored in pieces. Without\n"
       "--type the content type is guessed from the file name's extension (application/octet-stream when\n"
       "unknown). Names follow the rules of \"object add\". --public opens it to public sessions (visitors\n"
       "who have not logged in); without it only logged-in users get it.\n",
       3, -1, true, true, mediaAdd},
      {"media", "public", "OID", "open a multimedia object to public sessions",
       "Lets public sessions serve the multimedia object OID to visitors who have not logged in.\n", 1, 1,
       false, false, mediaPublic},
      {"media", "private", "OID", "close a multimedia object to public sessions",
       "Serves the multimedia object OID only to logged-in users again.\n", 1, 1, false, false, mediaPrivate},
      {"media", "get", "OID", "write a multimedia object's bytes",
       "Writes the bytes of the multimedia object OID to standard output.\n", 1, 1, false, false, mediaGet},
      {"copy", "", "--from DBENVFILE --to DBENVFILE [--replace]", "copy a whole database into another",
       "Copies every template (with its public flag), object, multimedia object (streamed, in pieces) and\n"
       "account of the database of --from into the database of --to, of the same backend or the other, in\n"
       "one transaction on the target: a copy that fails leaves the target as it was. Both databases must\n"
       "exist (\"mvdb create\"); a target that holds anything is refused unless --replace is given, which\n"
       "removes what it holds first. The source is read as it stood when the copy began.\n"
       "Passwords are not copied: each backend keeps its own kind of hash. The accounts are made without\n"
       "a password, so that nobody can log in as them, and listed on standard output: set a password for\n"
       "each with \"user passwd\". Rights are copied where the target keeps them (postgresql). Progress\n"
       "goes to standard error.\n",
       0, 0, false, false, copy, true},
  };
  return table;
}

}  // namespace mvdb
