// The plug-in's front end: the web server's parameter blocks turned into a request record.
#include "frontend/nsapi/MorvaneAPI.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/HttpRequestFields.h"
#include "frontend/RequestVariables.h"
#include "frontend/UrlDecode.h"
#include "frontend/ValueLists.h"
#include "lib/Exception.h"
#include "lib/Protocol.h"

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

// One name=value pair of a Cookie header.
struct CookiePair {
  std::string name;
  std::string value;
};

// The pairs of a cookie text: a name up to the next "=", a value up to the next ";".
std::vector<CookiePair> cookiePairs(const char* text) {
  std::vector<CookiePair> pairs;
  const char* at = text;
  for (;;) {
    const char* equals = std::strchr(at, '=');
    if (equals == nullptr) break;
    const char* end = std::strchr(equals + 1, ';');
    pairs.push_back(
        {std::string(at, equals), end != nullptr ? std::string(equals + 1, end) : std::string(equals + 1)});
    if (end == nullptr) break;
    at = end + 1;
  }
  return pairs;
}

// The rest of name after prefix, written directly or after one blank; null when name has neither form.
const char* afterPrefix(const std::string& name, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  const std::size_t start = !name.empty() && name[0] == ' ' ? 1 : 0;
  if (name.compare(start, length, prefix) != 0) return nullptr;
  return name.c_str() + start + length;
}

// The session id that a cookie value gives; one that no process can have names no session.
int sessionIdOf(const std::string& value) {
  errno = 0;
  long id = std::strtol(value.c_str(), nullptr, 10);
  if (errno != 0 || id < 0 || id > INT_MAX) return 0;
  return static_cast<int>(id);
}

bool isKey(const std::string& value) {
  if (value.empty()) return false;
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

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
    // Refused before anything was decoded or sent; the browser learns why.
    try {
      request_->writeTooLarge();
    } catch (const ClientGoneException&) {
    }
    request_.reset();
    throw;
  } catch (const Exception&) {
    request_.reset();
    throw;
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
  extractPBHeader(rq_->headers);
  if (List<String>* cookies = varList_.get("Cookie"); cookies != nullptr && cookies->first()) {
    cookieHeader_ = std::make_unique<String>(*cookies->current());
  }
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

void MorvaneAPI::extractPBHeader(pblock* pb) {
  if (pb == nullptr) return;
  for (int bucket = 0; bucket < pb->hsize; ++bucket) {
    for (const pb_entry* entry = pb->ht[bucket]; entry != nullptr; entry = entry->next) {
      const pb_param* param = entry->param;
      std::string raw(param->name);
      if (!raw.empty()) raw[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(raw[0])));
      std::unique_ptr<String> name = urlDecode(String(raw.c_str()));
      if (name->indexOf('-') >= 0 || std::strchr(param->value, '-') != nullptr) continue;
      ValueLists::append(varList_, name->text(), String(param->value));
    }
  }
}

void MorvaneAPI::extractQuery() {
  const char* method = pblock_findval("method", rq_->reqpb);
  if (method == nullptr || std::strcmp(method, "POST") != 0) return;
  char* length = nullptr;
  if (request_header("content-length", &length, sn_, rq_) == REQ_ABORTED || length == nullptr) return;
  const int announced = std::atoi(length);
  if (announced <= 0) return;
  limits_.checkRequestBytes(static_cast<std::size_t>(announced));
  setVarlistFromArgs(*post2Query(sn_->inbuf, announced));
}

std::unique_ptr<String> MorvaneAPI::post2Query(netbuf* buffer, int length) {
  std::string body;
  for (int i = 0; buffer != nullptr && i < length; ++i) {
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
  std::unique_ptr<String> cookies = urlDecode(*cookieHeader_);
  const std::vector<CookiePair> pairs = cookiePairs(cookies->text());
  for (const CookiePair& session : pairs) {
    const char* host = afterPrefix(session.name, protocol::kSessionCookie);
    if (host == nullptr) continue;
    request_->setSessionId(sessionIdOf(session.value));
    // A key belongs to a session; a cookie that names none has none.
    if (request_->sessionId() == 0) return;
    // The key is the one the same computer set beside this session cookie.
    for (const CookiePair& key : pairs) {
      const char* keyHost = afterPrefix(key.name, protocol::kKeyCookie);
      if (keyHost == nullptr || std::strcmp(keyHost, host) != 0) continue;
      if (isKey(key.value)) {
        const String value(key.value.c_str());
        request_->setSessionKey(&value);
      }
      break;
    }
    return;
  }
}
