// The plug-in's entry: the server application function that the web server calls for every request at its
// authorisation-translation stage. Requests for the four front-end paths are served here; every other one is
// left to the server.
#include <exception>

#include "frontend/nsapi/MorvaneAPI.h"
#include "frontend/nsapi/nsapi.h"
#include "lib/Exception.h"

extern "C" {

// 1 when path names one of the four front-end programs under /Morvane/ or /morvane/, else 0.
__attribute__((visibility("default"))) int IsMorvaneAPIRequest(const char* path) {
  return MorvaneAPI::kindOf(path) != RequestInfo::None ? 1 : 0;
}

__attribute__((visibility("default"))) int NSMorvaneAuthTransProc(pblock* pb, Session* sn, Request* rq) {
  const char* path = pblock_findval("path", rq->vars);
  if (path == nullptr) return REQ_NOACTION;
  if (!IsMorvaneAPIRequest(path)) {
    pblock_nvinsert("HandledRequest", "FALSE", rq->vars);
    return REQ_NOACTION;
  }
  // A failure ends the request with the page it has produced; nothing may unwind into the web server.
  try {
    MorvaneAPI(pb, sn, rq).run();
  } catch (const Exception&) {
  } catch (const std::exception&) {
  }
  pblock_nvinsert("HandledRequest", "TRUE", rq->vars);
  return REQ_PROCEED;
}

}  // extern "C"
