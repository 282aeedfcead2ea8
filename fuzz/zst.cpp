// Fuzzes the ZST statement parser (and its lexer): any text either parses into statements or is refused
// with the database's own error, never anything else.
#include <string>

#include "fuzz/FuzzCheck.h"
#include "zdb/Error.h"
#include "zdb/ZstParser.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  try {
    std::vector<zdb::ZstStatement> statements = zdb::parseZst(fuzzText(data, size));
    fuzzCheck(!statements.empty(), "a text that parses holds a statement");
  } catch (const zdb::Error& error) {
    fuzzCheck(error.what()[0] != '\0', "a refusal says why");
  }
  return 0;
}
