// Multimedia objects through zdbGetMMData: pieces of at most 4096 bytes, the last one flagged, the order of
// the modes, holders that outlive their transfer or their session, stretches read from where they start,
// and the validators kept with the bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>

#include "zdb/Database.h"
#include "zdb/DbEnvFile.h"
#include "zdb/Error.h"
#include "zdb/MediaStore.h"
#include "zdb/ObjectStore.h"
#include "zdb/tests/TestDatabase.h"

namespace {

using zdbtest::exec;

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  // The first term alone repeats every 256 bytes, so all 4096-byte pieces would look alike. Adding
  // i / 4096 shifts each piece by one: byte 0 is 0, byte 4096 is 1, byte 8192 is 2. A piece that
  // is repeated, left out or swapped with its neighbour therefore fails the comparison.
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 7919 + i / 4096) & 0xff);
  return bytes;
}

// add() stores an object, take() puts it into the session variable MV_mediaData and drop() removes
// that variable. A test that reads several objects calls take() and drop() in pairs, because each
// take() declares the variable anew.
class ZdbMediaTest : public zdbtest::BackendTest {
 protected:
  void add(const std::string& id, const std::string& bytes) {
    // The file is named after the id, so several objects in one test do not overwrite each other's
    // source file.
    zdb::addMediaFromFile(db_.store(), "Shop::Picture", id, db_.writeFile(id + ".bin", bytes),
                          "application/octet-stream", {});
  }
  void take(const std::string& id) {
    // A failing ASSERT leaves only this helper, not the test that called it; the test goes on and
    // fails at its next use of the variable.
    ASSERT_EQ(exec(session_.get(),
                   "Shop::Picture MV_mediaData; MV_mediaData = (Shop::Picture)"
                   "Morvane::HTML_Template.convertToOid(\"Shop::Picture::" +
                       id + "\");"),
              0)
        << zdbtest::errorText(session_.get());
  }
  void drop() { ASSERT_EQ(exec(session_.get(), "MV_mediaData = NIL;undefVar MV_mediaData;"), 0); }

  zdbtest::TestSession session_{db_};
};

