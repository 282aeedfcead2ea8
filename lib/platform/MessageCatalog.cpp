// Message texts through catopen/catgets. A path holding a "/" is opened as it is, without NLSPATH.
#include "lib/platform/MessageCatalog.h"

#include <cstring>

namespace {

// The texts live in the first set, as gencat numbers it.
constexpr int kSet = 1;

}  // namespace

std::unique_ptr<MessageCatalog> MessageCatalog::open(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  // A name without a "/" would be looked up along NLSPATH instead of being taken as a file.
  std::string file = std::strchr(path, '/') == nullptr ? std::string("./") + path : std::string(path);
  nl_catd catalog = catopen(file.c_str(), 0);
  if (catalog == reinterpret_cast<nl_catd>(-1)) return nullptr;
  return std::unique_ptr<MessageCatalog>(new MessageCatalog(catalog));
}

MessageCatalog::~MessageCatalog() { catclose(catalog_); }

std::optional<std::string> MessageCatalog::text(int number) const {
  // catgets answers a missing message with the default it is given; only this object's address tells that
  // answer apart from a real text.
  static const char missing[] = "";
  const char* found = catgets(catalog_, kSet, number, missing);
  if (found == missing || found == nullptr) return std::nullopt;
  return std::string(found);
}
