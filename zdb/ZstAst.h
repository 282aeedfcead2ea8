// The parsed form of a ZST statement text: statements and the expressions on the right of assignments.
#ifndef MORVANE_ZDB_ZSTAST_H
#define MORVANE_ZDB_ZSTAST_H

#include <string>
#include <vector>

#include "zdb/ZstValue.h"

namespace zdb {

struct SourcePosition {
  int line = 1;
  int column = 1;
};

struct ZstExpression {
  enum Kind {
    Nil,             // NIL
    True,            // TRUE
    False,           // FALSE
    IntegerLiteral,  // 42, -7
    StringLiteral,   // "text"
    SetLiteral,      // {"a", "b"}
    VariableRef,     // name
    AttributeRead,   // name.attribute
    MethodCall       // [(Class)]Morvane::HTML_Template.method(argument)[.chained()]
  };
  Kind kind = Nil;
  SourcePosition position;
  int integer = 0;
  std::string text;                   // StringLiteral; the argument of a MethodCall
  std::vector<std::string> elements;  // SetLiteral
  std::string name;                   // VariableRef, AttributeRead
  std::string attribute;              // AttributeRead
  std::string method;                 // MethodCall
  bool argumentIsVariable = false;    // MethodCall: text names a String variable instead of being the text
  std::string chained;                // MethodCall on getTemplate: writeAsStringList or checkConstruction
  std::string castClass;              // MethodCall: the class of a cast in front, or empty
};

struct ZstDeclarator {
  std::string name;
  ZstType type;
};

struct ZstStatement {
  enum Kind {
    Declare,               // Integer a, b;  String set q, set r;  Shop::Product self;
    Assign,                // name = expression;
    AssignAttribute,       // name.attribute = expression;
    Undefine,              // undefVar a b c;
    TransactionStart,      // Transaction.start();
    TransactionStartRead,  // Transaction.start(READONLY);
    TransactionEnd,        // Transaction.end();
    TransactionRollback,   // Transaction.rollback();
    SessionClear           // Session.clear();
  };
  Kind kind = Declare;
  SourcePosition position;
  std::vector<ZstDeclarator> declarators;  // Declare
  std::string target;                      // Assign, AssignAttribute
  std::string attribute;                   // AssignAttribute
  ZstExpression value;                     // Assign, AssignAttribute
  std::vector<std::string> names;          // Undefine
};

}  // namespace zdb

#endif  // MORVANE_ZDB_ZSTAST_H
