// The plug-in's side of the protocol client: answers, error pages and io output handed to the web server.
#include "frontend/nsapi/NsapiRequestInfo.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/AnswerLength.h"
#include "frontend/ErrorPage.h"
#include "frontend/HeaderText.h"
#include "frontend/HttpRequestFields.h"
#include "frontend/SessionCookie.h"
#include "lib/Exception.h"
#include "lib/Protocol.h"
#include "lib/System.h"

namespace {

// A line of fewer characters than this (the empty line "\r") ends the header lines.
constexpr std::size_t kShortestHeaderLine = 2;

// Where the body starts in text: past the line that ends the header lines, or npos while none has come.
std::size_t bodyStartIn(const std::string& text) {
  std::size_t line = 0;
  for (;;) {
    const std::size_t end = text.find('\n', line);
    if (end == std::string::npos) return std::string::npos;
    if (end - line < kShortestHeaderLine) return end + 1;
    line = end + 1;
  }
}

// Whether text, all of it, may stand in a header line: a NUL would cut it short where the server reads it.
bool isClean(const std::string& text) {
  return text.find('\0') == std::string::npos && HeaderText::isClean(text.c_str());
}

// A header name goes out as it stands, so it must be a plain token.
bool isHeaderName(const std::string& name) {
  return !name.empty() && isClean(name) && name.find_first_of(" \t") == std::string::npos;
}

// The status that a "Status: CODE REASON" line of held-back header text sets, as the CGI interface has it;
// 0 when there is none. reason gets the text after the code.
int statusIn(const std::string& text, std::string& reason) {
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    const std::string content = text.substr(line, end - line);
    line = end + 1;
    if (content.size() < 11 || strncasecmp(content.c_str(), "Status: ", 8) != 0) continue;
    const int code = std::atoi(content.c_str() + 8);
    if (code < 100 || code > 599) continue;
    reason = content.size() > 12 ? content.substr(12, content.find_first_of("\r\n", 12) - 12) : "";
    return code;
  }
  return 0;
}

}  // namespace

void NsapiRequestInfo::send() {
  try {
    RequestInfo::send();
  } catch (const Exception&) {
    // A dialogue cut short before its answer still gets a page; one that has answered gets no second one.
    if (!started_) writeError(ErrorPage::CannotContactServer);
    throw;
  }
  if (!started_ && !heldBack_.empty()) startResponse(heldBack_);
}

void NsapiRequestInfo::relayAnswer(Answer answer) {
  switch (answer) {
    case Answer::FirstPage:
      // A redirect when the answer names a Location (setHeaders); a refused login is a page like any other.
      status_ = 200;
      break;
    case Answer::Page:
      status_ = 200;
      break;
    case Answer::ServerError:
      status_ = 500;
      reason_ = "Server Error";
      break;
    case Answer::Refusal:
      status_ = 500;
      reason_ = "No More Connections";
      break;
  }
  AnswerLength length(!HttpRequestFields::isHeadOnly(*this));
  relayStream(length);
  if (!started_) startResponse(heldBack_);
  // An answer cut off before the length it announced must not pass for a shorter whole one.
  if (length.isShort()) throw UnexpectedEofException(length.shortfall()->text());
  // A redirect without a body still sends one, so that the answer is never empty.
  if (answer == Answer::FirstPage && bodyLength_ == 0) writeBody("\r\n", 2);
  relayed_ = true;
}

void NsapiRequestInfo::writeOut(const char* data, int length) {
  if (data == nullptr) return;
  const std::size_t size = length < 0 ? std::strlen(data) : static_cast<std::size_t>(length);
  if (started_) {
    writeBody(data, size);
    return;
  }
  heldBack_.append(data, size);
  const std::size_t bodyStart = bodyStartIn(heldBack_);
  if (bodyStart == std::string::npos) return;
  std::string headers = std::move(heldBack_);
  heldBack_.clear();
  startResponse(headers);
  writeBody(headers.data() + bodyStart, headers.size() - bodyStart);
}