TEST_P(ZdbMediaTest, BytesComeInFullPiecesAndTheLastOneIsFlagged) {
  // The sizes lie on and around the piece limit: empty, one byte, one below, exact, one above, a
  // short fourth piece, and 1 MiB, which is 256 full pieces.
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
    // Compared inside EXPECT_TRUE so that a failure does not print up to a megabyte of bytes.
    EXPECT_TRUE(read.bytes == bytes);
    // Rounded up: 4096 bytes give (4096 + 4095) / 4096 = 1 piece and 4097 give 2. The formula
    // gives 0 for an empty object, but that still delivers one piece, of length 0, which carries
    // the flag.
    size_t expectedPieces = size == 0 ? 1 : (size + 4095) / 4096;
    ASSERT_EQ(read.pieces.size(), expectedPieces);
    // The last piece may be short and is left out. Writing i + 1 < size avoids subtracting from an
    // unsigned size.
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
  // Both start at -1, a value no successful call leaves, so the checks show that the calls really
  // wrote them.
  int length = -1;
  long transferred = -1;
  // The start only opens the transfer: it delivers no bytes and sets the running total to 0.
  ASSERT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMSTART, &transferred), 0);
  EXPECT_EQ(transferred, 0);
  // The piece is cut to the 100 bytes the caller allows, and the next one continues at byte 100,
  // not at the next multiple of 4096.
  ASSERT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer.data(), 100, &length, ZDBMMNEXT, &transferred),
            0);
  EXPECT_EQ(length, 100);
  ASSERT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMNEXT, &transferred), 0);
  EXPECT_EQ(length, 4096);
  // The total counts from the start of the transfer: 100 + 4096.
  EXPECT_EQ(transferred, 4196);
  ASSERT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMNEXT, &transferred), 0);
  ASSERT_EQ(
      zdbGetMMData(session_.get(), holder.get(), buffer.data(), 20000, &length, ZDBMMNEXT, &transferred),
      ZDB_NO_MORE);
  // The 10000 bytes arrive as 100, 4096, 4096 and 1708; the last call both delivers its bytes and
  // reports the end.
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
  // The holder has its value, but no transfer was started on it; filling a holder does not start
  // one.
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, ZDBMMNEXT, nullptr),
            ZDB_E_STATE);
  EXPECT_EQ(zdbtest::errorText(session_.get()), "No media transfer has been started on this holder.");
  // 9 is none of the three modes.
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, 9, nullptr), ZDB_E_ARGUMENT);
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, nullptr, ZDBMMSTART, nullptr),
            ZDB_E_ARGUMENT);
  // A stop without a start succeeds, so a caller may stop without knowing whether its transfer
  // ever began.
  EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, ZDBMMSTOP, nullptr), 0);

  // The same holder is filled again for the two remaining cases: an object without media gives
  // "not found", a value that is no object gives a type error.
  ASSERT_EQ(zdbGetVar(session_.get(), "plain", holder.get()), 0);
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
  // Plain pointers in place of the test's wrappers, because this test needs the unusual order: the
  // session ends first, the holder is freed afterwards.
  zdbSession* session = session_.release();
  zdbData* holder = zdbAllocData();
  ASSERT_EQ(zdbGetVar(session, "MV_mediaData", holder), 0);
  char buffer[4096];
  int length = 0;
  ASSERT_EQ(zdbGetMMData(session, holder, buffer, 4096, &length, ZDBMMSTART, nullptr), 0);
  // One piece of the 50000 bytes is taken, so the transfer is open in the middle of the object
  // when the session ends.
  ASSERT_EQ(zdbGetMMData(session, holder, buffer, 4096, &length, ZDBMMNEXT, nullptr), 0);
  EXPECT_EQ(length, 4096);
  EXPECT_EQ(zdbSesEnd(session), 0);
  // Here the holder still has its open transfer while its session is gone; freeing it has to work
  // without the session.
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
  // The same variable goes into the same holder again. That is enough to end the transfer, so the
  // next piece is refused until a new start.
  ASSERT_EQ(zdbGetVar(again.get(), "m", reused.get()), 0);
  EXPECT_EQ(zdbGetMMData(again.get(), reused.get(), buffer, 4096, &length, ZDBMMNEXT, nullptr), ZDB_E_STATE);
  // Neither abandoned transfer may leave anything behind that shortens or blocks a later read.
  EXPECT_EQ(zdbtest::readMedia(again.get(), "m").bytes, pattern(50000));
}

// What a transfer narrowed with zdbSetMMRange delivers, or the result of zdbSetMMRange when it refuses.
struct Stretch {
  std::string bytes;
  // -1 stands for a call that was not reached; 0 means the range was accepted.
  int rangeResult = -1;
  // The result of the last piece that was asked for; it stays -1 when the range was refused.
  int lastResult = -1;
};

Stretch readStretch(zdbSession* session, long first, long length) {
  zdbtest::Holder holder;
  Stretch stretch;
  if (zdbGetVar(session, "MV_mediaData", holder.get()) != 0) return stretch;
  char buffer[4096];
  int got = 0;
  long transferred = 0;
  // The range is set on a started transfer, before its first piece is fetched; zdbSetMMRange then
  // decides whether the stretch fits the object.
  zdbGetMMData(session, holder.get(), buffer, 4096, &got, ZDBMMSTART, &transferred);
  stretch.rangeResult = zdbSetMMRange(session, holder.get(), first, length);
  if (stretch.rangeResult != 0) return stretch;
  for (;;) {
    stretch.lastResult = zdbGetMMData(session, holder.get(), buffer, 4096, &got, ZDBMMNEXT, &transferred);
    // Appended before the result is looked at, since ZDB_NO_MORE still brings bytes with it.
    stretch.bytes.append(buffer, static_cast<size_t>(got));
    // An empty stretch returns 0 with no bytes and never ZDB_NO_MORE; without the test of got the
    // loop would not end.
    if (stretch.lastResult != 0 || got == 0) break;
  }
  zdbGetMMData(session, holder.get(), buffer, 4096, &got, ZDBMMSTOP, &transferred);
  return stretch;
}

