// The ZST parser: the forms it builds from statement texts, and where and why it refuses one.
#include "zdb/ZstParser.h"

#include <gtest/gtest.h>

#include "zdb/Error.h"
#include "zdbclient.h"

namespace {

using zdb::ZstExpression;
using zdb::ZstStatement;
using zdb::ZstType;

// Feeds statement texts straight to parseZst, without a session or database, and checks either the
// statements it returns or the zdb::Error it throws. Tests of accepted texts assert the number of
// statements first, because the lines after that index into the result. Variables in the texts
// need no declaration, since parsing looks at form; method names, however, are already checked
// here. Refusals are rows of one table.
TEST(ZstParserTest, DeclarationListsTakeSetPerName) {
  auto statements =
      zdb::parseZst("String name, empty;String set q, set r;String set a, b;Shop::Product self");
  ASSERT_EQ(statements.size(), 4u);
  ASSERT_EQ(statements[0].declarators.size(), 2u);
  EXPECT_EQ(statements[0].declarators[1].name, "empty");
  EXPECT_EQ(statements[0].declarators[1].type.kind, ZstType::String);
  EXPECT_EQ(statements[1].declarators[0].type.kind, ZstType::StringSet);
  EXPECT_EQ(statements[1].declarators[1].type.kind, ZstType::StringSet);
  // As in C declarators, "set" belongs to the name it precedes.
  EXPECT_EQ(statements[2].declarators[0].type.kind, ZstType::StringSet);
  EXPECT_EQ(statements[2].declarators[1].type.kind, ZstType::String);
  EXPECT_EQ(statements[3].declarators[0].type, (ZstType{ZstType::Object, "Shop::Product"}));
}

TEST(ZstParserTest, CastsMethodChainsEscapesAndUndefineLists) {
  // C++ takes off one level of escapes first, so the parser still sees backslashes before the
  // inner quotes, the second backslash and the n. The empty statements at the end add nothing to
  // the count of three.
  auto statements = zdb::parseZst(
      "self = (Shop::Product)Morvane::HTML_Template.convertToOid(\"Shop::Product::p1\");"
      "l = Morvane::HTML_Template.getTemplate(\"a \\\"b\\\" \\\\c\\n\").writeAsStringList();"
      "undefVar q name empty ;;");
  ASSERT_EQ(statements.size(), 3u);
  // The cast has no node of its own: it is a class name kept on the method call it applies to.
  const ZstExpression& cast = statements[0].value;
  EXPECT_EQ(cast.kind, ZstExpression::MethodCall);
  EXPECT_EQ(cast.castClass, "Shop::Product");
  EXPECT_EQ(cast.method, "convertToOid");
  EXPECT_EQ(cast.text, "Shop::Product::p1");
  EXPECT_EQ(statements[1].value.text, "a \"b\" \\c\n");
  EXPECT_EQ(statements[1].value.chained, "writeAsStringList");
  EXPECT_EQ(statements[2].names, (std::vector<std::string>{"q", "name", "empty"}));
}

TEST(ZstParserTest, NumbersAndWordsThatStartWithDigits) {
  // A word such as 2x may start with a digit and still be a name, while 7 alone is a number. The
  // last statement needs no semicolon.
  auto statements = zdb::parseZst("Integer i, 2x; i = -2147483648; 2x = 7");
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0].declarators[1].name, "2x");
  // Written as a difference because 2147483648 does not fit an int before the minus is applied.
  // The parser has to accept it with the sign, though it refuses the same digits without one
  // below.
  EXPECT_EQ(statements[1].value.integer, -2147483647 - 1);
  EXPECT_EQ(statements[2].target, "2x");
}

TEST(ZstParserTest, RefusalsSayWhereAndWhy) {
  // The message is looked for as a part of the error text, so a row may leave out the position.
  // Columns count from 1: in "String a b;" the b is at column 10, and an open string is reported
  // at its opening quote. An unknown method gives ZDB_E_NAME, a malformed text ZDB_E_SYNTAX.
  struct Case {
    const char* text;
    int code;
    const char* message;
  } cases[] = {
      {"", ZDB_E_SYNTAX, "The statement text holds no statement."},
      {" ; ;", ZDB_E_SYNTAX, "The statement text holds no statement."},
      {"String a b;", ZDB_E_SYNTAX,
       "Syntax error at line 1, column 10: expected \";\" after the statement, found \"b\"."},
      {"x = ;", ZDB_E_SYNTAX, "Syntax error at line 1, column 5: expected a value, found \";\"."},
      {"String s;\ns = \"open", ZDB_E_SYNTAX,
       "Syntax error at line 2, column 5: a string literal that is not closed."},
      {"s = \"\\q\";", ZDB_E_SYNTAX, "the unknown escape \\q"},
      {"String set;", ZDB_E_SYNTAX, "expected a variable name, found \";\""},
      {"String NIL;", ZDB_E_SYNTAX, "\"NIL\" is a reserved word and cannot name a variable"},
      {"i = 2147483648;", ZDB_E_SYNTAX, "the integer 2147483648 is out of range"},
      {"x = Morvane::HTML_Template.dropAll(\"a\");", ZDB_E_NAME,
       "Morvane::HTML_Template has no method \"dropAll\""},
      {"x = Shop::Product.convertToOid(\"a\");", ZDB_E_NAME, "the class Shop::Product has no methods"},
      {"x = Morvane::HTML_Template.getTemplate(\"a\");", ZDB_E_SYNTAX,
       "expected \".writeAsStringList()\" or \".checkConstruction()\" after getTemplate(...)"},
      {"x = Morvane::HTML_Template.getTemplate(\"a\").render();", ZDB_E_NAME,
       "a template has no method \"render\""},
      {"Transaction.commit();", ZDB_E_NAME, "Transaction has no method \"commit\""},
      {"Transaction.start(WRITE);", ZDB_E_SYNTAX, "expected \")\" or READONLY"},
      {"Morvane::HTML_Template.convertToOid(\"a\");", ZDB_E_SYNTAX, "a method call is no statement"},
      {"x = a:b;", ZDB_E_SYNTAX, "a single \":\""},
      {"x = #;", ZDB_E_SYNTAX, "unexpected character \"#\""},
      {"undefVar;", ZDB_E_SYNTAX, "expected a variable name"},
      {"Shop self;", ZDB_E_SYNTAX, "expected \"=\""},
  };
  for (const Case& c : cases) {
    try {
      zdb::parseZst(c.text);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const zdb::Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << " -> " << e.what();
    }
  }
}

}  // namespace
