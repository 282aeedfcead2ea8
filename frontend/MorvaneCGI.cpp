// The CGI front end: the CGI variables of a request turned into a request record.
#include "frontend/MorvaneCGI.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/ErrorPage.h"
#include "frontend/HeaderText.h"
#include "frontend/HttpRequestFields.h"
#include "frontend/RequestLimits.h"
#include "frontend/RequestVariables.h"
#include "frontend/SessionCookie.h"
#include "frontend/SiteAddress.h"
#include "frontend/UrlDecode.h"
#include "frontend/ValueLists.h"
#include "lib/Boundary.h"
#include "lib/Exception.h"
#include "lib/Protocol.h"
#include "lib/System.h"

namespace {

// A CGI variable that may go into a header line; null when it is not set or is not clean.
const char* cleanVariable(const CgiExchange& exchange, const char* name) {
  const char* value = exchange.variable(name);
  return HeaderText::isClean(value) ? value : nullptr;
}

// The announced length of a posted body, or -1 when CONTENT_LENGTH is no plain number.
long announcedLength(const char* text) {
  if (*text == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) return -1;
  errno = 0;
  long length = std::strtol(text, nullptr, 10);
  return errno == 0 ? length : -1;
}

// The first line of the posted body without its line end. The web server need not end the input after the
// body, so no more than an announced length is read, and never more than one byte beyond what a request may
// bring, which is enough to know that it brings too much.
std::unique_ptr<String> readPostedLine(CgiExchange& exchange, long announced, const RequestLimits& limits) {
  if (announced >= 0) limits.checkRequestBytes(static_cast<std::size_t>(announced));
  const std::size_t limit =
      static_cast<std::size_t>(announced >= 0 ? announced : limits.maxRequestBytes() + 1);
  std::string data;
  char block[4096];
  while (data.size() < limit) {
    const std::size_t wanted = std::min(sizeof block, limit - data.size());
    const long got = exchange.readInput(block, wanted);
    if (got <= 0) break;
    data.append(block, static_cast<std::size_t>(got));
    if (std::memchr(block, '\n', static_cast<std::size_t>(got)) != nullptr) break;
  }
  std::size_t end = data.find('\n');
  if (end != std::string::npos) {
    if (end > 0 && data[end - 1] == '\r') --end;
    data.resize(end);
  }
  limits.checkRequestBytes(data.size());
  return std::make_unique<String>(data.c_str());
}

}  // namespace

MorvaneCGI::MorvaneCGI(const char* programName, CgiExchange& exchange)
    : programName_(programName), exchange_(exchange), answered_(false) {
  if (&exchange == &CgiExchange::process() && std::getenv("LANG") == nullptr) setenv("LANG", "C", 0);
}

MorvaneCGI::~MorvaneCGI() { ValueLists::clear(varList_); }

void MorvaneCGI::run() {
  answered_ = false;
  try {
    createRequestInfo();
    request_->send();
  } catch (const RequestTooLargeException&) {
    // Refused before anything was decoded or sent; the browser learns why.
    answered_ = true;
    try {
      request_->writeTooLarge();
    } catch (const ClientGoneException&) {
    }
    request_.reset();
    throw;
  } catch (const Exception&) {
    answered_ = request_ && request_->hasWritten();
    request_.reset();
    throw;
  }
  answered_ = request_->hasWritten();
  request_.reset();
}

int MorvaneCGI::serve(const char* programName, CgiExchange& exchange) {
  MorvaneCGI cgi(programName, exchange);
  try {
    cgi.run();
  } catch (const Exception& failure) {
    // A request cut short before anything reached the browser still gets a page that says why.
    if (!cgi.answered()) {
      try {
        RequestInfo(exchange).writeError(ErrorPage::codeOf(failure));
      } catch (const ClientGoneException&) {
        // Nobody is left to read the page; the log line below still says what happened.
      }
    }
    String line(programName);
    line.append(": ").append(failure.name());
    if (failure.message() != nullptr) line.append(": ").append(failure.message());
    line.append("\n");
    exchange.writeLog(line.text(), static_cast<std::size_t>(line.length()));
    return 1;
  } catch (...) {
    // Not a failure the front end knows: the browser gets the page of a request it could not make sense of,
    // and the web server's error log the line.
    if (!cgi.answered()) {
      try {
        RequestInfo(exchange).writeError(ErrorPage::SyntaxError);
      } catch (...) {
      }
    }
    const std::string line =
        std::string(programName) + ": " + boundary::unexpectedLine("the request", "it ends.") + "\n";
    exchange.writeLog(line.c_str(), line.size());
    return 1;
  }
  return 0;
}

std::unique_ptr<RequestInfo> MorvaneCGI::newRequestInfo() { return std::make_unique<RequestInfo>(exchange_); }

void MorvaneCGI::createRequestInfo() {
  request_ = newRequestInfo();
  setMethod();
  setMorvaneId();
  setVars();
}

RequestLimits MorvaneCGI::limits() const {
  return RequestLimits([this](const char* name) { return exchange_.setting(name); });
}

void MorvaneCGI::setMethod() {
  const struct {
    const char* program;
    int kind;
  } kinds[] = {{protocol::kLoginProgram, RequestInfo::Login},
               {protocol::kGetProgram, RequestInfo::Get},
               {protocol::kLogoutProgram, RequestInfo::Logout},
               {protocol::kIOProgram, RequestInfo::IO}};
  for (const auto& entry : kinds) {
    if (programName_.equals(entry.program)) request_->setKind(entry.kind);
  }
}

