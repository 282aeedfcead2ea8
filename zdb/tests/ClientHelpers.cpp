// Helpers over the client interface for the tests: sessions that end themselves, error texts read as the
// connection server reads them, variables, scans and media transfers.
#include <gtest/gtest.h>

#include "zdb/tests/TestDatabase.h"

namespace zdbtest {

// Wraps the C client calls so that tests can work with strings, vectors and plain structs. A
// failed login or scan is reported as a test failure here, whereas variable and readMedia return a
// result without a value, so that a test can check that something is absent. Texts and bytes are
// copied out of the holders, which live only as long as the helper's call.
TestSession::TestSession(const TestDatabase& db) {
  // Fixtures hold a session as a member, built before SetUp can skip the test, so an unavailable
  // backend must not count as a failure here.
  if (!db.unavailable().empty()) return;
  int rc = zdbSesStart(&session_, kConnection, kUser, kPassword, db.envFile().c_str());
  if (rc != 0) ADD_FAILURE() << "zdbSesStart: " << rc << " " << errorText(nullptr);
}

TestSession::~TestSession() {
  // There is nothing to end when the login failed or was not tried.
  if (session_ != nullptr) zdbSesEnd(session_);
}

std::string errorText(zdbSession* session, int* code) {
  int probeCode = 0, needed = 0;
  char probe[1];
  // The first call offers one byte only to learn the length; the second fetches the text into a
  // buffer of that length plus one for the terminator.
  if (zdbGetError(session, &probeCode, probe, 1, &needed) != 0) return "<zdbGetError failed>";
  std::string buffer(static_cast<size_t>(needed) + 1, '\0');
  int other = 0;
  if (zdbGetError(session, &probeCode, buffer.data(), needed + 1, &other) != 0) return "<zdbGetError failed>";
  if (code != nullptr) *code = probeCode;
  // Cuts off the terminator, which would otherwise count as part of the string and break
  // comparisons: 42 characters are read into 43 bytes and cut to 42 again.
  buffer.resize(static_cast<size_t>(needed));
  return buffer;
}

int exec(zdbSession* session, const std::string& text) { return zdbExecZST(session, text.c_str(), 0, 0); }

VariableValue variable(zdbSession* session, const std::string& name) {
  VariableValue value;
  Holder holder;
  if (zdbGetVar(session, name.c_str(), holder.get()) != 0) return value;
  value.type = zdbGetType(holder.get());
  value.integer = zdbGetInt(holder.get());
  value.boolean = zdbGetBool(holder.get());
  // A null text means that the value has none; hasText keeps that apart from an empty string.
  if (const char* text = zdbGetStr(holder.get())) {
    value.text = text;
    value.hasText = true;
  }
  return value;
}

std::vector<std::string> scanAll(zdbSession* session, const std::string& name) {
  std::vector<std::string> elements;
  zdbScan* scan = nullptr;
  if (zdbScanOpen(session, name.c_str(), &scan, 0) != 0) {
    ADD_FAILURE() << "zdbScanOpen " << name << ": " << errorText(session);
    return elements;
  }
  Holder holder;
  int rc;
  while ((rc = zdbScanNext(session, scan, holder.get())) == 0) elements.push_back(zdbGetStr(holder.get()));
  // The loop also stops on errors, so this check tells a scan that reached its end from one that
  // broke off.
  EXPECT_EQ(rc, ZDB_NO_MORE);
  zdbScanClose(session, scan);
  return elements;
}

MediaRead readMedia(zdbSession* session, const std::string& name) {
  MediaRead read;
  Holder holder;
  if (zdbGetVar(session, name.c_str(), holder.get()) != 0) return read;
  char buffer[4097];
  int length = -1;
  long transferred = -1;
  read.startResult = zdbGetMMData(session, holder.get(), buffer, 4096, &length, ZDBMMSTART, &transferred);
  if (read.startResult != 0) return read;
  EXPECT_EQ(length, 0);
  while (true) {
    int rc = zdbGetMMData(session, holder.get(), buffer, 4096, &length, ZDBMMNEXT, &transferred);
    read.lastResult = rc;
    if (rc != 0 && rc != ZDB_NO_MORE) break;
    // The last piece is recorded even when it is empty, so an object without bytes gives one piece
    // of length 0.
    if (length > 0 || rc == ZDB_NO_MORE) read.pieces.push_back(length);
    // ZDB_NO_MORE comes together with the last bytes, not after them, so they are appended before
    // the loop ends.
    read.bytes.append(buffer, static_cast<size_t>(length));
    EXPECT_EQ(transferred, static_cast<long>(read.bytes.size()));
    // A successful call without bytes would repeat for ever, so it ends the loop as well.
    if (rc == ZDB_NO_MORE || length == 0) break;
  }
  // Reached after an error too, so a transfer that was started is also stopped.
  read.stopResult = zdbGetMMData(session, holder.get(), buffer, 4096, &length, ZDBMMSTOP, &transferred);
  return read;
}

}  // namespace zdbtest
