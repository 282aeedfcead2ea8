// Multimedia objects through zdbGetMMData: pieces of at most 4096 bytes, the last one flagged, the order of
// the modes, and holders that outlive their transfer or their session.
#include <gtest/gtest.h>

#include "zdb/MediaStore.h"
#include "zdb/ObjectStore.h"
#include "zdb/tests/TestDatabase.h"

namespace {

using zdbtest::exec;

// Stores generated bytes as media objects and reads them back through a holder: the object goes
// into a session variable, zdbGetVar fills the holder from it, and then START, NEXT and STOP run
// on that holder. The transfer belongs to the holder, so the tests also refill it, call the modes
// out of order and free it after its session. Comparing all the bytes shows pieces that are lost,
// repeated or swapped.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  // The product alone repeats every 256 bytes, which would make all pieces of 4096 alike. Adding i
  // / 4096 shifts each piece by one: byte 0 is 0 and byte 4096 is 1.
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 7919 + i / 4096) & 0xff);
  return bytes;
}

class ZdbMediaTest : public zdbtest::BackendTest {
 protected:
  void add(const std::string& id, const std::string& bytes) {
    zdb::addMediaFromFile(db_.store(), "Shop::Picture", id, db_.writeFile(id + ".bin", bytes),
                          "application/octet-stream", {});
  }
  void take(const std::string& id) {
    // A failed ASSERT leaves only this helper and not the calling test, which goes on and fails at
    // its next step.
    ASSERT_EQ(exec(session_.get(),
                   "Shop::Picture MV_mediaData; MV_mediaData = (Shop::Picture)"
                   "Morvane::HTML_Template.convertToOid(\"Shop::Picture::" +
                       id + "\");"),
              0)
        << zdbtest::errorText(session_.get());
  }
  // Lets take() run again in the same session, because it declares MV_mediaData each time.
  void drop() { ASSERT_EQ(exec(session_.get(), "MV_mediaData = NIL;undefVar MV_mediaData;"), 0); }

  zdbtest::TestSession session_{db_};
};

TEST_P(ZdbMediaTest, BytesComeInFullPiecesAndTheLastOneIsFlagged) {
  // The sizes lie on and next to the limit of a piece, with an empty object and one of a mebibyte
  // at the two ends.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{3 * 4096 + 5},
                      size_t{1 << 20}}) {
    SCOPED_TRACE(size);
    std::string bytes = pattern(size);
    std::string id = "m" + std::to_string(size);
    add(id, bytes);
    take(id);
    zdbtest::MediaRead read = zdbtest::readMedia(session_.get(), "MV_mediaData");
    EXPECT_EQ(read.startResult, 0);
    EXPECT_EQ(read.lastResult, ZDB_NO_MORE);
    EXPECT_EQ(read.stopResult, 0);
    // Compared inside EXPECT_TRUE so that a failure does not print up to a mebibyte of bytes.
    EXPECT_TRUE(read.bytes == bytes);
    // Rounds up: 4096 bytes make one piece, 4097 two and 12293 four. At exactly 4096 the full
    // piece itself carries the end flag, with no empty piece after it. An empty object still gives
    // one piece, of length 0.
    size_t expectedPieces = size == 0 ? 1 : (size + 4095) / 4096;
    ASSERT_EQ(read.pieces.size(), expectedPieces);
    // Written as i + 1 < size because size - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < read.pieces.size(); i++) EXPECT_EQ(read.pieces[i], 4096);
    drop();
  }
}

TEST_P(ZdbMediaTest, SmallBuffersGetSmallPiecesAndLargeOnesNoMoreThan4096) {
  add("pic", pattern(10000));
  take("pic");
  zdbtest::Holder holder;
  ASSERT_EQ(zdbGetVar(session_.get(), "MV_mediaData", holder.get()), 0);
  std::vector<char> buffer(20000);
  int length = -1;
  long transferred = -1;
  ASSERT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMSTART, &transferred), 0);
  // START only opens the transfer: it delivers no bytes, even into a large buffer.
  EXPECT_EQ(transferred, 0);
  ASSERT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer.data(), 100, &length, ZDBMMNEXT, &transferred),
            0);
  // The buffer size limits the piece here; in the next call the limit is 4096, although the buffer
  // holds 20000.
  EXPECT_EQ(length, 100);
  ASSERT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMNEXT, &transferred), 0);
  EXPECT_EQ(length, 4096);
  // The count covers the whole transfer and not just the last call: 100 + 4096.
  EXPECT_EQ(transferred, 4196);
  ASSERT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMNEXT, &transferred), 0);
  ASSERT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMNEXT, &transferred),
      ZDB_NO_MORE);
  // What remains is 10000 - 100 - 8192 = 1708 bytes, and they arrive in the same call as the end
  // flag.
  EXPECT_EQ(length, 10000 - 100 - 2 * 4096);
  EXPECT_EQ(transferred, 10000);
  // Asked again after the end: no bytes, no error.
  EXPECT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMNEXT, &transferred), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMSTOP, &transferred), 0);
}

