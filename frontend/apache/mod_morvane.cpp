// mod_morvane: the Apache httpd 2.4 host of the plug-in mvnsapi. It loads the plug-in (MorvanePlugin). Below
// a place where MorvaneAuthTrans stands, a main request whose path the plug-in recognises is claimed when
// Apache translates its path (no file is looked for), goes through Apache's access, authentication and
// authorisation phases like any other, and is answered in the content handler by the plug-in's
// NSMorvaneAuthTransProc, with the server interface of frontend/nsapi/nsapi.h implemented on Apache's
// request: the parameter blocks filled from the request line, the headers and the connection; the status and
// the response headers put onto Apache's response; the body written to Apache's output and read from Apache's
// input. A request the plug-in does not recognise goes on through Apache as if the plug-in had not been
// there. Under the event and the worker MPM the plug-in is called from many threads at once, each on a
// request of its own.
//
// Sections: the per-request exchange, the server interface, the hooks, the directives.
#include <dlfcn.h>

#include <cstddef>
#include <cstring>

#include "frontend/nsapi/nsapi.h"

// Apache's headers are C; their declarations get C linkage of their own.
// httpd.h comes first: the others build on its types.
#include "httpd.h"
// clang-format off
#include "apr_lib.h"
#include "apr_strings.h"
#include "util_filter.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_protocol.h"
#include "http_request.h"
// clang-format on

// The module's record is what Apache looks up in this file; the server interface is what the plug-in does.
extern "C" {
extern __attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA morvane_module;
}

APLOG_USE_MODULE(morvane);

namespace {

// ---- The per-request exchange ---------------------------------------------------------------------------

constexpr int kBucketsPerBlock = 16;
constexpr int kInputBufferSize = 8192;

// Everything one call of the plug-in works on. The Session comes first, so that the interface functions
// find the exchange of a Session; the connection handle of the interface is the exchange itself.
struct Exchange {
  Session session;
  Request request;
  netbuf input;
  request_rec* r;
  bool bodyOpened;
  bool started;
  unsigned char buffer[kInputBufferSize];
};

Exchange* exchangeOf(Session* sn) { return reinterpret_cast<Exchange*>(sn); }
Exchange* exchangeOf(SYS_NETFD sd) { return static_cast<Exchange*>(sd); }

// The parameter blocks of one request, freed when the call is over.
class Blocks {
 public:
  Blocks() {
    for (pblock*& block : blocks_) block = pblock_create(kBucketsPerBlock);
  }
  ~Blocks() {
    for (pblock* block : blocks_) pblock_free(block);
  }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  bool complete() const {
    for (pblock* block : blocks_) {
      if (block == nullptr) return false;
    }
    return true;
  }
  pblock* parameters() const { return blocks_[0]; }
  pblock* client() const { return blocks_[1]; }
  pblock* vars() const { return blocks_[2]; }
  pblock* reqpb() const { return blocks_[3]; }
  pblock* headers() const { return blocks_[4]; }
  pblock* srvhdrs() const { return blocks_[5]; }

 private:
  pblock* blocks_[6];
};

// The request headers into the block, their names in lower case.
int addHeader(void* block, const char* name, const char* value) {
  char* lower = strdup(name);
  if (lower == nullptr) return 0;
  for (char* c = lower; *c != '\0'; ++c) *c = static_cast<char>(apr_tolower(*c));
  pblock_nvinsert(lower, value, static_cast<pblock*>(block));
  std::free(lower);
  return 1;
}

// A header of the plug-in's answer onto Apache's response. "Status" is the CGI form of a status and is no
// response header. The length the servers announce goes on, so that a browser can tell a cut answer from a
// whole one; one that is no plain count is left to Apache.
void putResponseHeader(request_rec* r, const char* name, const char* value) {
  if (strcasecmp(name, "content-type") == 0) {
    ap_set_content_type(r, apr_pstrdup(r->pool, value));
  } else if (strcasecmp(name, "content-length") == 0) {
    apr_off_t length = 0;
    if (ap_parse_strict_length(&length, value)) ap_set_content_length(r, length);
  } else if (strcasecmp(name, "status") != 0) {
    apr_table_add(r->headers_out, name, value);
  }
}

// Ends an answer that failed after it had begun as broken: the client gets neither the last chunk nor a
// connection that goes on, as Apache's own proxy does with a server that broke off.
void breakOff(request_rec* r) {
  ap_rflush(r);
  conn_rec* c = r->connection;
  apr_bucket_brigade* brigade = apr_brigade_create(r->pool, c->bucket_alloc);
  APR_BRIGADE_INSERT_TAIL(brigade,
                          ap_bucket_error_create(HTTP_BAD_GATEWAY, nullptr, r->pool, c->bucket_alloc));
  APR_BRIGADE_INSERT_TAIL(brigade, apr_bucket_eos_create(c->bucket_alloc));
  ap_pass_brigade(r->output_filters, brigade);
  c->keepalive = AP_CONN_CLOSE;
}

}  // namespace