TEST_P(ZdbMediaTest, AStretchDeliversExactlyItsBytes) {
  // 196708 bytes: three stored pieces of 65536 and a fourth that holds only 100.
  const size_t size = 3 * 65536 + 100;
  const std::string bytes = pattern(size);
  add("clip", bytes);
  take("clip");
  // The second case covers bytes 65526 to 65545 and so needs two stored pieces. The last one
  // covers 70000 to 78999, which lies within the second stored piece but takes three transfer
  // pieces: 4096, 4096 and 808.
  const struct {
    const char* name;
    long first;
    long length;
  } cases[] = {
      {"the first byte", 0, 1},
      {"across a stored piece's end", 65536 - 10, 20},
      {"the last bytes", static_cast<long>(size) - 7, 7},
      {"the whole object", 0, static_cast<long>(size)},
      {"nothing at the end", static_cast<long>(size), 0},
      {"more than a transfer piece inside a stored one", 70000, 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stretch stretch = readStretch(session_.get(), c.first, c.length);
    ASSERT_EQ(stretch.rangeResult, 0) << zdbtest::errorText(session_.get());
    EXPECT_TRUE(stretch.bytes == bytes.substr(static_cast<size_t>(c.first), static_cast<size_t>(c.length)));
    // With nothing to deliver there is no last piece to flag, so the result stays 0.
    EXPECT_EQ(stretch.lastResult, c.length == 0 ? 0 : ZDB_NO_MORE);
  }
  // One before the object and one past its end. A start exactly at the size is allowed, but only
  // for a stretch of length 0, as in the table above.
  for (long first : {-1L, static_cast<long>(size) + 1}) {
    EXPECT_EQ(readStretch(session_.get(), first, 1).rangeResult, ZDB_E_ARGUMENT);
  }
  // The start is valid, but only one byte is left: a stretch that reaches past the end is refused,
  // not shortened.
  EXPECT_EQ(readStretch(session_.get(), static_cast<long>(size) - 1, 2).rangeResult, ZDB_E_ARGUMENT);
}

TEST_P(ZdbMediaTest, AStretchAtTheEndFetchesNoPieceBeforeIt) {
  // Forty full stored pieces and one of 5 bytes. The last 100 bytes are then 95 from the end of
  // the fortieth piece and the 5 after it.
  const int64_t size = 40 * zdb::kStoredPiece + 5;
  add("long", pattern(static_cast<size_t>(size)));
  // The reader is used directly, not through zdbGetMMData, because it tells how many bytes it
  // fetched from the store.
  zdb::MediaReader reader(db_.sharedStore(), "Shop::Picture::long");
  // The limit is set before the first read, so the reader can begin at the piece that holds the
  // first wanted byte.
  reader.limit(size - 100, 100);
  char buffer[4096];
  std::string tail;
  while (int n = reader.read(buffer, sizeof buffer)) tail.append(buffer, static_cast<size_t>(n));
  EXPECT_TRUE(tail == pattern(static_cast<size_t>(size)).substr(static_cast<size_t>(size - 100)));
  // The last two stored pieces hold the stretch; nothing before them was fetched.
  EXPECT_LE(reader.bytesFetched(), zdb::kStoredPiece + 5);
}

TEST_P(ZdbMediaTest, TheEntityTagFollowsTheBytesAndTheTimeIsWhenTheyWereStored) {
  // Taken before the first object is stored, so that the stored time can be bounded from below
  // here and from above at the end.
  const long before = static_cast<long>(std::time(nullptr));
  add("a", "same bytes");
  add("b", "same bytes");
  add("c", "other bytes");
  // Each call takes an object, starts a transfer, asks for the validators and drops the variable
  // again. It uses EXPECT, since ASSERT cannot stand in a function that returns a value.
  auto validators = [&](const std::string& id) {
    take(id);
    zdbtest::Holder holder;
    EXPECT_EQ(zdbGetVar(session_.get(), "MV_mediaData", holder.get()), 0);
    char buffer[4096];
    int length = 0;
    EXPECT_EQ(zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, ZDBMMSTART, nullptr), 0);
    char etag[ZDB_ETAG_SIZE];
    long modified = 0;
    EXPECT_EQ(zdbGetMMValidators(session_.get(), holder.get(), etag, sizeof etag, &modified), 0);
    zdbGetMMData(session_.get(), holder.get(), buffer, 4096, &length, ZDBMMSTOP, nullptr);
    drop();
    // The tag is copied into a string, because the buffer ends with the lambda.
    return std::make_pair(std::string(etag), modified);
  };
  auto [tagA, timeA] = validators("a");
  // 32 characters and the two double quotes, which belong to the tag as HTTP writes it.
  EXPECT_EQ(tagA.size(), 34u);
  EXPECT_EQ(tagA.front(), '"');
  EXPECT_EQ(tagA.back(), '"');
  // a and b differ in id and source file and share only their bytes, so the tag must depend on
  // nothing else of the object.
  EXPECT_EQ(validators("b").first, tagA);
  EXPECT_NE(validators("c").first, tagA);
  EXPECT_GE(timeA, before);
  EXPECT_LE(timeA, static_cast<long>(std::time(nullptr)));

  zdbtest::Holder empty;
  char etag[ZDB_ETAG_SIZE];
  long modified = 0;
  // This holder was never filled, so there is no transfer to take validators from.
  EXPECT_EQ(zdbGetMMValidators(session_.get(), empty.get(), etag, sizeof etag, &modified), ZDB_E_STATE);
}