TEST_P(ZdbMediaTest, ModesOutOfOrderAndValuesThatHoldNoMediaAreRefused) {
  zdb::addObject(db_.store(), "Shop::Product", "p1", {{"name", "Chair"}});
  add("pic", "abc");
  ASSERT_EQ(exec(session_.get(),
                 "String text; text = \"x\"; Shop::Product plain; plain = (Shop::Product)"
                 "Morvane::HTML_Template.convertToOid(\"Shop::Product::p1\");"),
            0);
  take("pic");
  char buffer[4096];
  int length = 0;
  zdbtest::Holder holder;

  ASSERT_EQ(zdbGetVar(session_.get(), "MV_mediaData", holder.get()), 0);
  // The holder has a media object but START was not called. The last argument may be null when the
  // running count is not wanted.
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, ZDBMMNEXT, nullptr),
            ZDB_E_STATE);
  EXPECT_EQ(zdbtest::errorText(session_.get()), "No media transfer has been started on this holder.");
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, 9, nullptr), ZDB_E_ARGUMENT);
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, nullptr, ZDBMMSTART, nullptr),
            ZDB_E_ARGUMENT);
  // STOP is accepted without a transfer, so a caller can stop without knowing whether its START
  // succeeded.
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, ZDBMMSTOP, nullptr), 0);

  ASSERT_EQ(zdbGetVar(session_.get(), "plain", holder.get()), 0);
  // Two different refusals follow: an object without media is "not found", while a String is the
  // wrong type of value.
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, ZDBMMSTART, nullptr),
            ZDB_E_NOT_FOUND);
  EXPECT_EQ(zdbtest::errorText(session_.get()), "The object Shop::Product::p1 holds no multimedia data.");
  ASSERT_EQ(zdbGetVar(session_.get(), "text", holder.get()), 0);
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, ZDBMMSTART, nullptr),
            ZDB_E_TYPE);
}

TEST_P(ZdbMediaTest, AnUnfinishedTransferEndsWithItsHolderEvenAfterTheSession) {
  add("pic", pattern(50000));
  take("pic");
  // Taken out of the wrapper because the session has to end before the holder is freed, an order
  // the wrappers would not give.
  zdbSession* session = session_.release();
  zdbData* holder = zdbAllocData();
  ASSERT_EQ(zdbGetVar(session, "MV_mediaData", holder), 0);
  char buffer[4096];
  int length = 0;
  ASSERT_EQ(zdbGetMMData(session, holder, buffer, 4096, &length, ZDBMMSTART, nullptr), 0);
  ASSERT_EQ(zdbGetMMData(session, holder, buffer, 4096, &length, ZDBMMNEXT, nullptr), 0);
  // Only 4096 of the 50000 bytes have been read, so the transfer is still open when the session
  // ends.
  EXPECT_EQ(length, 4096);
  EXPECT_EQ(zdbSesEnd(session), 0);
  EXPECT_EQ(zdbFreeData(holder), 0);

  // A new session reads the object whole, and refilling a holder ends its transfer.
  zdbtest::TestSession again(db_);
  ASSERT_EQ(exec(again.get(),
                 "Shop::Picture m; m = (Shop::Picture)"
                 "Morvane::HTML_Template.convertToOid(\"Shop::Picture::pic\");"),
            0);
  zdbtest::Holder reused;
  ASSERT_EQ(zdbGetVar(again.get(), "m", reused.get()), 0);
  ASSERT_EQ(zdbGetMMData(again.get(), reused.get(), buffer, 4096, &length, ZDBMMSTART, nullptr), 0);
  ASSERT_EQ(zdbGetVar(again.get(), "m", reused.get()), 0);
  // START succeeded on this holder, so the refusal shows that the second zdbGetVar dropped the
  // transfer, even though it fetched the same variable.
  EXPECT_EQ(zdbGetMMData(again.get(), reused.get(), buffer, 4096, &length, ZDBMMNEXT, nullptr), ZDB_E_STATE);
  EXPECT_EQ(zdbtest::readMedia(again.get(), "m").bytes, pattern(50000));
}

ZDB_ON_BOTH_BACKENDS(ZdbMediaTest);

}  // namespace
