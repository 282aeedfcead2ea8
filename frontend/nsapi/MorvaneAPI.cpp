// The plug-in's front end: the web server's parameter blocks turned into a request record.
#include "frontend/nsapi/MorvaneAPI.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/HttpRequestFields.h"
#include "frontend/RequestVariables.h"
#include "frontend/SessionCookie.h"
#include "frontend/UrlDecode.h"
#include "frontend/ValueLists.h"
#include "lib/Exception.h"
#include "lib/Protocol.h"
#include "lib/System.h"

namespace {

// The texts of the paths that name each request kind, in the order in which the kind is chosen.
struct PluginPath {
  int kind;
  const char* lowerCase;
  const char* upperCase;
};

constexpr PluginPath kPaths[] = {
    {RequestInfo::Login, "/morvane/zdb-login", "/Morvane/zdb-login"},
    {RequestInfo::Get, "/morvane/zdb-get", "/Morvane/zdb-get"},
    {RequestInfo::Logout, "/morvane/zdb-logout", "/Morvane/zdb-logout"},
    {RequestInfo::IO, "/morvane/zdb-io", "/Morvane/zdb-io"},
};

}  // namespace

MorvaneAPI::~MorvaneAPI() { ValueLists::clear(varList_); }

int MorvaneAPI::kindOf(const char* path) {
  if (path == nullptr) return RequestInfo::None;
  for (const PluginPath& entry : kPaths) {
    if (std::strstr(path, entry.lowerCase) != nullptr || std::strstr(path, entry.upperCase) != nullptr) {
      return entry.kind;
    }
  }
  return RequestInfo::None;
}

void MorvaneAPI::run() {
  try {
    createRequestInfo();
    request_->send();
  } catch (const RequestTooLargeException&) {
    refuse(&RequestInfo::writeTooLarge);
    throw;
  } catch (const MalformedRequestException&) {
    refuse(&RequestInfo::writeBadRequest);
    throw;
  } catch (...) {
    answeredBeforeFailure_ = request_ && request_->unfinished();
    request_.reset();
    throw;
  }
  request_.reset();
}

void MorvaneAPI::refuse(void (RequestInfo::*answer)()) {
  // Refused before anything was decoded or sent; the browser learns why.
  try {
    (request_.get()->*answer)();
  } catch (const ClientGoneException&) {
  }
  request_.reset();
}

void MorvaneAPI::createRequestInfo() {
  request_ = std::make_unique<NsapiRequestInfo>(sn_, rq_);
  setMethod();
  setVars();
  setMorvaneId();
}

void MorvaneAPI::setMethod() { request_->setKind(kindOf(pblock_findval("path", rq_->vars))); }

void MorvaneAPI::setVars() {
  setServerURL();
  setClientName();
  extractHeaders();
  extractPBHeader(rq_->vars);
  extractPBHeader(rq_->reqpb);
  extractPBHeader(rq_->srvhdrs);
  extractPBHeader(sn_->client);
  if (const char* query = pblock_findval("query", rq_->reqpb)) {
    limits_.checkRequestBytes(std::strlen(query));
    setVarlistFromArgs(String(query));
  }
  extractQuery();
  setVarsFromVarlist();
  HttpRequestFields::handOver(
      pblock_findval("method", rq_->reqpb),
      [this](const char* field) -> const char* { return pblock_findval(field, rq_->headers); }, *request_);
}

void MorvaneAPI::setServerURL() {
  if (const char* url = pblock_findval("serverUrl", pb_))
    request_->setSystemVar(protocol::kServerUrlVariable, String(url));
}

void MorvaneAPI::setClientName() {
  if (const char* address = pblock_findval("ip", sn_->client)) {
    request_->setSystemVar(protocol::kClientNameVariable, String(address));
  }
}

void MorvaneAPI::extractHeaders() {
  if (rq_->headers == nullptr) return;
  for (int bucket = 0; bucket < rq_->headers->hsize; ++bucket) {
    for (const pb_entry* entry = rq_->headers->ht[bucket]; entry != nullptr; entry = entry->next) {
      const pb_param* param = entry->param;
      // The browser's credentials for the web server are the web server's business alone.
      if (strcasecmp(param->name, "authorization") == 0 ||
          strcasecmp(param->name, "proxy-authorization") == 0)
        continue;
      if (strcasecmp(param->name, "cookie") == 0) {
        // The session key proves the session to its server, which it reaches on its own line; nothing else
        // of the request may carry it to the server's variables or logs.
        if (!cookieHeader_) cookieHeader_ = std::make_unique<String>(param->value);
        extractEntry(param->name, SessionCookie::withoutKeys(param->value)->text());
        continue;
      }
      extractEntry(param->name, param->value);
    }
  }
}

