// The ZST parser: a recursive descent over the tokens of one statement text.
#include "zdb/ZstParser.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/ZstLexer.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// The only method names methodCall() accepts after the template class; any other name ends the
// parse with ZDB_E_NAME. A name added here parses with exactly one argument and no chained call,
// since only getTemplate has the extra step.
const std::set<std::string> kMethods = {"getTemplate",        "checkIsExistTemplate", "checkIsPublicTemplate",
                                        "checkIsPublicMedia", "checkConvertString",   "checkIsMMFileSub",
                                        "convertToOid"};

// An empty word is no number, and neither is a word with a letter in it, such as 12a. integer()
// depends on this check, because it converts its word without looking for stray characters.
bool isNumber(const std::string& word) {
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return !word.empty();
}

std::string describe(const ZstToken& token) {
  switch (token.kind) {
    case ZstToken::End:
      return "the end of the text";
    case ZstToken::String:
      return "a string literal";
    default:
      return "\"" + token.text + "\"";
  }
}

// Turns the tokens into statements with one token of lookahead past the current one and no
// backtracking. run() loops over statement(), which picks a form by its first tokens and hands
// over to a helper; values go through expression(). All methods share the cursor pos_ and leave it
// on the first token they did not take, which is what the next check or error message looks at.
// The first error throws, so a caller gets either every statement or none.
class Parser {
 public:
  explicit Parser(const std::string& text) : tokens_(tokenizeZst(text)) {}

  std::vector<ZstStatement> run() {
    std::vector<ZstStatement> statements;
    while (true) {
      while (isPunct(";")) next();
      // Empty statements are skipped before this test, so "a = 1;;" yields one statement, and the
      // ";" after the last statement is optional.
      if (peek().kind == ZstToken::End) break;
      statements.push_back(statement());
      // Two statements without a ";" between them fail here: in "a = 1 b = 2" the error points at
      // b.
      if (peek().kind != ZstToken::End) expectPunct(";", "\";\" after the statement");
    }
    if (statements.empty()) throw Error(ZDB_E_SYNTAX, "The statement text holds no statement.");
    return statements;
  }

