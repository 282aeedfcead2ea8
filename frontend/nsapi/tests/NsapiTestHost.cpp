// The test host of the server interface.
#include "frontend/nsapi/tests/NsapiTestHost.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Everything the plug-in gets for one call; the Session comes first so that a Session leads back to it.
struct Exchange {
  Session session;
  Request request;
  netbuf input;
  // The way back from the C callbacks to the C++ object: they get only a Session or a socket
  // handle, reach the exchange through it, and store the answer in this request.
  HostedRequest* owner;
};

// Valid only for the session member of an Exchange, as call() passes it; a Session created any
// other way would be read past its end.
Exchange* exchangeOf(Session* sn) { return reinterpret_cast<Exchange*>(sn); }

void* pluginHandle() {
  // The static is initialised once, even when several test threads arrive together. If the lambda
  // throws, it stays uninitialised and the next call tries again.
  static void* handle = [] {
    // RTLD_NOW makes an unresolved interface function fail here instead of in the middle of a
    // test. RTLD_LOCAL keeps the plug-in's symbols out of the global lookup, so they are reached
    // through this handle alone.
    void* loaded = dlopen(MORVANE_NSAPI_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
    return loaded;
  }();
  return handle;
}

pblock* blockOf(const Headers& entries) {
  pblock* pb = pblock_create(7);
  for (const auto& [name, value] : entries) pblock_nvinsert(name.c_str(), value.c_str(), pb);
  return pb;
}

Headers entriesOf(const pblock* pb) {
  Headers entries;
  // Walks bucket by bucket, so entries of different names need not come out in the order they were
  // inserted; look them up by name.
  for (int bucket = 0; bucket < pb->hsize; ++bucket) {
    for (const pb_entry* entry = pb->ht[bucket]; entry != nullptr; entry = entry->next) {
      entries.emplace_back(entry->param->name, entry->param->value);
    }
  }
  return entries;
}

}  // namespace

ServerApplicationFunction Plugin::authTrans() {
  void* function = dlsym(pluginHandle(), "NSMorvaneAuthTransProc");
  if (function == nullptr) throw std::runtime_error("the plug-in has no NSMorvaneAuthTransProc");
  return reinterpret_cast<ServerApplicationFunction>(function);
}

bool Plugin::exports(const char* symbol) { return dlsym(pluginHandle(), symbol) != nullptr; }

HostedRequest::HostedRequest(const std::string& path) : path_(path) {
  // The method has to stay the first entry, because method() overwrites index 0.
  reqpb_ = {{"method", "GET"}, {"uri", path}, {"protocol", "HTTP/1.1"}};
}

HostedRequest& HostedRequest::withoutPath() {
  withPath_ = false;
  return *this;
}

HostedRequest& HostedRequest::method(const std::string& method) {
  reqpb_[0].second = method;
  return *this;
}

HostedRequest& HostedRequest::query(const std::string& query) {
  // Appended only on request, so a request without a query has no such entry at all rather than an
  // empty one.
  reqpb_.emplace_back("query", query);
  return *this;
}

HostedRequest& HostedRequest::header(const std::string& name, const std::string& value) {
  requestHeaders_.emplace_back(name, value);
  return *this;
}

HostedRequest& HostedRequest::parameter(const std::string& name, const std::string& value) {
  parameters_.emplace_back(name, value);
  return *this;
}

HostedRequest& HostedRequest::posted(const std::string& bytes) {
  requestBody_ = bytes;
  return *this;
}

int HostedRequest::call() {
  // Lives on this stack frame, so the pointers the plug-in receives are good only until call()
  // returns.
  Exchange exchange{};
  exchange.owner = this;
  pblock* parameters = blockOf(parameters_);
  pblock* client = blockOf({{"ip", "127.0.0.1"}});
  // Without a path the block is empty, which differs from a path that is an empty string.
  pblock* vars = blockOf(withPath_ ? Headers{{"path", path_}} : Headers{});
  pblock* reqpb = blockOf(reqpb_);
  pblock* requestHeaders = blockOf(requestHeaders_);
  pblock* srvhdrs = blockOf({});
  // The exchange itself serves as the socket handle here and in the session, which lets
  // netbuf_getc and net_write cast the handle back to it.
  exchange.input = {&exchange, 0, 0, 0, nullptr};
  exchange.session = {client, &exchange, &exchange.input};
  exchange.request = {vars, reqpb, requestHeaders, srvhdrs};

  const int result = Plugin::authTrans()(parameters, &exchange.session, &exchange.request);

  // Copied before the blocks are freed, since variable() is asked after the call.
  vars_ = entriesOf(vars);
  for (pblock* pb : {parameters, client, vars, reqpb, requestHeaders, srvhdrs}) pblock_free(pb);
  return result;
}

std::vector<std::string> HostedRequest::headerValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    // Compares case exactly: a header stored as "Content-type" is not found as "content-type".
    if (key == name) values.push_back(value);
  }
  return values;
}

std::optional<std::string> HostedRequest::responseHeader(const std::string& name) const {
  return find(headers, name);
}

void HostedRequest::startResponse(const pblock* srvhdrs) {
  // Only the first start takes the snapshot; later ones are just counted, so a test can see a
  // second start without losing the headers of the first.
  if (starts++ == 0) headers = entriesOf(srvhdrs);
}

int HostedRequest::nextBodyByte() {
  // The position is never reset, so a second call() on the same object finds the body already
  // consumed.
  if (bodyRead_ >= requestBody_.size()) return IO_EOF;
  // Without the cast a byte such as 0xFF could come out as -1 where char is signed; with it the
  // result is 255.
  return static_cast<unsigned char>(requestBody_[bodyRead_++]);
}

std::optional<std::string> HostedRequest::find(const Headers& block, const std::string& name) {
  for (const auto& [key, value] : block) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The interface functions that the plug-in takes from its host (the parameter blocks are mvnsapihost's).
extern "C" {

NSAPI_PUBLIC int request_header(const char* name, char** value, Session*, Request* rq) {
  *value = pblock_findval(name, rq->headers);
  // The result is the same for a header that is absent; only the value tells.
  return REQ_PROCEED;
}

NSAPI_PUBLIC int netbuf_getc(netbuf* buf) { return static_cast<Exchange*>(buf->sd)->owner->nextBodyByte(); }

NSAPI_PUBLIC void protocol_status(Session* sn, Request*, int n, const char* r) {
  HostedRequest* request = exchangeOf(sn)->owner;
  request->status = n;
  request->reason = r != nullptr ? r : "";
}

NSAPI_PUBLIC int protocol_start_response(Session* sn, Request* rq) {
  exchangeOf(sn)->owner->startResponse(rq->srvhdrs);
  return REQ_PROCEED;
}

NSAPI_PUBLIC int net_write(SYS_NETFD sd, const char* buf, int sz) {
  // Appends by count, so NUL bytes in a page are kept. Reporting the full size means the plug-in
  // never meets a partial write here.
  static_cast<Exchange*>(sd)->owner->body.append(buf, static_cast<std::size_t>(sz));
  return sz;
}

NSAPI_PUBLIC void log_error(int, const char* func, Session* sn, Request*, const char* text) {
  exchangeOf(sn)->owner->logLines.push_back(std::string(func) + ": " + text);
}

}  // extern "C"
