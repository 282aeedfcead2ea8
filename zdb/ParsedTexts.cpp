// The statement texts a session has parsed lately.
#include "zdb/ParsedTexts.h"

#include "zdb/ZstParser.h"

namespace zdb {

ParsedTexts::Statements ParsedTexts::parsed(const std::string& text) {
  auto known = texts_.find(text);
  if (known != texts_.end()) return known->second;
  auto statements = std::make_shared<const std::vector<ZstStatement>>(parseZst(text));
  if (text.size() > kLongestText) return statements;
  if (texts_.size() >= kMostTexts) texts_.clear();
  texts_.emplace(text, statements);
  return statements;
}

}  // namespace zdb
