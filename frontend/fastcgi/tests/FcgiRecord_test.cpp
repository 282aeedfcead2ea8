// The record reader and the name-value pairs: records in pieces of any size, padding, the version check,
// and pairs whose lengths run past their data.
#include "frontend/fastcgi/FcgiRecord.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/fastcgi/tests/FcgiClient.h"

namespace {

// The same three records are cut at every piece size, so a header or its content may arrive over
// many takes: with pieces of 3, the 8-byte header of the first record is whole only after the
// third.
TEST(FcgiRecordTest, RecordsComeOutWholeFromPiecesOfAnySize) {
  // 70000 % 65536 is 4464, or 0x1170, so the second record needs both bytes of its content length.
  // Its id 0x1234 likewise has two different bytes, and swapping them would show.
  const std::string stream = fcgitest::record(fcgi::kParams, 7, "abc", 5) +
                             fcgitest::record(fcgi::kStdin, 0x1234, std::string(70000 % 65536, 'x')) +
                             fcgitest::record(fcgi::kStdin, 1, "");
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{4096}, stream.size()}) {
    SCOPED_TRACE(piece);
    fcgi::RecordReader reader;
    std::vector<fcgi::Record> records;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      // One piece can complete several records, and with the whole stream as the piece all three
      // come from a single take; hence next is called until it has none left.
      reader.take(stream.data() + at, std::min(piece, stream.size() - at));
      while (std::optional<fcgi::Record> record = reader.next()) records.push_back(*record);
      // Never more than one record and the piece it was given last.
      EXPECT_LE(reader.pending(), 8 + 65535 + 255 + piece);
    }
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].type, fcgi::kParams);
    EXPECT_EQ(records[0].requestId, 7);
    EXPECT_EQ(records[0].content, "abc");
    EXPECT_EQ(records[1].requestId, 0x1234);
    EXPECT_EQ(records[1].content, std::string(70000 % 65536, 'x'));
    EXPECT_EQ(records[2].content, "");
    // Nothing pending means that the padding and the empty last record were consumed too.
    EXPECT_EQ(reader.pending(), 0u);
  }
}

TEST(FcgiRecordTest, AnotherVersionIsNoRecord) {
  std::string bytes = fcgitest::record(fcgi::kParams, 1, "abc");
  // The version is the first byte of a record's header.
  bytes[0] = 2;
  fcgi::RecordReader reader;
  reader.take(bytes.data(), bytes.size());
  EXPECT_THROW(reader.next(), fcgi::ProtocolException);
}

TEST(FcgiRecordTest, PairsWithShortAndLongLengths) {
  // A single length byte reaches only 127; 300 takes the four-byte form, 80 00 01 2c, with the top
  // bit as its mark.
  const std::string longValue(300, 'v');
  const fcgitest::Params params{{"SCRIPT_NAME", "/cgi-bin/zdb-get.exe"}, {"EMPTY", ""}, {"LONG", longValue}};
  fcgi::Pairs pairs;
  ASSERT_TRUE(fcgi::decodePairs(fcgitest::pairs(params), pairs));
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], std::make_pair(std::string("SCRIPT_NAME"), std::string("/cgi-bin/zdb-get.exe")));
  EXPECT_EQ(pairs[1].second, "");
  EXPECT_EQ(pairs[2].second, longValue);

  // What the front end writes reads back the same.
  std::string written;
  fcgi::appendPair(written, "LONG", longValue);
  fcgi::Pairs back;
  ASSERT_TRUE(fcgi::decodePairs(written, back));
  EXPECT_EQ(back, fcgi::Pairs({{"LONG", longValue}}));
}

TEST(FcgiRecordTest, PairsThatRunPastTheirData) {
  // The byte counts are explicit because a NUL would end the text early, and the literals are
  // split because "ab" would otherwise be read as more hex digits. The largest lengths are
  // 2147483647 each once the mark bit is off, so adding them overflows a signed 32-bit sum.
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"a name length alone", std::string("\x05", 1)},
      {"a long length cut short", std::string("\x80\x00", 2)},
      {"a name longer than what follows", std::string("\x05\x01"
                                                      "ab",
                                                      4)},
      {"a value longer than what follows", std::string("\x01\x05"
                                                       "ab",
                                                       4)},
      {"the largest lengths", std::string("\xff\xff\xff\xff\xff\xff\xff\xff"
                                          "ab",
                                          10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fcgi::Pairs pairs;
    EXPECT_FALSE(fcgi::decodePairs(c.data, pairs));
  }
}

TEST(FcgiRecordTest, BeginRequestNeedsItsWholeBody) {
  EXPECT_FALSE(fcgi::decodeBeginRequest(std::string(7, '\0')).has_value());
  // The role is the first two bytes, high byte first, and the flags are the third.
  std::optional<fcgi::BeginRequest> begin =
      fcgi::decodeBeginRequest(std::string("\x00\x01\x01\0\0\0\0\0", 8));
  ASSERT_TRUE(begin.has_value());
  EXPECT_EQ(begin->role, fcgi::kResponder);
  EXPECT_EQ(begin->flags, fcgi::kKeepConnection);
}

}  // namespace