ZDB_ON_BOTH_BACKENDS(ZdbMediaTest);

// A database file of the first version, which kept each object's bytes in one blob and no validators.
TEST(ZdbMediaUpgradeTest, AnOlderDatabaseIsRefusedUntilUpgradedAndThenServesItsBytesWithTags) {
  // Used only for its folder and files; the old database is built beside its own.
  zdbtest::TestDatabase db;
  const std::string path = db.folder() + "/old.db";
  // 196625 bytes, so the upgrade has to cut the single blob into more than one stored piece and
  // keep the short rest of 17 bytes.
  const std::string bytes = pattern(3 * 65536 + 17);
  sqlite3* raw = nullptr;
  // Written with SQLite itself, because the library creates databases only in its present layout.
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  const std::string sql =
      "PRAGMA journal_mode = WAL;"
      "CREATE TABLE users(userid TEXT PRIMARY KEY, pwhash TEXT NOT NULL);"
      "CREATE TABLE templates(name TEXT PRIMARY KEY, public INTEGER NOT NULL, body TEXT NOT NULL);"
      "CREATE TABLE objects(oid TEXT PRIMARY KEY, class TEXT NOT NULL, id TEXT NOT NULL);"
      "CREATE INDEX objects_by_class ON objects(class, id);"
      "CREATE TABLE attributes(oid TEXT NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,"
      " name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(oid, name)) WITHOUT ROWID;"
      "CREATE TABLE media(oid TEXT PRIMARY KEY REFERENCES objects(oid) ON DELETE CASCADE,"
      " content_type TEXT NOT NULL, data BLOB NOT NULL);"
      "INSERT INTO objects VALUES ('Shop::Picture::old', 'Shop::Picture', 'old');"
      "PRAGMA user_version = 1;";
  ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_stmt* insert = nullptr;
  // The bytes are bound as a parameter, since they contain zeros and quotes that could not stand
  // in the SQL text.
  sqlite3_prepare_v2(raw, "INSERT INTO media VALUES ('Shop::Picture::old', 'image/png', ?)", -1, &insert,
                     nullptr);
  // SQLITE_STATIC means SQLite makes no copy, so bytes has to stay unchanged until the statement
  // is done.
  sqlite3_bind_blob(insert, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
  // The statement is finalized first, because sqlite3_close refuses to close a connection that
  // still has one.
  sqlite3_finalize(insert);
  sqlite3_close(raw);

  zdb::DbConfig config;
  config.backend = zdb::Backend::Sqlite;
  config.path = path;
  try {
    // Returning at all is the failure here; the expected way out is the exception, whose message
    // has to name the command that helps.
    zdb::Database::open(config);
    ADD_FAILURE() << "an older database was opened";
  } catch (const zdb::Error& e) {
    EXPECT_EQ(e.code(), ZDB_E_OPEN);
    EXPECT_NE(std::string(e.what()).find("mvdb --db DBENVFILE upgrade"), std::string::npos) << e.what();
  }
  // upgrade returns the version it started from, 1 here and 3 in the next test, and 0 when nothing
  // is left to do. So a second run is harmless.
  EXPECT_EQ(zdb::Database::upgrade(config), 1);
  EXPECT_EQ(zdb::Database::upgrade(config), 0);

  std::shared_ptr<zdb::Database> store = zdb::Database::open(config);
  // The reads up to the commit run in one read transaction.
  store->begin(zdb::Database::Access::Read);
  std::optional<zdb::ObjectRecord> record = store->loadObject("Shop::Picture::old");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->contentType, "image/png");
  EXPECT_EQ(record->contentLength, static_cast<int64_t>(bytes.size()));
  zdb::MediaReader reader(store, "Shop::Picture::old");
  std::string read;
  char buffer[4096];
  while (int n = reader.read(buffer, sizeof buffer)) read.append(buffer, static_cast<size_t>(n));
  EXPECT_TRUE(read == bytes);
  EXPECT_EQ(reader.validators().etag.size(), 34u);
  // The old layout kept no time, so the upgrade has to supply one.
  EXPECT_GT(reader.validators().modified, 0);
  EXPECT_EQ(store->mediaIsPublic("Shop::Picture::old"), false);
  store->commit();

  // The tag is the one the same bytes get when they are stored now.
  const std::string again = db.writeFile("again.bin", bytes);
  zdb::addMediaFromFile(*store, "Shop::Picture", "again", again, "image/png", {});
  EXPECT_EQ(zdb::MediaReader(store, "Shop::Picture::again").validators().etag, reader.validators().etag);
}

