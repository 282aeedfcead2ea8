// Names of ZST types.
#include "zdb/ZstValue.h"

namespace zdb {

// Spells a type for people: name() as a declaration writes it, withArticle() as a phrase for
// messages, which reuses name() except for Integer and Object.
std::string ZstType::name() const {
  switch (kind) {
    case Integer:
      return "Integer";
    case Boolean:
      return "Boolean";
    case String:
      return "String";
    case StringSet:
      return "String set";
    case StringList:
      return "List<String>";
    case Object:
      return className;
  }
  return "?";
}

std::string ZstType::withArticle() const {
  if (kind == Integer) return "an Integer";
  if (kind == Object) return "an object of " + className;
  return "a " + name();
}

}  // namespace zdb
