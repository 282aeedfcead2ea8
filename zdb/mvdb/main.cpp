// mvdb: the administrator's tool for a Morvane object database. Parses the command line, prints help, runs
// one command and exits 0 on success, 1 when the command fails and 2 when the command line is wrong.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zdb/Error.h"
#include "zdb/mvdb/Commands.h"

namespace {

using mvdb::Arguments;
using mvdb::Command;

// Turns the command line into one call of a command's run function. A single pass over argv sorts
// options into Arguments and everything else into words; the words then select a row of
// commands(), and that row decides how many operands and which options are allowed. Help is
// answered as soon as the row is known, before those checks, so "mvdb user add --help" works
// without --db or a user id. Mistakes found on the way return through usageError, and exceptions
// thrown by the command end in the handlers at the bottom.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr char kSynopsis[] =
    "Usage: mvdb --db DBENVFILE COMMAND [ARGUMENTS]\n"
    "       mvdb copy --from DBENVFILE --to DBENVFILE [--replace]\n"
    "       mvdb --help | --version\n";

// Empty parts are skipped together with their space, so "create" stays one word without trailing
// blanks.
std::string synopsis(const Command& c) {
  std::string line = c.group;
  if (*c.action) line += std::string(" ") + c.action;
  if (*c.operands) line += std::string(" ") + c.operands;
  return line;
}

// "  synopsis   summary", the summary on a line of its own when the synopsis is too long to share one.
void printEntry(const std::string& prefix, const Command& c) {
  constexpr int kColumn = 44;
  std::string head = prefix + synopsis(c);
  // The synopsis shares its line with the summary up to 42 characters, the width of the padded
  // field: "user add USERID" has 15 and is filled up with 27 blanks.
  if (head.size() + 2 > kColumn) {
    std::printf("  %s\n  %-*s %s\n", head.c_str(), kColumn - 2, "", c.summary);
  } else {
    std::printf("  %-*s %s\n", kColumn - 2, head.c_str(), c.summary);
  }
}

void printOverview() {
  std::printf(
      "%s\n"
      "Administers a Morvane object database. DBENVFILE is the database environment file: lines\n"
      "\"backend = sqlite\" and \"path = FILE\" (FILE taken from DBENVFILE's folder when relative), or\n"
      "\"backend = postgresql\" and \"conninfo = ...\" (libpq's keyword form, without user or password).\n"
      "On postgresql mvdb connects as the administrator that libpq finds by itself: PGUSER, and the\n"
      "password from PGPASSWORD or the password file (PGPASSFILE, ~/.pgpass).\n\n"
      "Commands:\n",
      kSynopsis);
  for (const Command& c : mvdb::commands()) printEntry("", c);
  std::printf(
      "\nPasswords are read from standard input, or prompted for without echo on a terminal; they are\n"
      "never taken from the command line. \"mvdb COMMAND --help\" tells more about one command.\n");
}

void printGroup(const std::string& group) {
  std::printf("Usage:\n");
  for (const Command& c : mvdb::commands()) {
    // The group is compared as text, since it comes from the user's words and not from the table.
    if (group == c.group) printEntry("mvdb --db DBENVFILE ", c);
  }
  std::printf("\n\"mvdb %s ACTION --help\" tells more about one of them.\n", group.c_str());
}

void printCommand(const Command& c) {
  std::printf("Usage: mvdb %s%s\n\n%s", c.takesCopy ? "" : "--db DBENVFILE ", synopsis(c).c_str(), c.details);
}

// Returns the exit status, so that main can report and leave in one statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "mvdb: %s\nTry \"mvdb --help\".\n", message.c_str());
  return kUsage;
}