// ---- The server interface -------------------------------------------------------------------------------

extern "C" {

NSAPI_PUBLIC int request_header(const char* name, char** value, Session*, Request* rq) {
  *value = pblock_findval(name, rq->headers);
  return REQ_PROCEED;
}

NSAPI_PUBLIC int netbuf_getc(netbuf* buf) {
  if (buf->pos < buf->cursize) return buf->inbuf[buf->pos++];
  Exchange* exchange = exchangeOf(buf->sd);
  request_rec* r = exchange->r;
  if (!exchange->bodyOpened) {
    exchange->bodyOpened = true;
    if (ap_setup_client_block(r, REQUEST_CHUNKED_DECHUNK) != OK) return IO_ERROR;
    if (!ap_should_client_block(r)) return IO_EOF;
  }
  long got =
      ap_get_client_block(r, reinterpret_cast<char*>(buf->inbuf), static_cast<apr_size_t>(buf->maxsize));
  if (got < 0) return IO_ERROR;
  if (got == 0) return IO_EOF;
  buf->cursize = static_cast<int>(got);
  buf->pos = 0;
  return buf->inbuf[buf->pos++];
}

NSAPI_PUBLIC void protocol_status(Session* sn, Request*, int n, const char* r) {
  request_rec* request = exchangeOf(sn)->r;
  request->status = n;
  request->status_line = r != nullptr ? apr_psprintf(request->pool, "%03d %s", n, r) : nullptr;
}

NSAPI_PUBLIC int protocol_start_response(Session* sn, Request* rq) {
  Exchange* exchange = exchangeOf(sn);
  if (exchange->started) return REQ_PROCEED;
  exchange->started = true;
  for (int bucket = 0; bucket < rq->srvhdrs->hsize; ++bucket) {
    for (const pb_entry* entry = rq->srvhdrs->ht[bucket]; entry != nullptr; entry = entry->next) {
      putResponseHeader(exchange->r, entry->param->name, entry->param->value);
    }
  }
  return exchange->r->connection->aborted ? REQ_ABORTED : REQ_PROCEED;
}

NSAPI_PUBLIC void log_error(int degree, const char* func, Session* sn, Request*, const char* text) {
  ap_log_rerror(APLOG_MARK, degree == LOG_WARN ? APLOG_WARNING : APLOG_ERR, 0, exchangeOf(sn)->r, "%s: %s",
                func, text);
}

NSAPI_PUBLIC int net_write(SYS_NETFD sd, const char* buf, int sz) {
  request_rec* r = exchangeOf(sd)->r;
  if (sz <= 0) return 0;
  if (r->connection->aborted || ap_rwrite(buf, sz, r) < 0) return IO_ERROR;
  return sz;
}

}  // extern "C"