void MorvaneCGI::setMorvaneId() {
  request_->setSessionId(0);
  request_->setSessionKey(nullptr);
  if (request_->kind() == RequestInfo::Login) return;
  const char* cookies = exchange_.variable("HTTP_COOKIE");
  if (cookies == nullptr) return;
  std::unique_ptr<String> host = System::computerName();
  request_->setSessionId(SessionCookie::sessionId(cookies, *host));
  if (request_->sessionId() != 0) request_->setSessionKey(SessionCookie::sessionKey(cookies, *host).get());
}

void MorvaneCGI::setVars() {
  if (request_->kind() == RequestInfo::Login) {
    setServerUrl();
    setClientName();
  }
  parseArgs();
  setVarsFromVarlist();
  HttpRequestFields::handOver(
      exchange_.variable("REQUEST_METHOD"),
      [this](const char* field) {
        return exchange_.variable(HttpRequestFields::cgiVariableOf(field).c_str());
      },
      *request_);
}

void MorvaneCGI::parseArgs() {
  const char* method = exchange_.variable("REQUEST_METHOD");
  if (method == nullptr) return;
  std::unique_ptr<String> data;
  try {
    if (std::strcmp(method, "POST") == 0) {
      data = parsePost();
    } else if (std::strcmp(method, "GET") == 0 || std::strcmp(method, protocol::kHeadMethod) == 0) {
      data = parseGet();
    } else {
      return;
    }
  } catch (const RequestTooLargeException&) {
    throw;
  } catch (const Exception&) {
    // A request without usable data simply has no request variables.
    return;
  }
  setVarlistFromArgs(*data);
}

std::unique_ptr<String> MorvaneCGI::parsePost() {
  const char* length = exchange_.variable("CONTENT_LENGTH");
  if (length == nullptr) throw Exception("CONTENT_LENGTH is not set");
  if (std::strcmp(length, "0") == 0) return std::make_unique<String>();
  return readPostedLine(exchange_, announcedLength(length), limits());
}

std::unique_ptr<String> MorvaneCGI::parseGet() {
  const char* query = exchange_.variable("QUERY_STRING");
  if (query == nullptr) throw Exception("QUERY_STRING is not set");
  return std::make_unique<String>(query);
}

void MorvaneCGI::setVarlistFromArgs(const String& data) {
  if (data.length() == 0) return;
  RequestLimits limits = this->limits();
  limits.checkRequestBytes(static_cast<std::size_t>(data.length()));
  const char* start = data.text();
  for (;;) {
    const char* end = std::strchr(start, '&');
    std::string piece = end != nullptr ? std::string(start, end) : std::string(start);
    // The name runs to the last "=" of the piece and holds at least one byte.
    const std::size_t equals = piece.rfind('=');
    if (equals != std::string::npos && equals > 0) {
      limits.countPair(equals, piece.size() - equals - 1);
      separateNameValueAndSetVarlist(piece.c_str());
    }
    if (end == nullptr) break;
    start = end + 1;
  }
}

void MorvaneCGI::separateNameValueAndSetVarlist(const char* piece) {
  const char* equals = std::strrchr(piece, '=');
  if (equals == nullptr || equals == piece) return;
  std::unique_ptr<String> name = urlDecode(String(std::string(piece, equals).c_str()));
  std::unique_ptr<String> value = urlDecode(String(equals + 1));
  ValueLists::append(varList_, name->text(), *value);
}

void MorvaneCGI::setVarsFromVarlist() {
  RequestVariables::handOver(varList_, *request_, RequestVariables::cgiSystemName);
}

void MorvaneCGI::setServerUrl() {
  String url("http://");
  // A host that could break the redirect header apart, or that is not one of this site's names, counts as
  // not given: the first page's redirect then stays on the site by its path alone.
  const char* address = cleanVariable(exchange_, "SERVER_ADDR");
  const SettingLookup setting = [this](const char* name) { return exchange_.setting(name); };
  if (const char* host = cleanVariable(exchange_, "HTTP_HOST");
      host != nullptr && SiteAddress::isSiteHost(host, address, setting)) {
    url.append(host);
  } else {
    const char* name = cleanVariable(exchange_, "SERVER_NAME");
    const char* port = cleanVariable(exchange_, "SERVER_PORT");
    if (name == nullptr || port == nullptr || !SiteAddress::isSiteHost(name, address, setting)) return;
    if (std::strspn(port, "0123456789") != std::strlen(port)) return;
    url.append(name);
    if (std::strcmp(port, "80") != 0) url.append(":").append(port);
  }
  request_->setSystemVar(protocol::kServerUrlVariable, url);
}

void MorvaneCGI::setClientName() {
  const char* name = exchange_.variable("REMOTE_HOST");
  if (name == nullptr) name = exchange_.variable("REMOTE_ADDR");
  if (name == nullptr) name = "host name ?";
  request_->setSystemVar(protocol::kClientNameVariable, String(name));
  if (const char* address = exchange_.variable("REMOTE_ADDR"))
    request_->setSystemVar(protocol::kClientAddressVariable, String(address));
}
