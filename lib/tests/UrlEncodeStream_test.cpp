// The framing of values on the wire: encoding into short lines, the end mark, and decoding back.
#include "lib/UrlEncodeStream.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/FileInputStream.h"
#include "lib/FileOutputStream.h"
#include "lib/tests/StreamTestSupport.h"

namespace {

// Pins down the wire form in both directions. One helper runs a caller's writes through an encoder
// into a scratch file and returns the file's text; the other puts given text into a file and opens
// it for a decoder. The tests compare exact bytes for encoding, a table of inputs for decoding,
// and then join the two in a round trip. Target ownership is checked by counting deletions.
class UrlEncodeStreamTest : public ::testing::Test {
 protected:
  // What writing through an encoder over a file puts into the file.
  template <typename Write>
  std::string encoded(Write write) {
    std::string path = scratch_.file("wire" + std::to_string(++files_));
    {
      // The 1 hands the file stream to the encoder, so leaving the inner block destroys both and
      // the file is complete before it is read.
      UrlEncodeStream encoder(new FileOutputStream(path.c_str()), 1);
      write(encoder);
    }
    return readWholeFile(path);
  }

  // A file holding wire, opened as a stream.
  std::unique_ptr<FileInputStream> wireOf(const std::string& wire) {
    std::string path = scratch_.file("wire" + std::to_string(++files_));
    writeWholeFile(path, wire);
    return std::make_unique<FileInputStream>(path.c_str());
  }

  TempDir scratch_;  // the files of the test
  // Both helpers count up here, so several calls in one test never share a file.
  int files_ = 0;
};

TEST_F(UrlEncodeStreamTest, EncodesIntoShortLines) {
  std::string letters(100, 'a');
  std::string threeByteCodes(30, '/');
  EXPECT_EQ(encoded([](UrlEncodeStream& e) { e.write("a /"); }), "a+%2F\n");
  // A line ends once it is longer than 70 characters: 71 letters go on the first, the other 29 on
  // the second.
  EXPECT_EQ(encoded([&](UrlEncodeStream& e) { e.write(letters.c_str()); }),
            std::string(71, 'a') + "\n" + std::string(29, 'a') + "\n");
  EXPECT_EQ(encoded([](UrlEncodeStream& e) { e.write(""); }), "\n");
  EXPECT_EQ(encoded([](UrlEncodeStream& e) { e.write(static_cast<const char*>(nullptr)); }), "\n");
  // Codes are never split: a line ends after the code that takes it past 70 characters.
  std::string wire = encoded([&](UrlEncodeStream& e) { e.write(String(threeByteCodes.c_str())); });
  std::string firstLine = wire.substr(0, wire.find('\n'));
  // Each "/" becomes the three characters %2F. After 23 codes the line has 69 characters, which is
  // not past 70, so a 24th follows and makes 72.
  EXPECT_EQ(firstLine.size(), 72u);
  EXPECT_EQ(wire, std::string(firstLine + "\n" + std::string(wire.substr(73))));
  // "~", "-", "_" and "." are written as codes too, and \xff must come out as two digits even
  // where char is signed.
  EXPECT_EQ(encoded([](UrlEncodeStream& e) { e.write("\xff\x01~-_.\r\n"); }), "%FF%01%7E%2D%5F%2E%0D%0A\n");
}

TEST_F(UrlEncodeStreamTest, WriteLineEncodesTheNewlineAndFinishEndsTheValue) {
  EXPECT_EQ(encoded([](UrlEncodeStream& e) { e.writeLine("ab"); }), "ab\n%0A\n");
  EXPECT_EQ(encoded([](UrlEncodeStream& e) { e.writeLine(String("x y")); }), "x+y\n%0A\n");
  EXPECT_EQ(encoded([](UrlEncodeStream& e) {
              e.write("v");
              e.finish();
            }),
            "v\n#\n");
  std::string path = scratch_.file("crlf");
  FileOutputStream target(path.c_str());
  // Only the end mark takes the target's terminator: the expected text has a plain newline after
  // "v" but \r\n after "#".
  target.setLineTerminator("\r\n");
  UrlEncodeStream encoder(&target, 0);
  encoder.write("v");
  encoder.finish();
  // The encoder itself neither reads nor closes its target.
  EXPECT_EQ(encoder.readLine(1), nullptr);
  EXPECT_EQ(encoder.readChunk(), nullptr);
  encoder.close();
  target.write("still open");
  EXPECT_EQ(readWholeFile(path), "v\n#\r\nstill open");
}

TEST_F(UrlEncodeStreamTest, DecodesOneValueUpToTheEndMark) {
  struct Case {
    std::string wire;
    const char* value;  // null: no value
  };
  // An empty value reads back as no value, and raw blanks, tabs and "-" are dropped. A missing
  // second digit counts as 0, so %4 gives 0x40, "@". A "#" inside a line ends the value as well,
  // and so does the end of input.
  const Case cases[] = {
      {"a+%2F\n#\n", "a /"},   {"#\n", nullptr},
      {"\n#\n", nullptr},      {"ab\n%0A\n#\r\n", "ab\n"},
      {"%7e%7E\n#\n", "~~"},   {"a b\t-c\n#\n", "abc"},
      {"%G1\n#\n", "\x01"},    {"x%4\n#\n", "x@"},
      {"x%\n1\n#\n", "x"},     {"un#ended\nignored\n#\n", "un"},
      {"no mark\n", "nomark"}, {"", nullptr},
  };
  for (const Case& c : cases) {
    auto source = wireOf(c.wire);
    UrlEncodeStream decoder(source.get(), 0);
    // The old text shows that a read without a value still empties the string.
    String out("old content");
    String* value = decoder.readDecoded(out);
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr) << c.wire;
      EXPECT_EQ(out.length(), 0) << c.wire;
    } else {
      EXPECT_EQ(value, &out) << c.wire;
      EXPECT_STREQ(out.text(), c.value) << ::testing::PrintToString(c.wire);
    }
  }
}

