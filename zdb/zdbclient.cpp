// The C interface over sessions, value holders, scans and media readers. Every entry point catches every
// exception: nothing but result codes crosses into the caller.
#include "zdbclient.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "zdb/Database.h"
#include "zdb/DbEnvFile.h"
#include "zdb/Error.h"
#include "zdb/MediaStore.h"
#include "zdb/Session.h"

// Turns C calls into calls on the C++ session and hands results back through holders that the
// caller allocates. A session comes from zdbSesStart, goes into the later calls and ends in
// zdbSesEnd; the calls that work on it run inside guarded, which keeps a failure in the session
// until zdbGetError fetches it. Variables reach a zdbData through zdbGetVar, or element by element
// through a scan, and the typed getters then read the holder. A holder with an object can also
// carry a media transfer: start it, ask for size, validators or a range, take pieces until
// ZDB_NO_MORE, then stop.
struct zdbSession {
  zdbSession(std::shared_ptr<zdb::Database> db, std::string user) : session(std::move(db), std::move(user)) {}
  zdb::Session session;
  int errorCode = 0;
  std::string errorText;
};

// The transfer is opened from the object in value but lives beside it, so the holder can answer
// the getters while a transfer runs. Putting a new value in ends the transfer.
struct zdbData {
  zdb::ZstType type;
  zdb::ZstValue value;  // NIL when the monostate
  std::unique_ptr<zdb::MediaReader> transfer;
  // Set once the last piece is delivered or the range is empty; further ZDBMMNEXT calls then
  // deliver nothing and leave the reader alone.
  bool transferDone = false;
};

// A position in one collection. elements holds nothing when the variable was NIL, and next is the
// index of the element to deliver next.
struct zdbScan {
  zdb::Strings elements;
  size_t next = 0;
};

namespace {

// The reason of the last failed zdbSesStart on this thread, for zdbGetError(NULL, ...).
thread_local int startErrorCode = 0;
// A failed start leaves no session to keep the reason in. Being per thread, it cannot be
// overwritten by a start failing on another thread.
thread_local std::string startErrorText;

int fail(zdbSession* s, int code, const std::string& text) {
  s->errorCode = code;
  s->errorText = text;
  return code;
}

// The code and text of the exception being handled; to be called inside a catch block.
int describeFailure(std::string& text) {
  // Rethrowing lets one function sort the exception by type for both guarded and zdbSesStart. The
  // handlers run from specific to general: std::bad_alloc placed after std::exception would never
  // be reached.
  try {
    throw;
  } catch (const zdb::Error& e) {
    text = e.what();
    return e.code();
  } catch (const std::bad_alloc&) {
    text = "Out of memory.";
  } catch (const std::exception& e) {
    text = std::string("Unexpected failure: ") + e.what() + ".";
  } catch (...) {
    text = "Unexpected failure.";
  }
  // Only zdb::Error brings its own code; the other exceptions share this one and differ in their
  // text.
  return ZDB_E_STORE;
}

// Runs body for session s, turning exceptions into the session's error.
template <typename Body>
int guarded(zdbSession* s, Body body) {
  // Without a session there is nowhere to keep a text, so the returned code is the whole report.
  if (s == nullptr) return ZDB_E_ARGUMENT;
  // Cleared before the body runs, so a success wipes the previous failure. A body that returns
  // ZDB_NO_MORE leaves the error code at 0, since only exceptions are recorded.
  s->errorCode = 0;
  s->errorText.clear();
  try {
    return body();
  } catch (...) {
    std::string text;
    int code = describeFailure(text);
    return fail(s, code, text);
  }
}

// What zdbSetNetworkDeadlines and zdbSetPasswordCheckBrackets set, for the sessions started afterwards.
zdb::DbConfig networkDeadlines;
zdb::PasswordCheckBrackets passwordCheckBrackets;

// Cuts at the first "::": "shop::main" gives "shop", and "shop" stays whole. "::main" gives an
// empty name, which zdbSesStart rejects.
std::string databaseName(const std::string& connectionName) {
  size_t sep = connectionName.find("::");
  return sep == std::string::npos ? connectionName : connectionName.substr(0, sep);
}

// The old reader goes first because it belongs to the object being replaced; left in place, it
// would go on delivering that object's bytes under the new value.
void setData(zdbData* data, const zdb::ZstType& type, const zdb::ZstValue& value) {
  data->transfer.reset();
  data->transferDone = false;
  data->type = type;
  data->value = value;
}

// text into buffer of size bytes, cut and NUL-terminated; needed receives its whole length.
void copyOut(const std::string& text, char* buffer, int size, int* needed) {
  // Callers must have checked that size is at least 1, since size - 1 would otherwise turn into a
  // huge count. With "abcdef" and size 4, three characters and the NUL are written and needed
  // becomes 6; the text was cut whenever needed is not less than size.
  size_t copied = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  *needed = static_cast<int>(text.size());
}

}  // namespace

