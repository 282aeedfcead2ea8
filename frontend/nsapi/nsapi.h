/* The server interface that the plug-in mvnsapi is written against: the types and functions of a web server
 * that loads a plug-in into its own process and calls it at the authorisation-translation stage of each
 * request. The plug-in only calls these functions; a host supplies them. Two hosts do here: the Apache httpd
 * module mod_morvane (frontend/apache/), which implements them on Apache's request, and the test host of the
 * plug-in's tests.
 *
 * Rules every function shares:
 * - Texts are NUL-terminated 8-bit strings. A parameter block copies the names and values given to it and
 *   owns the copies; a value it returns stays valid until the entry is removed or the block is freed.
 * - Nothing here is shared between requests: each request has its own Session, Request, parameter blocks and
 *   input buffer, so the functions may be called from many threads at once, each on its own request.
 * - Names are compared exactly (case matters). Request header names are lower case, as the host stores them.
 */
#ifndef MORVANE_FRONTEND_NSAPI_NSAPI_H_
#define MORVANE_FRONTEND_NSAPI_NSAPI_H_

#ifdef __cplusplus
extern "C" {
#endif

/* The functions of this interface are the host's; the host exports them to the plug-in it loads. */
#define NSAPI_PUBLIC __attribute__((visibility("default")))

/* Results of a server application function and of request_header and protocol_start_response. */
#define REQ_PROCEED 0   /* done: the function has served its stage */
#define REQ_ABORTED -1  /* failed */
#define REQ_NOACTION -2 /* not for this function: the server goes on as if it had not been called */
#define REQ_EXIT -3     /* the answer failed after it had begun: the server breaks off the connection */

/* Results of the input and output functions besides a byte or a count. netbuf_getc gives IO_EOF at the end of
 * the input, so a NUL byte and the end cannot be told apart there. */
#define IO_ERROR -1
#define IO_EOF 0

/* One name = value entry of a parameter block. */
typedef struct pb_param {
  char* name;
  char* value;
} pb_param;

/* A chain of the entries that hash to one bucket. */
struct pb_entry {
  pb_param* param;
  struct pb_entry* next;
};

/* A parameter block: name = value entries in a hash table of hsize buckets. Walk it bucket by bucket, from
 * ht[0] to ht[hsize - 1], each bucket along its chain. A name may occur more than once (response headers
 * such as Set-Cookie do). */
typedef struct pblock {
  int hsize;
  struct pb_entry** ht;
} pblock;

/* The connection to the client as the host knows it; only handed back to the host. */
typedef void* SYS_NETFD;

/* Buffered input from the client: the request body. The fields are the host's. */
typedef struct netbuf {
  SYS_NETFD sd;
  int pos;
  int cursize;
  int maxsize;
  unsigned char* inbuf;
} netbuf;

/* The client's side of a request. */
typedef struct Session {
  pblock* client; /* "ip": the client's address */
  SYS_NETFD csd;  /* the connection, for net_write */
  netbuf* inbuf;  /* the request body, for netbuf_getc */
} Session;

/* The request and its answer. */
typedef struct Request {
  pblock* vars;    /* the server's working variables: "path", the path of the request */
  pblock* reqpb;   /* the request line: "method", "uri", "protocol", "query" (when the URL has one) */
  pblock* headers; /* the request headers, names in lower case */
  pblock* srvhdrs; /* the response headers, sent by protocol_start_response */
} Request;

/* A new empty block of hsize buckets (at least 1), or null when memory is exhausted; pblock_free frees it
 * with every entry it holds. */
NSAPI_PUBLIC pblock* pblock_create(int hsize);
NSAPI_PUBLIC void pblock_free(pblock* pb);
/* The value of the first entry named name, or null. */
NSAPI_PUBLIC char* pblock_findval(const char* name, const pblock* pb);
/* Adds the entry name = value (copies of both) and returns it, or null when memory is exhausted. An entry of
 * the same name already there stays. */
NSAPI_PUBLIC pb_param* pblock_nvinsert(const char* name, const char* value, pblock* pb);
/* The first entry named name, or null. With remove set it is taken out of the block and belongs to the
 * caller, who frees it with param_free. */
NSAPI_PUBLIC pb_param* pblock_fr(const char* name, pblock* pb, int remove);
/* Frees an entry that pblock_remove took out; null is allowed. */
NSAPI_PUBLIC void param_free(pb_param* pp);

/* Takes the first entry named name out of the block; the caller frees it with param_free. */
static inline pb_param* pblock_remove(const char* name, pblock* pb) { return pblock_fr(name, pb, 1); }

/* Sets *value to the request header name (lower case), or to null when the request has none. REQ_PROCEED,
 * or REQ_ABORTED when the headers cannot be read. */
NSAPI_PUBLIC int request_header(const char* name, char** value, Session* sn, Request* rq);
/* The next byte of the request body (0 to 255), IO_EOF at its end, IO_ERROR when it cannot be read. */
NSAPI_PUBLIC int netbuf_getc(netbuf* buf);
/* Sets the status of the answer: n is the HTTP status code, r the reason phrase, or null for the usual one.
 */
NSAPI_PUBLIC void protocol_status(Session* sn, Request* rq, int n, const char* r);
/* Sends the status and rq->srvhdrs; the body follows with net_write. REQ_PROCEED, or REQ_ABORTED when the
 * client has gone. Once per request: later calls change nothing. */
NSAPI_PUBLIC int protocol_start_response(Session* sn, Request* rq);
/* Writes sz bytes of the body to the client; the count written, or IO_ERROR when the client has gone. */
NSAPI_PUBLIC int net_write(SYS_NETFD sd, const char* buf, int sz);

/* How bad what log_error reports is. */
#define LOG_WARN 0    /* the request failed, and the client has been told so */
#define LOG_FAILURE 3 /* the request failed where the client cannot be told */

/* Writes text, as it stands (it is no format), into the server's error log, for the request of sn and rq;
 * func names who reports. */
NSAPI_PUBLIC void log_error(int degree, const char* func, Session* sn, Request* rq, const char* text);

/* A server application function, such as the plug-in's NSMorvaneAuthTransProc: pb holds the parameters of
 * the server directive that calls it. */
typedef int (*ServerApplicationFunction)(pblock* pb, Session* sn, Request* rq);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_FRONTEND_NSAPI_NSAPI_H_ */
