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
// read back as plain text, and so is the answer to the writing: served as a page of this site, either could
// run a stranger's script in the user's session.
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

  // The session cookie is set again only for the browser that holds that session with its key already: an
  // image or a link on any other site could otherwise plant another session's cookie, and the browser's next
  // page would be refused.
  String cookieLine;
  if (session != nullptr && sessionKey_ != nullptr && String(sessionId_).equals(session->text())) {
    cookieLine.append(*SessionCookie::sessionLine(*System::computerName(), session->text()));
  }

  String name;
  if (fileName != nullptr) {
    name.append(*fileName);
  } else {
    name.append(protocol::kHomepageCopy);
    if (session != nullptr) name.append(*session);
  }
  // A request the front end will not carry out still gets an answer that says so.
  if (!isPlainName(name)) {
    writeError(ErrorPage::SyntaxError);
    return;
  }
  std::unique_ptr<String> path = System::tempFileName(name);

  const char* what = action != nullptr ? action->text() : protocol::kWriteAction;
  if (std::strcmp(what, protocol::kCopyAction) != 0 && isSessionPageCopy(name)) {
    writeError(ErrorPage::SyntaxError);
    return;
  }
  if (std::strcmp(what, protocol::kWriteAction) == 0) {
    // The file is written before anything is answered, so that the answer can say whether it was. TEMP is
    // shared with the servers' account: the file is made afresh, never written through what stands there.
    try {
      const String fallback("Content not set.");
      FileOutputStream file(path->text(), FileInfo::SharedFolder);
      file.write(content != nullptr ? *content : fallback);
    } catch (const IOException& failure) {
      ::unlink(path->text());
      String line("cannot write ");
      line.append(name).append(": ").append(failure.message() != nullptr ? failure.message()
                                                                         : failure.name());
      // Never a "filename=" for a file that is not there: the failure is the answer, and the log says why.
      writeOut("Status: 500 Internal Server Error\r\n", -1);
      writeError(ErrorPage::Timeout);
      throw CannotWriteTempFileException(line.text());
    }
    // Plain text, and the name alone: the answer echoes a name anybody may choose, and the installation's
    // folders are nobody's business outside it.
    writeOut(cookieLine.text(), cookieLine.length());
    writeOut(kWrittenContentType, -1);
    writeOut("filename=", -1);
    writeOut(name.text(), name.length());
    writeOut("\n", 1);
  } else if (std::strcmp(what, protocol::kDeleteAction) == 0) {
    // No body, but a whole answer: the header lines end, with or without a cookie among them.
    writeOut(cookieLine.text(), cookieLine.length());
    writeOut(protocol::kLineEnd, -1);
    ::unlink(path->text());
  } else if (std::strcmp(what, protocol::kCopyAction) == 0) {
    std::unique_ptr<FileInputStream> file;
    try {
      // Only a file that TEMP itself holds: a link planted there would serve any file the account may read.
      file = std::make_unique<FileInputStream>(path->text(), FileInfo::SharedFolder);
    } catch (const Exception&) {
      writeExpiredCookies();
      writeError(ErrorPage::Timeout);
      return;
    }
    writeOut(cookieLine.text(), cookieLine.length());
    writeOut(isSessionPageCopy(name) ? kContentType : kWrittenContentType, -1);
    while (std::unique_ptr<Chunk> chunk = file->readChunk()) writeOut(chunk->data(), chunk->length());
  } else {
    writeError(ErrorPage::SyntaxError);
  }
}