TEST_F(UrlEncodeStreamTest, EveryByteSurvivesTheRoundTrip) {
  std::string bytes;
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  }
  std::string wire = encoded([&](UrlEncodeStream& e) {
    // The length is passed because the bytes include zeros. They also include "#", which must
    // travel as a code, since a raw one would end the value.
    e.write(bytes.data(), static_cast<int>(bytes.size()));
    e.finish();
    e.write("second value");
    e.finish();
  });
  auto source = wireOf(wire);
  UrlEncodeStream decoder(source.get(), 0);
  String out;
  ASSERT_EQ(decoder.readDecoded(out), &out);
  ASSERT_EQ(out.length(), static_cast<int>(bytes.size()));
  for (int i = 0; i < out.length(); ++i) ASSERT_EQ(out.charAt(i), bytes[i]) << i;
  // The first read has to stop right after its own mark, or the second value would be lost.
  ASSERT_EQ(decoder.readDecoded(out), &out);
  EXPECT_STREQ(out.text(), "second value");
  EXPECT_EQ(decoder.readDecoded(out), nullptr);
}

// A target that counts its deletions.
class CountedStream : public Stream {
 public:
  explicit CountedStream(int& deleted) : deleted_(deleted) {}
  ~CountedStream() override { ++deleted_; }

 private:
  // Refers to the test's counter, which must outlive the stream.
  int& deleted_;
};

TEST_F(UrlEncodeStreamTest, DeletesItsTargetOnlyWhenItOwnsIt) {
  int deleted = 0;
  // Destroyed only when the test returns, so its own deletion is in neither count below.
  CountedStream kept(deleted);
  { UrlEncodeStream borrowing(&kept, 0); }
  EXPECT_EQ(deleted, 0);
  { UrlEncodeStream owning(new CountedStream(deleted), 1); }
  EXPECT_EQ(deleted, 1);
}

}  // namespace