// True means that argv[i] is this option, even when its value is missing; the caller must then
// look at error before using value. "--db=x" and "--db x" both give "x", and the second form moves
// i on so that the loop does not see the value again.
bool takeValue(int argc, char** argv, int& i, const char* option, std::string& value, std::string& error) {
  size_t length = std::strlen(option);
  if (std::strncmp(argv[i], option, length) != 0) return false;
  if (argv[i][length] == '=') {
    value = argv[i] + length + 1;
    return true;
  }
  // A longer word that merely begins with the option's name is not a match: "--type" does not
  // accept "--types".
  if (argv[i][length] != '\0') return false;
  if (i + 1 >= argc) {
    error = std::string(option) + " needs a value.";
    return true;
  }
  value = argv[++i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::vector<std::string> words;
  bool help = false, haveDb = false, options = true;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    std::string value, error;
    // A lone "-" is shorter than two characters and so counts as a word, as do all arguments after
    // "--", which lets an operand begin with a dash.
    if (!options || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--help" || arg == "-h") {
      // Only noted here, since the words that say which help is wanted may still follow.
      help = true;
    } else if (arg == "--version") {
      // The form every program of the installation answers with (lib/ProgramOptions, which zdb/ may not use).
      std::printf("mvdb (Morvane) %s\n", MORVANE_VERSION);
      return 0;
    } else if (arg == "--public") {
      arguments.isPublic = true;
    } else if (arg == "--replace") {
      arguments.replace = true;
    } else if (takeValue(argc, argv, i, "--from", value, error)) {
      if (!error.empty()) return usageError(error);
      arguments.fromFile = value;
    } else if (takeValue(argc, argv, i, "--to", value, error)) {
      if (!error.empty()) return usageError(error);
      arguments.toFile = value;
    } else if (takeValue(argc, argv, i, "--db", value, error)) {
      if (!error.empty()) return usageError(error);
      arguments.dbenvFile = value;
      haveDb = true;
    } else if (takeValue(argc, argv, i, "--type", value, error)) {
      if (!error.empty()) return usageError(error);
      arguments.contentType = value;
    } else {
      std::string synopsisLines = kSynopsis;
      synopsisLines.pop_back();  // usageError ends the message with its own line end
      return usageError("unknown option " + arg + ".\n" + synopsisLines);
    }
  }

  if (words.empty()) {
    if (help) {
      printOverview();
      return 0;
    }
    return usageError("no command given.");
  }
  const Command* command = nullptr;
  bool groupKnown = false;
  for (const Command& c : mvdb::commands()) {
    if (words[0] != c.group) continue;
    groupKnown = true;
    // A command without an action matches on its first word alone; a second word is then counted
    // as an operand and refused later if the row allows none.
    if (!*c.action || (words.size() > 1 && words[1] == c.action)) command = &c;
  }
  if (!groupKnown) return usageError("unknown command \"" + words[0] + "\".");
  if (command == nullptr) {
    if (help) {
      printGroup(words[0]);
      return 0;
    }
    if (words.size() < 2) return usageError("\"" + words[0] + "\" needs an action.");
    return usageError("\"" + words[0] + "\" has no action \"" + words[1] + "\".");
  }
  if (help) {
    printCommand(*command);
    return 0;
  }

  // "media add Shop::Picture lamp lamp.png" uses up two words and leaves three operands, while
  // "create" uses up one and leaves none.
  size_t used = *command->action ? 2 : 1;
  arguments.operands.assign(words.begin() + static_cast<long>(used), words.end());
  int count = static_cast<int>(arguments.operands.size());
  if (count < command->minOperands || (command->maxOperands >= 0 && count > command->maxOperands)) {
    return usageError("usage: mvdb --db DBENVFILE " + synopsis(*command));
  }
  if (arguments.isPublic && !command->takesPublic)
    return usageError("--public belongs to \"template put\" and \"media add\".");
  if (arguments.contentType && !command->takesType) return usageError("--type belongs to \"media add\".");
  // An empty value, as in "--from=", counts as not given.
  const bool copyOptions = !arguments.fromFile.empty() || !arguments.toFile.empty() || arguments.replace;
  if (command->takesCopy) {
    if (haveDb) return usageError("\"copy\" takes --from and --to, not --db.");
    if (arguments.fromFile.empty() || arguments.toFile.empty()) {
      return usageError("usage: mvdb " + synopsis(*command));
    }
  } else if (copyOptions) {
    return usageError("--from, --to and --replace belong to \"copy\".");
  } else if (!haveDb || arguments.dbenvFile.empty()) {
    return usageError("--db DBENVFILE is missing.");
  }

  try {
    command->run(arguments);
  } catch (const zdb::Error& e) {
    std::fprintf(stderr, "mvdb: %s\n", e.what());
    return kFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mvdb: unexpected failure: %s\n", e.what());
    return kFailed;
  }
  return 0;
}
