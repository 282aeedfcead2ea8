// The io request, which the front end serves by itself: writing, deleting and reading back small files of
// the installation's TEMP folder, where a connection server leaves the copy of a session's first page.
#include <unistd.h>

#include <cstring>
#include <memory>

#include "frontend/ErrorPage.h"
#include "frontend/RequestInfo.h"
#include "frontend/SessionCookie.h"
#include "lib/Exception.h"
#include "lib/FileInputStream.h"
#include "lib/FileOutputStream.h"
#include "lib/Protocol.h"
#include "lib/System.h"

namespace {

constexpr const char* kContentType = "Content-type: text/html\r\n\r\n";
// Anybody may write a file through the io request, so a file that is not a connection server's page copy is
// read back as plain text: served as a page of this site, it could run a stranger's script in the user's
// session.
constexpr const char* kWrittenContentType =
    "Content-type: text/plain\r\nX-Content-Type-Options: nosniff\r\n\r\n";

// Only a file directly inside TEMP may be named: nothing that leads into another folder or out of this one.
bool isPlainName(const String& name) {
  if (name.length() == 0 || name.equals(".") || name.equals("..")) return false;
  return std::strpbrk(name.text(), "/\\:") == nullptr;
}

// The session id of an io request goes into a cookie, so it is used only when it is what a session id is.
bool isDecimal(const String& text) {
  if (text.length() == 0) return false;
  for (int i = 0; i < text.length(); ++i) {
    if (text.charAt(i) < '0' || text.charAt(i) > '9') return false;
  }
  return true;
}

// A session's copy of its first page is the connection server's: a visitor may read it back by the session's
// id, but writing or deleting it would let anyone replace or take away another user's first page.
bool isSessionPageCopy(const String& name) { return name.startsWith(protocol::kHomepageCopy); }

}  // namespace

void RequestInfo::doIORequest() {
  const String* action = systemVar(protocol::kActionVariable);
  const String* fileName = systemVar(protocol::kFileNameVariable);
  const String* content = systemVar(protocol::kContentVariable);
  const String* session = systemVar(protocol::kSessionVariable);
  if (session != nullptr && !isDecimal(*session)) session = nullptr;

  std::unique_ptr<String> host = System::computerName();
  String cookieLine;
  if (session != nullptr) cookieLine.append(*SessionCookie::sessionLine(*host, session->text()));

  String name;
  if (fileName != nullptr) {
    name.append(*fileName);
  } else {
    name.append(protocol::kHomepageCopy);
    if (session != nullptr) name.append(*session);
  }
  if (!isPlainName(name)) return;
  std::unique_ptr<String> path = System::tempFileName(name);

  const char* what = action != nullptr ? action->text() : protocol::kWriteAction;
  if (std::strcmp(what, protocol::kCopyAction) != 0 && isSessionPageCopy(name)) return;
  if (std::strcmp(what, protocol::kWriteAction) == 0) {
    writeOut(cookieLine.text(), cookieLine.length());
    writeOut(kContentType, -1);
    writeOut("filename=", -1);
    writeOut(path->text(), path->length());
    writeOut("\n", 1);
    try {
      const String fallback("Content not set.");
      FileOutputStream file(path->text());
      file.write(content != nullptr ? *content : fallback);
    } catch (const IOException&) {
      // The answer has gone out already; a file that cannot be written is not reported.
    }
  } else if (std::strcmp(what, protocol::kDeleteAction) == 0) {
    writeOut(cookieLine.text(), cookieLine.length());
    ::unlink(path->text());
  } else if (std::strcmp(what, protocol::kCopyAction) == 0) {
    std::unique_ptr<FileInputStream> file;
    try {
      file = std::make_unique<FileInputStream>(path->text());
    } catch (const Exception&) {
      writeExpiredCookies();
      writeError(ErrorPage::Timeout);
      return;
    }
    writeOut(cookieLine.text(), cookieLine.length());
    writeOut(isSessionPageCopy(name) ? kContentType : kWrittenContentType, -1);
    while (std::unique_ptr<Chunk> chunk = file->readChunk()) writeOut(chunk->data(), chunk->length());
  }
}