void MorvaneAPI::extractPBHeader(pblock* pb) {
  if (pb == nullptr) return;
  for (int bucket = 0; bucket < pb->hsize; ++bucket) {
    for (const pb_entry* entry = pb->ht[bucket]; entry != nullptr; entry = entry->next)
      extractEntry(entry->param->name, entry->param->value);
  }
}

void MorvaneAPI::extractEntry(const char* rawName, const char* value) {
  // The name is the web server's, taken as it stands: a name written in percent codes names nothing else.
  std::string name(rawName);
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  if (name.find('-') != std::string::npos || std::strchr(value, '-') != nullptr) return;
  ValueLists::append(varList_, name.c_str(), String(value));
}

void MorvaneAPI::extractQuery() {
  const char* method = pblock_findval("method", rq_->reqpb);
  if (method == nullptr || std::strcmp(method, "POST") != 0) return;
  char* length = nullptr;
  if (request_header("content-length", &length, sn_, rq_) == REQ_ABORTED) return;
  if (length == nullptr) {
    // A body without a length comes in chunks, which the web server takes apart; it may bring no more than
    // a request may, and one byte beyond that is enough to know.
    char* coding = nullptr;
    if (request_header("transfer-encoding", &coding, sn_, rq_) == REQ_ABORTED || coding == nullptr) return;
    std::unique_ptr<String> body =
        post2Query(sn_->inbuf, static_cast<std::size_t>(limits_.maxRequestBytes()) + 1);
    limits_.checkRequestBytes(static_cast<std::size_t>(body->length()));
    setVarlistFromArgs(*body);
    return;
  }
  const std::size_t announced = announcedLength(length);
  if (announced == 0) return;
  limits_.checkRequestBytes(announced);
  setVarlistFromArgs(*post2Query(sn_->inbuf, announced));
}

std::size_t MorvaneAPI::announcedLength(const char* text) {
  if (*text == '\0' || std::strspn(text, "0123456789") != std::strlen(text))
    throw MalformedRequestException("the body's length is no plain number");
  errno = 0;
  const unsigned long long length = std::strtoull(text, nullptr, 10);
  // A length beyond what can be counted is more than any request may bring.
  if (errno != 0 || length > SIZE_MAX) return SIZE_MAX;
  return static_cast<std::size_t>(length);
}

std::unique_ptr<String> MorvaneAPI::post2Query(netbuf* buffer, std::size_t length) {
  std::string body;
  for (std::size_t i = 0; buffer != nullptr && i < length; ++i) {
    const int c = netbuf_getc(buffer);
    // A NUL byte reads like the end of the input, and a text ends there anyway.
    if (c == IO_EOF || c == IO_ERROR) break;
    body.push_back(static_cast<char>(c));
  }
  return std::make_unique<String>(body.c_str());
}

void MorvaneAPI::setVarlistFromArgs(const String& data) {
  const char* start = data.text();
  for (;;) {
    const char* end = std::strchr(start, '&');
    separateNameValueAndSetVarlist(end != nullptr ? std::string(start, end) : std::string(start));
    if (end == nullptr) break;
    start = end + 1;
  }
}

void MorvaneAPI::separateNameValueAndSetVarlist(const std::string& piece) {
  const std::size_t leading = piece.find_first_not_of('=');
  if (leading == std::string::npos) return;  // empty, or nothing but "="
  const std::size_t equals = piece.find('=', leading);
  std::string name = piece.substr(0, equals);
  std::string value;
  if (equals != std::string::npos) {
    value = piece.substr(equals + 1);
    value = value.substr(0, value.find('\n'));
  }
  limits_.countPair(name.size(), value.size());
  std::unique_ptr<String> decodedName = urlDecode(String(name.c_str()));
  std::unique_ptr<String> decodedValue = urlDecode(String(value.c_str()));
  ValueLists::append(varList_, decodedName->text(), *decodedValue);
}

void MorvaneAPI::setVarsFromVarlist() {
  RequestVariables::handOver(varList_, *request_, RequestVariables::pluginSystemName);
}

void MorvaneAPI::setMorvaneId() {
  request_->setSessionId(0);
  request_->setSessionKey(nullptr);
  if (request_->kind() == RequestInfo::Login || !cookieHeader_) return;
  // The cookies are read as the CGI front end reads them: the header as it came, and only the cookies of
  // this gateway's computer name.
  std::unique_ptr<String> host = System::computerName();
  request_->setSessionId(SessionCookie::sessionId(cookieHeader_->text(), *host));
  if (request_->sessionId() != 0)
    request_->setSessionKey(SessionCookie::sessionKey(cookieHeader_->text(), *host).get());
}