namespace {

// ---- The hooks ------------------------------------------------------------------------------------------

// The handler name of the requests the plug-in answers.
constexpr const char* kHandler = "morvane-plugin";
// What a claimed request's file name begins with; no file is behind it.
constexpr const char* kClaimedPrefix = "morvane:";

using Recognition = int (*)(const char* path);

struct ServerSettings {
  const char* pluginPath;
  ServerApplicationFunction authTrans;
  Recognition recognises;
};

// Where MorvaneAuthTrans stands: on, and the parameters of its directive.
struct PlaceSettings {
  int enabled;                     // -1 where nothing is said
  apr_array_header_t* parameters;  // of const char* pairs: name, value, name, value, ...
};

const PlaceSettings* placeOf(request_rec* r) {
  return static_cast<PlaceSettings*>(ap_get_module_config(r->per_dir_config, &morvane_module));
}

const ServerSettings* serverOf(request_rec* r) {
  return static_cast<ServerSettings*>(ap_get_module_config(r->server->module_config, &morvane_module));
}

// Whether the request's file name is the one claimRequest gave it.
bool namesClaim(request_rec* r) {
  return r->filename != nullptr &&
         std::strncmp(r->filename, kClaimedPrefix, std::strlen(kClaimedPrefix)) == 0;
}

bool isClaimed(request_rec* r) {
  return r->handler != nullptr && std::strcmp(r->handler, kHandler) == 0 && namesClaim(r);
}

// Claims the plug-in's paths: the request names no file, and the access phases that follow apply to it as
// the place's configuration says.
int claimRequest(request_rec* r) {
  const PlaceSettings* place = placeOf(r);
  if (place == nullptr || place->enabled != 1 || r->main != nullptr) return DECLINED;
  const ServerSettings* server = serverOf(r);
  if (server->authTrans == nullptr) {
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                  "MorvaneAuthTrans without a plug-in: name it with MorvanePlugin");
    return HTTP_INTERNAL_SERVER_ERROR;
  }
  if (server->recognises != nullptr && server->recognises(r->uri) == 0) return DECLINED;
  r->filename = apr_pstrcat(r->pool, kClaimedPrefix, r->uri, nullptr);
  r->handler = kHandler;
  return OK;
}

// A claimed request has no file whose folder sections could apply; its place's sections still do.
int skipFileSections(request_rec* r) { return isClaimed(r) ? OK : DECLINED; }

// The handler name survives the type checker, which would otherwise set one from the path's extension.
int keepHandler(request_rec* r) {
  if (!namesClaim(r)) return DECLINED;
  r->handler = kHandler;
  return OK;
}

int callPlugin(request_rec* r) {
  if (!isClaimed(r)) return DECLINED;
  const PlaceSettings* place = placeOf(r);
  const ServerSettings* server = serverOf(r);
  if (place == nullptr || server->authTrans == nullptr) return HTTP_INTERNAL_SERVER_ERROR;

  Blocks blocks;
  if (!blocks.complete()) return HTTP_INTERNAL_SERVER_ERROR;
  const char** pairs = reinterpret_cast<const char**>(place->parameters->elts);
  for (int i = 0; i + 1 < place->parameters->nelts; i += 2)
    pblock_nvinsert(pairs[i], pairs[i + 1], blocks.parameters());
  if (r->useragent_ip != nullptr) pblock_nvinsert("ip", r->useragent_ip, blocks.client());
  pblock_nvinsert("path", r->uri, blocks.vars());
  pblock_nvinsert("method", r->method, blocks.reqpb());
  pblock_nvinsert("uri", r->uri, blocks.reqpb());
  pblock_nvinsert("protocol", r->protocol, blocks.reqpb());
  if (r->the_request != nullptr) pblock_nvinsert("clf-request", r->the_request, blocks.reqpb());
  if (r->args != nullptr) pblock_nvinsert("query", r->args, blocks.reqpb());
  apr_table_do(addHeader, blocks.headers(), r->headers_in, nullptr);

  auto* exchange = static_cast<Exchange*>(apr_pcalloc(r->pool, sizeof(Exchange)));
  exchange->r = r;
  exchange->input = {exchange, 0, 0, kInputBufferSize, exchange->buffer};
  exchange->session = {blocks.client(), exchange, &exchange->input};
  exchange->request = {blocks.vars(), blocks.reqpb(), blocks.headers(), blocks.srvhdrs()};

  const int result = server->authTrans(blocks.parameters(), &exchange->session, &exchange->request);
  if (result == REQ_NOACTION) return HTTP_NOT_FOUND;
  if (result != REQ_PROCEED && !exchange->started) return HTTP_INTERNAL_SERVER_ERROR;
  if (result == REQ_EXIT) {
    breakOff(r);
    return OK;
  }
  // The plug-in has served the request; an answer without a body still takes its status and headers.
  protocol_start_response(&exchange->session, &exchange->request);
  return OK;
}

void registerHooks(apr_pool_t*) {
  ap_hook_translate_name(claimRequest, nullptr, nullptr, APR_HOOK_REALLY_FIRST);
  ap_hook_map_to_storage(skipFileSections, nullptr, nullptr, APR_HOOK_FIRST);
  ap_hook_type_checker(keepHandler, nullptr, nullptr, APR_HOOK_REALLY_FIRST);
  ap_hook_handler(callPlugin, nullptr, nullptr, APR_HOOK_MIDDLE);
}