extern "C" {

// Does its own catching instead of using guarded, because the session that guarded writes errors
// to does not exist yet.
int zdbSesStart(zdbSession** session, const char* connectionName, const char* user, const char* password,
                const char* dbenvfile) {
  startErrorCode = 0;
  startErrorText.clear();
  // Set before anything can fail, so after a failed start the caller holds null and not a stale
  // pointer.
  if (session != nullptr) *session = nullptr;
  try {
    if (session == nullptr || connectionName == nullptr || user == nullptr || password == nullptr ||
        dbenvfile == nullptr) {
      throw zdb::Error(ZDB_E_ARGUMENT,
                       "zdbSesStart needs a session address, a connection name, a user id, a "
                       "password and a database environment file.");
    }
    zdb::DbConfig config = zdb::readDbEnvFile(dbenvfile);
    // These two values replace whatever the file's configuration carries. No other field of
    // networkDeadlines is used.
    config.connectTimeoutMs = networkDeadlines.connectTimeoutMs;
    config.statementTimeoutMs = networkDeadlines.statementTimeoutMs;
    std::string name = databaseName(connectionName);
    if (name.empty()) throw zdb::Error(ZDB_E_ARGUMENT, "The connection name names no database.");
    // A file that names no database is accepted for any connection name; one that does must match
    // exactly.
    if (!config.name.empty() && config.name != name) {
      throw zdb::Error(ZDB_E_CONFIG, "The database environment file " + std::string(dbenvfile) +
                                         " is that of the database " + config.name + ", not of " + name +
                                         ".");
    }
    std::shared_ptr<zdb::Database> db = zdb::Database::login(config, user, password, passwordCheckBrackets);
    *session = new zdbSession(std::move(db), user);
    return 0;
  } catch (...) {
    startErrorCode = describeFailure(startErrorText);
    return startErrorCode;
  }
}

// Both values are checked before either is stored, so a refused call changes nothing. The upper
// bound also keeps the milliseconds within an int: 86400 * 1000 is 86,400,000.
int zdbSetNetworkDeadlines(int connectSeconds, int statementSeconds) {
  constexpr int kMostSeconds = 86400;
  if (connectSeconds < 1 || statementSeconds < 1 || connectSeconds > kMostSeconds ||
      statementSeconds > kMostSeconds) {
    return ZDB_E_ARGUMENT;
  }
  networkDeadlines.connectTimeoutMs = connectSeconds * 1000;
  networkDeadlines.statementTimeoutMs = statementSeconds * 1000;
  return 0;
}

int zdbSetPasswordCheckBrackets(void (*enter)(void* context), void (*leave)(void* context), void* context) {
  // Both functions or neither: two nulls remove the brackets, while a single one is refused so
  // that an enter never lacks its leave. The context is kept as given, and null is accepted.
  if ((enter == nullptr) != (leave == nullptr)) return ZDB_E_ARGUMENT;
  passwordCheckBrackets = zdb::PasswordCheckBrackets{enter, leave, context};
  return 0;
}

// Frees the session alone. Holders and scans are separate allocations and need zdbFreeData and
// zdbScanClose.
int zdbSesEnd(zdbSession* session) {
  if (session == nullptr) return ZDB_E_ARGUMENT;
  delete session;
  return 0;
}

int zdbExecZST(zdbSession* session, const char* statements, int flags, int reserved) {
  return guarded(session, [&] {
    if (statements == nullptr) throw zdb::Error(ZDB_E_ARGUMENT, "zdbExecZST needs a statement text.");
    if (flags != 0 || reserved != 0) throw zdb::Error(ZDB_E_ARGUMENT, "zdbExecZST takes no flags.");
    session->session.execute(statements);
    return 0;
  });
}

// Gives null when memory runs out, as there is no session here to record an error in.
zdbData* zdbAllocData(void) { return new (std::nothrow) zdbData(); }

// Also ends a transfer still open on the holder; null is accepted.
int zdbFreeData(zdbData* data) {
  delete data;
  return 0;
}

int zdbGetVar(zdbSession* session, const char* name, zdbData* data) {
  return guarded(session, [&] {
    if (name == nullptr || data == nullptr)
      throw zdb::Error(ZDB_E_ARGUMENT, "zdbGetVar needs a name and a holder.");
    const zdb::Variable* v = session->session.variables().find(name);
    if (v == nullptr) throw zdb::Error(ZDB_E_NAME, "There is no variable " + std::string(name) + ".");
    // The holder receives its own type and value, replacing the earlier ones. When the name is
    // unknown the throw comes first, and the holder keeps what it had.
    setData(data, v->type, v->value);
    return 0;
  });
}

int zdbGetType(const zdbData* data) {
  // The value is tested before the type because a NIL variable still has its declared type: a NIL
  // string reports ZDB_TYPE_NIL, not ZDB_TYPE_STRING.
  if (data == nullptr || std::holds_alternative<std::monostate>(data->value)) return ZDB_TYPE_NIL;
  switch (data->type.kind) {
    case zdb::ZstType::Integer:
      return ZDB_TYPE_INTEGER;
    case zdb::ZstType::Boolean:
      return ZDB_TYPE_BOOLEAN;
    case zdb::ZstType::String:
      return ZDB_TYPE_STRING;
    case zdb::ZstType::StringSet:
      return ZDB_TYPE_STRINGSET;
    case zdb::ZstType::StringList:
      return ZDB_TYPE_STRINGLIST;
    case zdb::ZstType::Object:
      return ZDB_TYPE_OBJECT;
  }
  return ZDB_TYPE_NIL;
}

// Gives 0 for null, NIL or another type as well as for a stored 0; zdbGetType tells them apart.
int zdbGetInt(const zdbData* data) {
  const int* value = data ? std::get_if<int>(&data->value) : nullptr;
  return value ? *value : 0;
}

int zdbGetBool(const zdbData* data) {
  const bool* value = data ? std::get_if<bool>(&data->value) : nullptr;
  return value && *value ? 1 : 0;
}

// The pointer leads into the holder, so it lasts only until the holder is refilled or freed. An
// object gives its oid.
const char* zdbGetStr(const zdbData* data) {
  if (data == nullptr) return nullptr;
  if (const std::string* text = std::get_if<std::string>(&data->value)) return text->c_str();
  if (const zdb::ObjectRef* ref = std::get_if<zdb::ObjectRef>(&data->value)) return ref->oid.c_str();
  return nullptr;
}

int zdbScanOpen(zdbSession* session, const char* name, zdbScan** scan, int flags) {
  return guarded(session, [&] {
    if (name == nullptr || scan == nullptr)
      throw zdb::Error(ZDB_E_ARGUMENT, "zdbScanOpen needs a name and a scan.");
    *scan = nullptr;
    if (flags != 0) throw zdb::Error(ZDB_E_ARGUMENT, "zdbScanOpen takes no flags.");
    const zdb::Variable* v = session->session.variables().find(name);
    if (v == nullptr) throw zdb::Error(ZDB_E_NAME, "There is no variable " + std::string(name) + ".");
    // Judges the declared type, not the value, so a NIL collection passes and opens a scan that
    // ends at once.
    if (v->type.kind != zdb::ZstType::StringList && v->type.kind != zdb::ZstType::StringSet) {
      throw zdb::Error(ZDB_E_TYPE, "The variable " + std::string(name) + " is " + v->type.withArticle() +
                                       ", not a collection.");
    }
    // Owned here until the elements are in place, so an exception in between frees the scan and
    // leaves the caller's pointer null.
    auto opened = std::make_unique<zdbScan>();
    if (const zdb::Strings* elements = std::get_if<zdb::Strings>(&v->value)) opened->elements = *elements;
    *scan = opened.release();
    return 0;
  });
}

int zdbScanNext(zdbSession* session, zdbScan* scan, zdbData* data) {
  return guarded(session, [&] {
    if (scan == nullptr || data == nullptr)
      throw zdb::Error(ZDB_E_ARGUMENT, "zdbScanNext needs a scan and a holder.");
    // At the end the holder keeps the last element. The cast makes both returns of the lambda an
    // int, as its deduced return type requires.
    if (!scan->elements || scan->next >= scan->elements->size()) return static_cast<int>(ZDB_NO_MORE);
    setData(data, zdb::ZstType{zdb::ZstType::String, {}},
            zdb::ZstValue{std::in_place_type<std::string>, (*scan->elements)[scan->next++]});
    return 0;
  });
}

// The session is not used; a null scan is accepted.
void zdbScanClose(zdbSession*, zdbScan* scan) { delete scan; }

int zdbGetMMData(zdbSession* session, zdbData* data, char* buffer, int size, int* length, int mode,
                 long* transferred) {
  return guarded(session, [&] {
    if (data == nullptr || length == nullptr)
      throw zdb::Error(ZDB_E_ARGUMENT, "zdbGetMMData needs a holder and a length.");
    *length = 0;
    int result = 0;
    switch (mode) {
      case ZDBMMSTART: {
        const zdb::ObjectRef* ref = std::get_if<zdb::ObjectRef>(&data->value);
        if (ref == nullptr) throw zdb::Error(ZDB_E_TYPE, "The value holder holds no object.");
        // The old reader is released before the new one is built. If building throws, the holder
        // has no transfer and ZDBMMNEXT reports ZDB_E_STATE.
        data->transfer.reset();
        data->transfer = std::make_unique<zdb::MediaReader>(session->session.database(), ref->oid);
        data->transferDone = false;
        break;
      }
      case ZDBMMNEXT:
        if (buffer == nullptr || size < 1) throw zdb::Error(ZDB_E_ARGUMENT, "zdbGetMMData needs a buffer.");
        if (!data->transfer)
          throw zdb::Error(ZDB_E_STATE, "No media transfer has been started on this holder.");
        if (data->transferDone) break;
        *length = data->transfer->read(buffer, std::min(size, static_cast<int>(ZDB_MM_PIECE)));
        // ZDB_NO_MORE arrives together with the last bytes, so the caller must use length before
        // leaving its loop.
        if (data->transfer->offset() == data->transfer->end()) {
          data->transferDone = true;
          result = ZDB_NO_MORE;
        }
        break;
      // Allowed without a running transfer; transferred then reports 0.
      case ZDBMMSTOP:
        data->transfer.reset();
        data->transferDone = false;
        break;
      default:
        throw zdb::Error(ZDB_E_ARGUMENT,
                         "zdbGetMMData knows the modes 1 (start), 2 (next) and 3 (stop), not " +
                             std::to_string(mode) + ".");
    }
    // Counted from the start of the range, not of the object: with start 1000 and offset 1200 it
    // reports 200.
    if (transferred != nullptr)
      *transferred =
          data->transfer ? static_cast<long>(data->transfer->offset() - data->transfer->start()) : 0;
    return result;
  });
}

int zdbGetMMSize(zdbSession* session, zdbData* data, long* size) {
  return guarded(session, [&] {
    if (data == nullptr || size == nullptr)
      throw zdb::Error(ZDB_E_ARGUMENT, "zdbGetMMSize needs a holder and a size.");
    if (!data->transfer) throw zdb::Error(ZDB_E_STATE, "No media transfer has been started on this holder.");
    *size = static_cast<long>(data->transfer->size());
    return 0;
  });
}

int zdbSetMMRange(zdbSession* session, zdbData* data, long first, long length) {
  return guarded(session, [&] {
    if (data == nullptr) throw zdb::Error(ZDB_E_ARGUMENT, "zdbSetMMRange needs a holder.");
    if (!data->transfer) throw zdb::Error(ZDB_E_STATE, "No media transfer has been started on this holder.");
    // A range can be set only before the first piece, as bytes already delivered may lie outside
    // it.
    if (data->transfer->offset() != data->transfer->start())
      throw zdb::Error(ZDB_E_STATE, "The media transfer has delivered bytes already.");
    data->transfer->limit(first, length);
    // An empty range is finished from the outset, so ZDBMMNEXT does not ask the reader for bytes.
    // Any other length clears the mark.
    data->transferDone = length == 0;
    return 0;
  });
}

int zdbGetMMValidators(zdbSession* session, zdbData* data, char* etag, int size, long* modified) {
  return guarded(session, [&] {
    if (data == nullptr || etag == nullptr || size < 1 || modified == nullptr)
      throw zdb::Error(ZDB_E_ARGUMENT, "zdbGetMMValidators needs a holder, a buffer and a time.");
    if (!data->transfer) throw zdb::Error(ZDB_E_STATE, "No media transfer has been started on this holder.");
    const std::string& tag = data->transfer->validators().etag;
    // One byte is kept for the NUL, so a tag of size characters or more is cut.
    const size_t copied = std::min(tag.size(), static_cast<size_t>(size - 1));
    std::memcpy(etag, tag.data(), copied);
    etag[copied] = '\0';
    *modified = static_cast<long>(data->transfer->validators().modified);
    return 0;
  });
}

int zdbCountMedia(zdbSession* session, long* objects, long* publicObjects) {
  return guarded(session, [&] {
    if (objects == nullptr || publicObjects == nullptr)
      throw zdb::Error(ZDB_E_ARGUMENT, "zdbCountMedia needs two counts.");
    // Both figures come from one call, so they describe the same count.
    const zdb::MediaCount count = session->session.database()->countMedia();
    *objects = static_cast<long>(count.objects);
    *publicObjects = static_cast<long>(count.publicObjects);
    return 0;
  });
}

// Stays outside guarded, which would clear the very error being asked for. Reading does not reset
// it, so a caller may ask again with a buffer of needed + 1 bytes.
int zdbGetError(zdbSession* session, int* code, char* buffer, int size, int* needed) {
  if (code == nullptr || buffer == nullptr || size < 1 || needed == nullptr) return ZDB_E_ARGUMENT;
  *code = session ? session->errorCode : startErrorCode;
  copyOut(session ? session->errorText : startErrorText, buffer, size, needed);
  return 0;
}

int zdbDatabaseFile(const char* dbenvfile, char* buffer, int size, int* needed) {
  if (dbenvfile == nullptr || buffer == nullptr || size < 1 || needed == nullptr) return ZDB_E_ARGUMENT;
  try {
    zdb::DbConfig config = zdb::readDbEnvFile(dbenvfile);
    // For a backend other than Sqlite the call succeeds with an empty text and needed 0.
    copyOut(config.backend == zdb::Backend::Sqlite ? config.path : std::string(), buffer, size, needed);
    return 0;
  } catch (const zdb::Error& failure) {
    return failure.code();
  }
}

}  // extern "C"
