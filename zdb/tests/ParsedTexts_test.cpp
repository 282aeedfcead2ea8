// The statement texts a session keeps parsed: the same text gives the same statements, a text that does not
// parse fails every time, and the bounds hold.
#include "zdb/ParsedTexts.h"

#include <gtest/gtest.h>

#include <string>

#include "zdb/Error.h"

namespace {

using zdb::ParsedTexts;

TEST(ParsedTextsTest, ATextIsParsedOnceAndKeptForItsVeryText) {
  ParsedTexts texts;
  ParsedTexts::Statements first = texts.parsed("Transaction.start();");
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().kind, zdb::ZstStatement::TransactionStart);
  EXPECT_EQ(texts.parsed("Transaction.start();"), first);
  // Another text, however alike, is parsed on its own.
  ParsedTexts::Statements other = texts.parsed("Transaction.start(READONLY);");
  EXPECT_NE(other, first);
  EXPECT_EQ(other->front().kind, zdb::ZstStatement::TransactionStartRead);
  EXPECT_EQ(texts.size(), 2u);
}

TEST(ParsedTextsTest, ATextThatDoesNotParseFailsEveryTimeAndIsNotKept) {
  ParsedTexts texts;
  for (int i = 0; i < 2; ++i) EXPECT_THROW(texts.parsed("Integer ;"), zdb::Error);
  EXPECT_EQ(texts.size(), 0u);
}

TEST(ParsedTextsTest, LongTextsAreNotKeptAndAFullTableStartsAfresh) {
  ParsedTexts texts;
  const std::string longText = "String a; a = \"" + std::string(ParsedTexts::kLongestText, 'x') + "\";";
  ParsedTexts::Statements once = texts.parsed(longText);
  EXPECT_EQ(once->size(), 2u);
  EXPECT_NE(texts.parsed(longText), once);
  EXPECT_EQ(texts.size(), 0u);

  for (size_t i = 0; i < ParsedTexts::kMostTexts; ++i) texts.parsed("Integer v" + std::to_string(i) + ";");
  EXPECT_EQ(texts.size(), ParsedTexts::kMostTexts);
  texts.parsed("Integer w;");
  EXPECT_EQ(texts.size(), 1u);
}

}  // namespace