std::size_t NsapiRequestInfo::setHeaders(const std::string& text) {
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    if (end - line < kShortestHeaderLine) return end < text.size() ? end + 1 : end;
    const std::string content = text.substr(line, end - line);
    line = end + 1;

    const std::size_t colon = content.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = content.substr(0, colon);
    // The value runs to the line's end; its first character is the blank after the colon.
    std::string value = content.substr(colon + 1);
    value = value.substr(0, value.find_first_of("\r\n"));
    if (!value.empty()) value.erase(0, 1);
    // A redirect to the CGI programs leads back to the plug-in instead.
    if (std::size_t cgi = value.find("cgi-bin"); cgi != std::string::npos) value.replace(cgi, 7, "Morvane");
    if (!isHeaderName(name) || !isClean(value)) continue;
    // "Status" is how an answer in the CGI form sets the status; it is no response header.
    if (strcasecmp(name.c_str(), "Status") == 0) {
      const int code = std::atoi(value.c_str());
      if (code >= 100 && code <= 599) protocol_status(sn_, rq_, code, nullptr);
      continue;
    }
    pblock_nvinsert(name.c_str(), value.c_str(), rq_->srvhdrs);
    if (name.rfind("Location", 0) == 0 || name.rfind("location", 0) == 0)
      protocol_status(sn_, rq_, 302, nullptr);
  }
  return text.size();
}

void NsapiRequestInfo::writeError(int code) {
  if (started_) return;
  // A status held back ahead of the page (a request too large, 413) is the page's; otherwise 500.
  std::string reason;
  const int status = statusIn(heldBack_, reason);
  heldBack_.clear();
  if (status != 0) {
    protocol_status(sn_, rq_, status, reason.empty() ? nullptr : reason.c_str());
  } else {
    protocol_status(sn_, rq_, 500, "Server Error");
  }
  // The header block the CGI's pages carry, as the server's header names (in lower case) and values.
  std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "text/html"}};
  const std::string_view block = protocol::kNoCacheHeaderLines;
  for (std::size_t start = 0, end; (end = block.find("\r\n", start)) != std::string_view::npos;
       start = end + 2) {
    const std::string_view line = block.substr(start, end - start);
    const std::size_t colon = line.find(": ");
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers.emplace_back(name, std::string(line.substr(colon + 2)));
  }
  for (const auto& [name, value] : headers) {
    removeHeader(name.c_str());
    pblock_nvinsert(name.c_str(), value.c_str(), rq_->srvhdrs);
  }
  if (code == ErrorPage::Timeout) {
    // The browser forgets the session, and the key cookie goes with the session cookie.
    std::unique_ptr<String> host = System::computerName();
    pblock_nvinsert("Set-Cookie", SessionCookie::sessionValue(*host, "logout")->text(), rq_->srvhdrs);
    pblock_nvinsert("Set-Cookie", SessionCookie::expiredKeyValue(*host)->text(), rq_->srvhdrs);
  }
  if (std::unique_ptr<String> date = System::httpDate()) {
    pblock_nvinsert("last-modified", date->text(), rq_->srvhdrs);
  }
  started_ = true;
  errorPage_ = true;
  protocol_start_response(sn_, rq_);
  std::unique_ptr<String> page = ErrorPage::document(code, "NSAPI");
  writeBody(page->text(), static_cast<std::size_t>(page->length()));
}

void NsapiRequestInfo::startResponse(const std::string& headers) {
  protocol_status(sn_, rq_, status_, reason_);
  // The web server's own type gives way to the one of the answer.
  removeHeader("content-type");
  removeHeader("Content-type");
  setHeaders(headers);
  started_ = true;
  protocol_start_response(sn_, rq_);
}

void NsapiRequestInfo::writeBody(const char* data, std::size_t length) {
  if (length == 0) return;
  if (net_write(sn_->csd, data, static_cast<int>(length)) != static_cast<int>(length)) {
    throw ClientGoneException("the client has gone");
  }
  bodyLength_ += static_cast<long long>(length);
}

void NsapiRequestInfo::removeHeader(const char* name) {
  while (pb_param* old = pblock_remove(name, rq_->srvhdrs)) param_free(old);
}