// ---- The directives -------------------------------------------------------------------------------------

void* createServerSettings(apr_pool_t* pool, server_rec*) {
  return apr_pcalloc(pool, sizeof(ServerSettings));
}

void* mergeServerSettings(apr_pool_t* pool, void* base, void* add) {
  auto* merged = static_cast<ServerSettings*>(apr_pcalloc(pool, sizeof(ServerSettings)));
  const auto* parent = static_cast<ServerSettings*>(base);
  const auto* child = static_cast<ServerSettings*>(add);
  *merged = child->authTrans != nullptr ? *child : *parent;
  return merged;
}

void* createPlaceSettings(apr_pool_t* pool, char*) {
  auto* place = static_cast<PlaceSettings*>(apr_pcalloc(pool, sizeof(PlaceSettings)));
  place->enabled = -1;
  place->parameters = apr_array_make(pool, 4, sizeof(const char*));
  return place;
}

void* mergePlaceSettings(apr_pool_t*, void* base, void* add) {
  return static_cast<PlaceSettings*>(add)->enabled != -1 ? add : base;
}

apr_status_t closePlugin(void* handle) {
  dlclose(handle);
  return APR_SUCCESS;
}

const char* setPlugin(cmd_parms* cmd, void*, const char* path) {
  auto* server =
      static_cast<ServerSettings*>(ap_get_module_config(cmd->server->module_config, &morvane_module));
  // The plug-in takes the server interface from this module: its functions must be visible to the objects
  // loaded after it, whichever way Apache opened the module.
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&request_header), &self) != 0 && self.dli_fname != nullptr) {
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  }
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return apr_psprintf(cmd->pool, "MorvanePlugin: cannot load %s: %s", path, dlerror());
  apr_pool_cleanup_register(cmd->pool, handle, closePlugin, apr_pool_cleanup_null);
  void* function = dlsym(handle, "NSMorvaneAuthTransProc");
  if (function == nullptr)
    return apr_psprintf(cmd->pool, "MorvanePlugin: %s has no NSMorvaneAuthTransProc", path);
  server->pluginPath = apr_pstrdup(cmd->pool, path);
  server->authTrans = reinterpret_cast<ServerApplicationFunction>(function);
  // Without the plug-in's own recognition every request of the place is its.
  server->recognises = reinterpret_cast<Recognition>(dlsym(handle, "IsMorvaneAPIRequest"));
  return nullptr;
}

const char* setAuthTrans(cmd_parms* cmd, void* settings, const char* arguments) {
  auto* place = static_cast<PlaceSettings*>(settings);
  place->enabled = 1;
  *static_cast<const char**>(apr_array_push(place->parameters)) = "fn";
  *static_cast<const char**>(apr_array_push(place->parameters)) = "NSMorvaneAuthTransProc";
  while (*arguments != '\0') {
    char* word = ap_getword_conf(cmd->pool, &arguments);
    if (*word == '\0') break;
    char* equals = std::strchr(word, '=');
    if (equals == nullptr || equals == word) {
      return apr_psprintf(cmd->pool, "MorvaneAuthTrans: \"%s\" is not of the form name=value", word);
    }
    *equals = '\0';
    *static_cast<const char**>(apr_array_push(place->parameters)) = word;
    *static_cast<const char**>(apr_array_push(place->parameters)) = equals + 1;
  }
  return nullptr;
}

// Apache keeps every directive's function under one unprototyped type.
cmd_func directive(const char* (*function)(cmd_parms*, void*, const char*)) {
  return reinterpret_cast<cmd_func>(reinterpret_cast<void (*)()>(function));
}

const command_rec kDirectives[] = {
    AP_INIT_TAKE1("MorvanePlugin", directive(setPlugin), nullptr, RSRC_CONF,
                  "the plug-in mvnsapi.so to load"),
    AP_INIT_RAW_ARGS("MorvaneAuthTrans", directive(setAuthTrans), nullptr, ACCESS_CONF,
                     "serve the plug-in's paths here; name=value parameters for it, such as serverUrl=URL"),
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr},
};

}  // namespace

extern "C" {

module AP_MODULE_DECLARE_DATA morvane_module = {
    STANDARD20_MODULE_STUFF, createPlaceSettings, mergePlaceSettings, createServerSettings,
    mergeServerSettings,     kDirectives,         registerHooks,      0,
};

}  // extern "C"