// A database of the third version had no public flag of media: the upgrade closes every object to public
// sessions, also one that a template showed to visitors before, until the administrator opens it.
TEST(ZdbMediaUpgradeTest, TheThirdVersionsMediaAreClosedToPublicSessionsUntilOpened) {
  zdbtest::TestDatabase db;
  // Stored as public on purpose: if the upgrade opened media by default, the check for false below
  // would fail.
  zdb::addMediaFromFile(db.store(), "Shop::Picture", "shown", db.writeFile("shown.png", "png"), "image/png",
                        {}, true);
  zdb::DbConfig config = zdb::readDbEnvFile(db.envFile());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(config.path.c_str(), &raw), SQLITE_OK);
  // A present database is turned back into the third version: the column goes, and the version
  // number is what open and upgrade go by.
  ASSERT_EQ(sqlite3_exec(raw, "ALTER TABLE media DROP COLUMN public; PRAGMA user_version = 3;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_close(raw);
  EXPECT_THROW(zdb::Database::open(config), zdb::Error);
  EXPECT_EQ(zdb::Database::upgrade(config), 3);
  std::shared_ptr<zdb::Database> store = zdb::Database::open(config);
  EXPECT_EQ(store->mediaIsPublic("Shop::Picture::shown"), false);
  // The object is still counted, so it was closed and not lost.
  EXPECT_EQ(store->countMedia().objects, 1);
  EXPECT_EQ(store->countMedia().publicObjects, 0);
  zdb::markMediaPublic(*store, "Shop::Picture::shown", true);
  EXPECT_EQ(store->mediaIsPublic("Shop::Picture::shown"), true);
  EXPECT_EQ(store->countMedia().publicObjects, 1);
}

}  // namespace
