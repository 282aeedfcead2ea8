// A libFuzzer target for how the plug-in reads a request out of the web server's parameter blocks (a request
// header, the cookie, the query and the posted body) and how it hands the header lines of a server's answer
// to the web server's response headers. The target is its own host of the server interface, and nothing
// connects anywhere: only the reading and the header lines run. It is built from the plug-in's sources.
#include "frontend/nsapi/nsapi.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/nsapi/MorvaneAPI.h"
#include "frontend/nsapi/NsapiRequestInfo.h"
#include "fuzz/FuzzCheck.h"

namespace {

// The request of one input, and the body the plug-in reads from it.
struct Exchange {
  Session session;
  Request request;
  netbuf input;
  std::string body;
  std::size_t read = 0;
};

bool isClean(const char* text) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    if (*c < 0x20 || *c == 0x7F) return false;
  }
  return true;
}

bool isKey(const String* key) {
  if (key == nullptr) return true;
  if (key->length() == 0) return false;
  for (int i = 0; i < key->length(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(key->charAt(i)))) return false;
  }
  return true;
}

// Whether a cookie text holds a pair named like a session key.
bool holdsKeyCookie(const String* cookies) {
  if (cookies == nullptr) return false;
  const std::string text = cookies->text();
  for (std::size_t pair = 0; pair <= text.size();) {
    const std::size_t name = text.find_first_not_of(" \t", pair);
    if (name != std::string::npos && text.compare(name, 11, "MV_SES_KEY_") == 0) return true;
    const std::size_t end = text.find(';', pair);
    if (end == std::string::npos) break;
    pair = end + 1;
  }
  return false;
}

}  // namespace

extern "C" {

int request_header(const char* name, char** value, Session*, Request* rq) {
  *value = pblock_findval(name, rq->headers);
  return REQ_PROCEED;
}

int netbuf_getc(netbuf* buf) {
  auto* exchange = static_cast<Exchange*>(buf->sd);
  if (exchange->read >= exchange->body.size()) return IO_EOF;
  return static_cast<unsigned char>(exchange->body[exchange->read++]);
}

void protocol_status(Session*, Request*, int, const char*) {}

int protocol_start_response(Session*, Request*) { return REQ_PROCEED; }

int net_write(SYS_NETFD, const char*, int sz) { return sz; }

void log_error(int, const char*, Session*, Request*, const char*) {}

int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string cookie = input.ConsumeRandomLengthString(256);
  const std::string headerName = input.ConsumeRandomLengthString(32);
  const std::string headerValue = input.ConsumeRandomLengthString(64);
  const std::string query = input.ConsumeRandomLengthString(256);
  const std::string posted = input.ConsumeRandomLengthString(256);
  const std::string answer = input.ConsumeRandomLengthString(1024);

  Exchange exchange;
  exchange.body = posted;
  pblock* parameters = pblock_create(3);
  pblock* client = pblock_create(3);
  pblock* vars = pblock_create(3);
  pblock* reqpb = pblock_create(5);
  pblock* headers = pblock_create(7);
  pblock* srvhdrs = pblock_create(7);
  pblock_nvinsert("ip", "127.0.0.1", client);
  pblock_nvinsert("path", "/Morvane/zdb-get.exe", vars);
  pblock_nvinsert("method", "POST", reqpb);
  pblock_nvinsert("query", query.c_str(), reqpb);
  pblock_nvinsert("cookie", cookie.c_str(), headers);
  pblock_nvinsert(headerName.c_str(), headerValue.c_str(), headers);
  pblock_nvinsert("content-length", std::to_string(posted.size()).c_str(), headers);
  exchange.input = {&exchange, 0, 0, 0, nullptr};
  exchange.session = {client, &exchange, &exchange.input};
  exchange.request = {vars, reqpb, headers, srvhdrs};

  {
    MorvaneAPI api(parameters, &exchange.session, &exchange.request);
    api.createRequestInfo();
    const NsapiRequestInfo* request = api.request();
    fuzzCheck(request->kind() == RequestInfo::Get, "the path names a get");
    fuzzCheck(request->sessionId() >= 0, "a session id is never negative");
    fuzzCheck(isKey(request->sessionKey()), "a session key is hexadecimal digits");
    fuzzCheck(request->sessionId() != 0 || request->sessionKey() == nullptr,
              "a key comes only with a session");
    // The query and the body may name a variable "Cookie" of their own; the header's cookies come alone.
    if (query.find("ookie") == std::string::npos && posted.find("ookie") == std::string::npos) {
      fuzzCheck(!holdsKeyCookie(request->systemVar("cookie")), "the cookies passed on hold no key cookie");
    }
    std::unique_ptr<List<const char>> names = request->userVars().keys();
    for (bool more = names->first(); more; more = names->next()) {
      fuzzCheck(request->userVars().get(names->current())->first(), "every user variable has a value");
    }
  }

  {
    NsapiRequestInfo request(&exchange.session, &exchange.request);
    request.setHeaders(answer);
    for (int bucket = 0; bucket < srvhdrs->hsize; ++bucket) {
      for (const pb_entry* entry = srvhdrs->ht[bucket]; entry != nullptr; entry = entry->next) {
        fuzzCheck(*entry->param->name != '\0', "a response header has a name");
        fuzzCheck(std::strpbrk(entry->param->name, ": \t") == nullptr, "a response header's name is a token");
        fuzzCheck(isClean(entry->param->name) && isClean(entry->param->value),
                  "no response header holds a control character");
      }
    }
  }

  for (pblock* pb : {parameters, client, vars, reqpb, headers, srvhdrs}) pblock_free(pb);
  return 0;
}

}  // extern "C"
