// The types and values of ZST session variables.
#ifndef MORVANE_ZDB_ZSTVALUE_H
#define MORVANE_ZDB_ZSTVALUE_H

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zdb {

struct ZstType {
  enum Kind { Integer, Boolean, String, StringSet, StringList, Object };
  Kind kind = Integer;
  std::string className;  // for Object: the class of the objects the variable holds

  bool operator==(const ZstType& other) const { return kind == other.kind && className == other.className; }
  // As written in a declaration: "Integer", "String set", "List<String>", "Shop::Product".
  std::string name() const;
  // For messages: "an Integer", "a String set", "an object of Shop::Product".
  std::string withArticle() const;
};

// Collections are shared and never changed once made: assigning replaces them, so a scan or a value holder
// can keep one cheaply while the variable moves on.
using Strings = std::shared_ptr<const std::vector<std::string>>;

struct ObjectRef {
  std::string className;
  std::string oid;
};

// NIL is the monostate.
using ZstValue = std::variant<std::monostate, int, bool, std::string, Strings, ObjectRef>;

struct Variable {
  ZstType type;
  ZstValue value;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_ZSTVALUE_H
