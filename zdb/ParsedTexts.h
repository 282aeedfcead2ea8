// The statement texts a session has parsed lately, so that the texts a connection server sends for every
// page (the transaction's start and end, the checks, the page's own) are parsed once. What a text parses to
// depends on the text alone; a text that does not parse is not kept. Bounded: short texts only, and when the
// table is full it starts afresh, so that texts that differ from request to request cost no more than a
// parse each.
#ifndef MORVANE_ZDB_PARSEDTEXTS_H
#define MORVANE_ZDB_PARSEDTEXTS_H

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zdb/ZstAst.h"

namespace zdb {

class ParsedTexts {
 public:
  static constexpr size_t kMostTexts = 64;
  static constexpr size_t kLongestText = 1024;

  using Statements = std::shared_ptr<const std::vector<ZstStatement>>;
  // The statements of text; throws Error as parseZst does.
  Statements parsed(const std::string& text);
  size_t size() const { return texts_.size(); }

 private:
  std::unordered_map<std::string, Statements> texts_;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_PARSEDTEXTS_H