 private:
  // Looking past the end gives the last token, the End token, so lookahead needs no bounds check
  // by its callers.
  const ZstToken& peek(size_t ahead = 0) const {
    size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const ZstToken& next() {
    const ZstToken& token = peek();
    // The cursor stops on the last token, so repeated calls at the end keep returning it. The
    // returned reference stays valid after the move because tokens_ does not change once
    // constructed.
    if (pos_ < tokens_.size() - 1) pos_++;
    return token;
  }
  // The kind is compared as well as the text, so a string literal holding ";" does not pass for a
  // separator.
  bool isPunct(const char* text, size_t ahead = 0) const {
    return peek(ahead).kind == ZstToken::Punct && peek(ahead).text == text;
  }
  bool isWord(const char* text, size_t ahead = 0) const {
    return peek(ahead).kind == ZstToken::Word && peek(ahead).text == text;
  }

  // Reports the current token, so callers must test with peek() and call this before consuming the
  // offending token.
  [[noreturn]] void fail(const std::string& expected) const {
    throw Error(
        ZDB_E_SYNTAX,
        syntaxErrorText(peek().position, "expected " + expected + ", found " + describe(peek())) + ".");
  }
  void expectPunct(const char* text, const std::string& expected) {
    if (!isPunct(text)) fail(expected);
    next();
  }
  void expectWord(const char* text) {
    if (!isWord(text)) fail(std::string("\"") + text + "\"");
    next();
  }

  std::string variableName() {
    const ZstToken& token = peek();
    if (token.kind != ZstToken::Word) fail("a variable name");
    if (isReservedWord(token.text)) {
      throw Error(ZDB_E_SYNTAX,
                  syntaxErrorText(token.position,
                                  "\"" + token.text + "\" is a reserved word and cannot name a variable") +
                      ".");
    }
    next();
    return token.text;
  }

  // Word ("::" Word)+, the words checked as a class name.
  std::string className() {
    // The first token is taken unchecked: callers must have seen a Word. The loop also lets a
    // single word through, leaving that case to isClassName(). The start is kept so that a refused
    // name is reported where it begins, not behind it.
    SourcePosition start = peek().position;
    std::string name = next().text;
    while (peek().kind == ZstToken::ColonColon) {
      next();
      if (peek().kind != ZstToken::Word) fail("a word after \"::\"");
      name += "::" + next().text;
    }
    if (!isClassName(name)) {
      throw Error(ZDB_E_SYNTAX,
                  syntaxErrorText(start, "\"" + name + "\" is no class name: " + kClassNameRule) + ".");
    }
    return name;
  }

  // The order of the tests matters: keywords come first, then a word followed by "::" is an object
  // declaration, and whatever is left must be an assignment. The position is set before the
  // helpers run because transaction() uses it in its error.
  ZstStatement statement() {
    ZstStatement s;
    s.position = peek().position;
    const ZstToken& first = peek();
    if (first.kind != ZstToken::Word) fail("a statement");
    const std::string& word = first.text;
    if (word == "Integer" || word == "Boolean" || word == "List" || word == "String") return declaration(s);
    if (word == "undefVar") return undefine(s);
    if (word == "Transaction") return transaction(s);
    if (word == "Session") {
      next();
      expectPunct(".", "\".\" after Session");
      expectWord("clear");
      expectPunct("(", "\"(\"");
      expectPunct(")", "\")\"");
      s.kind = ZstStatement::SessionClear;
      return s;
    }
    if (peek(1).kind == ZstToken::ColonColon) {
      ZstType type{ZstType::Object, className()};
      // A method call such as Morvane::HTML_Template.getTemplate("x") also starts with a class
      // name and lands here, so the "." gets a message that names the remedy.
      if (isPunct("."))
        fail("a variable name (a method call is no statement: assign its result to a variable)");
      s.kind = ZstStatement::Declare;
      declarators(s, type, false);
      return s;
    }
    s.target = variableName();
    if (isPunct(".")) {
      next();
      if (peek().kind != ZstToken::Word) fail("an attribute name");
      // Attribute names are not checked against the reserved words, so p.set = "x" parses with
      // target p and attribute set.
      s.attribute = next().text;
      s.kind = ZstStatement::AssignAttribute;
    } else {
      s.kind = ZstStatement::Assign;
    }
    expectPunct("=", "\"=\"");
    s.value = expression();
    return s;
  }

  ZstStatement declaration(ZstStatement& s) {
    s.kind = ZstStatement::Declare;
    std::string word = next().text;
    if (word == "Integer") {
      declarators(s, ZstType{ZstType::Integer, {}}, false);
    } else if (word == "Boolean") {
      declarators(s, ZstType{ZstType::Boolean, {}}, false);
    } else if (word == "List") {
      expectPunct("<", "\"<\" after List");
      expectWord("String");
      expectPunct(">", "\">\"");
      declarators(s, ZstType{ZstType::StringList, {}}, false);
    } else {
      declarators(s, ZstType{ZstType::String, {}}, true);
    }
    return s;
  }

  // name ("," name)*; for String each name may follow "set", which makes it a String set.
  void declarators(ZstStatement& s, const ZstType& type, bool setAllowed) {
    while (true) {
      // Each name starts again from the declared type, so "String a, set b, c" makes a and c a
      // String and only b a String set.
      ZstType own = type;
      if (setAllowed && isWord("set")) {
        next();
        own.kind = ZstType::StringSet;
      }
      s.declarators.push_back(ZstDeclarator{variableName(), own});
      if (!isPunct(",")) return;
      // A name must follow the comma, so a trailing one, as in "Integer a,", fails in
      // variableName().
      next();
    }
  }

  // Names follow one another without commas, at least one of them. A forgotten ";" therefore shows
  // up late: in "undefVar a b = 1" b is taken as a second name and the error falls on "=".
  ZstStatement undefine(ZstStatement& s) {
    next();
    s.kind = ZstStatement::Undefine;
    s.names.push_back(variableName());
    while (peek().kind == ZstToken::Word) s.names.push_back(variableName());
    return s;
  }

  // Checks only the form of the call; whether the statement stands at a permitted place in the
  // text is not tested here. An unknown method gives ZDB_E_NAME, unlike the ZDB_E_SYNTAX of a
  // malformed call.
  ZstStatement transaction(ZstStatement& s) {
    next();
    expectPunct(".", "\".\" after Transaction");
    if (peek().kind != ZstToken::Word) fail("start, end or rollback");
    std::string action = next().text;
    expectPunct("(", "\"(\"");
    if (action == "start") {
      s.kind = ZstStatement::TransactionStart;
      if (isWord("READONLY")) {
        next();
        s.kind = ZstStatement::TransactionStartRead;
      }
    } else if (action == "end") {
      s.kind = ZstStatement::TransactionEnd;
    } else if (action == "rollback") {
      s.kind = ZstStatement::TransactionRollback;
    } else {
      throw Error(ZDB_E_NAME, syntaxErrorText(s.position, "Transaction has no method \"" + action +
                                                              "\" (it has start, end and rollback)") +
                                  ".");
    }
    // The kind still being TransactionStart means no READONLY was read, so only then does the
    // message offer it as an alternative.
    expectPunct(")", s.kind == ZstStatement::TransactionStart ? "\")\" or READONLY" : "\")\"");
    return s;
  }

  // Reads a single value; there are no operators. In "a = 1 - 2" this returns after 1, and run()
  // then fails on "-" for want of a ";".
  ZstExpression expression() {
    ZstExpression e;
    e.position = peek().position;
    const ZstToken& token = peek();
    if (token.kind == ZstToken::String) {
      e.kind = ZstExpression::StringLiteral;
      e.text = next().text;
      return e;
    }
    if (isPunct("{")) return setLiteral(e);
    // The sign is taken only when a number follows. Otherwise "-" falls through to the "a value"
    // error below.
    if (isPunct("-") && peek(1).kind == ZstToken::Word && isNumber(peek(1).text)) {
      next();
      return integer(e, true);
    }
    if (isPunct("(")) {
      next();
      if (peek().kind != ZstToken::Word) fail("a class name in the cast");
      std::string cast = className();
      expectPunct(")", "\")\" after the class of the cast");
      // A cast may precede only a method call, and this test also establishes the leading word
      // that methodCall() relies on.
      if (peek().kind != ZstToken::Word || peek(1).kind != ZstToken::ColonColon)
        fail("a method call after the cast");
      // The assignment replaces the whole expression, position included, so the cast class must be
      // set after it.
      e = methodCall();
      e.castClass = cast;
      return e;
    }
    if (token.kind != ZstToken::Word) fail("a value");
    // These words must be caught before variableName(), which would refuse them as reserved.
    if (token.text == "NIL" || token.text == "TRUE" || token.text == "FALSE") {
      e.kind = token.text == "NIL"    ? ZstExpression::Nil
               : token.text == "TRUE" ? ZstExpression::True
                                      : ZstExpression::False;
      next();
      return e;
    }
    if (isNumber(token.text)) return integer(e, false);
    if (peek(1).kind == ZstToken::ColonColon) return methodCall();
    e.name = variableName();
    e.kind = ZstExpression::VariableRef;
    if (isPunct(".")) {
      next();
      if (peek().kind != ZstToken::Word) fail("an attribute name");
      e.attribute = next().text;
      e.kind = ZstExpression::AttributeRead;
    }
    return e;
  }

  ZstExpression integer(ZstExpression& e, bool negative) {
    const ZstToken& digits = next();
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look out of range.
    errno = 0;
    long long value = std::strtoll(digits.text.c_str(), nullptr, 10);
    // The sign is applied before the range check so that the lowest int can be written: with a
    // 32-bit int, 2147483648 is refused, but -2147483648 passes. Negating cannot overflow, as the
    // digits alone give a value from 0 to LLONG_MAX.
    if (negative) value = -value;
    if (errno != 0 || value < INT_MIN || value > INT_MAX) {
      throw Error(ZDB_E_SYNTAX,
                  syntaxErrorText(e.position, "the integer " + std::string(negative ? "-" : "") +
                                                  digits.text + " is out of range") +
                      ".");
    }
    e.kind = ZstExpression::IntegerLiteral;
    e.integer = static_cast<int>(value);
    return e;
  }

  ZstExpression setLiteral(ZstExpression& e) {
    next();
    e.kind = ZstExpression::SetLiteral;
    // The empty set is handled apart from the loop, which demands a literal after each comma and
    // so refuses {"a",}. Elements are kept in written order, duplicates included.
    if (isPunct("}")) {
      next();
      return e;
    }
    while (true) {
      if (peek().kind != ZstToken::String) fail("a string literal in the set");
      e.elements.push_back(next().text);
      if (isPunct("}")) {
        next();
        return e;
      }
      expectPunct(",", "\",\" or \"}\" in the set");
    }
  }

  // Morvane::HTML_Template.method(argument)[.chained()]
  ZstExpression methodCall() {
    ZstExpression e;
    e.position = peek().position;
    e.kind = ZstExpression::MethodCall;
    std::string cls = className();
    if (cls != kTemplateClass) {
      throw Error(ZDB_E_NAME, syntaxErrorText(e.position, "the class " + cls + " has no methods (only " +
                                                              std::string(kTemplateClass) + " has)") +
                                  ".");
    }
    expectPunct(".", "\".\" and a method of " + cls);
    if (peek().kind != ZstToken::Word) fail("a method name");
    // Kept before the name is consumed, so that an unknown method is reported at its own place.
    SourcePosition at = peek().position;
    e.method = next().text;
    if (kMethods.count(e.method) == 0) {
      throw Error(ZDB_E_NAME, syntaxErrorText(at, cls + " has no method \"" + e.method + "\"") + ".");
    }
    expectPunct("(", "\"(\" after the method name");
    if (peek().kind == ZstToken::String) {
      e.text = next().text;
    } else if (peek().kind == ZstToken::Word) {
      // text holds either the literal or the variable's name; argumentIsVariable tells which, so
      // readers must test it first.
      e.text = variableName();
      e.argumentIsVariable = true;
    } else {
      fail("a string literal or a String variable as the argument");
    }
    expectPunct(")", "\")\" after the argument");
    // getTemplate is not complete by itself: one of two calls must follow it. The other methods
    // return without looking for a chain, so a "." after them fails in run().
    if (e.method == "getTemplate") {
      if (!isPunct(".")) fail("\".writeAsStringList()\" or \".checkConstruction()\" after getTemplate(...)");
      next();
      if (peek().kind != ZstToken::Word) fail("writeAsStringList or checkConstruction");
      at = peek().position;
      e.chained = next().text;
      if (e.chained != "writeAsStringList" && e.chained != "checkConstruction") {
        throw Error(ZDB_E_NAME,
                    syntaxErrorText(at, "a template has no method \"" + e.chained +
                                            "\" (it has writeAsStringList and checkConstruction)") +
                        ".");
      }
      expectPunct("(", "\"(\"");
      expectPunct(")", "\")\"");
    }
    return e;
  }

  std::vector<ZstToken> tokens_;
  // Index of the current token, at most tokens_.size() - 1.
  size_t pos_ = 0;
};

}  // namespace

// The comparison is case-sensitive, so integer may name a variable while Integer may not. READONLY
// is absent because it has a meaning only inside Transaction.start().
bool isReservedWord(const std::string& word) {
  static const std::set<std::string> reserved = {"Integer",  "Boolean",     "String", "List",
                                                 "set",      "NIL",         "TRUE",   "FALSE",
                                                 "undefVar", "Transaction", "Session"};
  return reserved.count(word) != 0;
}

std::vector<ZstStatement> parseZst(const std::string& text) { return Parser(text).run(); }

}  // namespace zdb
