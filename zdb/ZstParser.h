// Parses a ZST statement text into statements; nothing runs until the whole text has parsed.
#ifndef MORVANE_ZDB_ZSTPARSER_H
#define MORVANE_ZDB_ZSTPARSER_H

#include <string>
#include <vector>

#include "zdb/ZstAst.h"

namespace zdb {

// Throws Error(ZDB_E_SYNTAX) with the line, column and what was expected.
std::vector<ZstStatement> parseZst(const std::string& text);

// Whether a word is one of the interpreter's own and so cannot name a variable.
bool isReservedWord(const std::string& word);

}  // namespace zdb

#endif  // MORVANE_ZDB_ZSTPARSER_H
