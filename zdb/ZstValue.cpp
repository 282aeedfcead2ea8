// Names of ZST types.
#include "zdb/ZstValue.h"

namespace zdb {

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

}  // namespace zdb
