// The commands of mvdb: what each takes, what its help says, and what it does.
#ifndef MORVANE_ZDB_MVDB_COMMANDS_H
#define MORVANE_ZDB_MVDB_COMMANDS_H

#include <optional>
#include <string>
#include <vector>

namespace mvdb {

// A parsed command line.
struct Arguments {
  std::string dbenvFile;
  std::vector<std::string> operands;       // after the command's words
  bool isPublic = false;                   // --public
  std::optional<std::string> contentType;  // --type
  std::string fromFile;                    // --from: the database environment file copied from
  std::string toFile;                      // --to: the one copied into
  bool replace = false;                    // --replace
};

struct Command {
  const char* group;     // "user"; for create the whole command
  const char* action;    // "add"; empty for create
  const char* operands;  // the synopsis after the command's words
  const char* summary;   // one line for the overview
  const char* details;   // the command's own help
  int minOperands;
  int maxOperands;  // -1: any number
  bool takesPublic;
  bool takesType;
  // Throws zdb::Error when the command fails.
  void (*run)(const Arguments& arguments);
  // Takes --from, --to and --replace instead of --db.
  bool takesCopy = false;
};

const std::vector<Command>& commands();

}  // namespace mvdb

#endif  // MORVANE_ZDB_MVDB_COMMANDS_H
