// The error pages of the front end and the codes of the failures they report.
#include "frontend/ErrorPage.h"

#include "lib/System.h"

namespace {

// Turns a failure into a numbered error page. The number comes from the exception's dynamic type,
// its wording from one constant table, and the HTML built from both can stand alone or follow CGI
// header lines. No state is kept between calls.
struct Entry {
  int code;
  const char* message;
};

constexpr Entry kMessages[] = {
    {ErrorPage::CannotGetHostInfo, "Cannot get host info."},
    {ErrorPage::CannotGetService, "Cannot get service."},
    {ErrorPage::CannotCreateSocket, "Cannot create socket."},
    {ErrorPage::CannotContactServer,
     "Unable to contact Morvane server.<br>Please contact the server administrator."},
    {ErrorPage::AlreadyLoggedOut, "Already logged out."},
    {ErrorPage::Timeout, "Timeout occured."},
    {ErrorPage::UnexpectedEof, "Unexpected eof."},
    {ErrorPage::SyntaxError, "Syntax error."},
    {ErrorPage::CannotLoadWinSock, "Cannot load winsock dll."},
    {ErrorPage::CannotConvertSocketToFd, "Cannot convert socket to fd."},
    {ErrorPage::CannotConvertNamedPipeToFd, "Cannot convert Named Pipe to fd."},
    {ErrorPage::CannotCreateNamedPipe, "Failed to create Named Pipe."},
};

// The pointer form of dynamic_cast yields null on a mismatch instead of throwing; classes derived
// from Failure match too.
template <typename Failure>
bool is(const Exception& failure) {
  return dynamic_cast<const Failure*>(&failure) != nullptr;
}

}  // namespace

const char* ErrorPage::message(int code) {
  for (const Entry& entry : kMessages) {
    if (entry.code == code) return entry.message;
  }
  return nullptr;
}

// The first match decides, so a class derived from another one listed here must be tested before
// it. AlreadyLoggedOut and Timeout are not results of this mapping; callers name them directly.
int ErrorPage::codeOf(const Exception& failure) {
  if (is<CannotGetHostInfoException>(failure)) return CannotGetHostInfo;
  if (is<CannotGetServiceException>(failure)) return CannotGetService;
  if (is<CannotCreateSocketException>(failure)) return CannotCreateSocket;
  if (is<CannotConnectSocketException>(failure)) return CannotContactServer;
  if (is<UnexpectedEofException>(failure)) return UnexpectedEof;
  if (is<CannotLoadWinSockException>(failure)) return CannotLoadWinSock;
  if (is<CannotConvertSocketToFdException>(failure)) return CannotConvertSocketToFd;
  if (is<CannotConvertNamedPipeToFdException>(failure)) return CannotConvertNamedPipeToFd;
  if (is<CannotCreateNamedPipeException>(failure)) return CannotCreateNamedPipe;
  return SyntaxError;
}

std::unique_ptr<String> ErrorPage::text(int code) {
  auto page = std::make_unique<String>("Content-type: text/html\r\n");
  if (std::unique_ptr<String> date = System::httpDate())
    page->append("Last-Modified: ").append(*date).append("\r\n");
  // The leading "\r\n" ends the header lines and is needed with or without a date; otherwise the
  // HTML would be read as header.
  page->append("\r\n").append(*document(code, "CGI"));
  return page;
}

std::unique_ptr<String> ErrorPage::document(int code, const char* frontEnd) {
  auto page = std::make_unique<String>("<html><head><title>Morvane: Error Information</title></head>");
  page->append("<body><h1>Morvane error (").append(frontEnd).append(")</h1>\r\n<h2>");
  const char* text = message(code);
  // An unknown code still gives a page: 2012 shows "2012 : " with nothing after it, as message()
  // returns null.
  page->append(code).append(" : ").append(text != nullptr ? text : "").append("</h2></body></html>\r\n");
  return page;
}
