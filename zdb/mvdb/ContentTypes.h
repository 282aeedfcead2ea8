// Content types of media files: guessed from a file name, and checked when given.
#ifndef MORVANE_ZDB_MVDB_CONTENTTYPES_H
#define MORVANE_ZDB_MVDB_CONTENTTYPES_H

#include <string>

namespace mvdb {

// The content type that a file name's extension stands for, compared without regard to case;
// "application/octet-stream" when the extension is unknown or missing.
std::string guessContentType(const std::string& fileName);

// "type/subtype", each a token, optionally followed by ";" and parameters of printable characters.
bool isContentType(const std::string& type);

}  // namespace mvdb

#endif  // MORVANE_ZDB_MVDB_CONTENTTYPES_H
