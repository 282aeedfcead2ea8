// The plug-in's entry: the server application function that the web server calls for every request at its
// authorisation-translation stage. Requests for the four front-end paths are served here; every other one is
// left to the server.
#include <exception>
#include <mutex>

#include "frontend/nsapi/MorvaneAPI.h"
#include "frontend/nsapi/nsapi.h"
#include "lib/Exception.h"
#include "lib/String.h"
#include "lib/System.h"

extern "C" {

// 1 when path names one of the four front-end programs under /Morvane/ or /morvane/, else 0.
__attribute__((visibility("default"))) int IsMorvaneAPIRequest(const char* path) {
  return MorvaneAPI::kindOf(path) != RequestInfo::None ? 1 : 0;
}

__attribute__((visibility("default"))) int NSMorvaneAuthTransProc(pblock* pb, Session* sn, Request* rq) {
  // The web server runs for long: the product key is read again only after it has changed.
  static std::once_flag keeping;
  std::call_once(keeping, System::keepProductValuesWhileUnchanged);
  const char* path = pblock_findval("path", rq->vars);
  if (path == nullptr) return REQ_NOACTION;
  if (!IsMorvaneAPIRequest(path)) {
    pblock_nvinsert("HandledRequest", "FALSE", rq->vars);
    return REQ_NOACTION;
  }
  // A failure ends the request with the page it has produced; nothing may unwind into the web server. A
  // failure after the answer had begun (a connection server that died mid-answer) can give no page: the web
  // server must break the answer off, so that the browser never takes a cut one for a whole one.
  pblock_nvinsert("HandledRequest", "TRUE", rq->vars);
  MorvaneAPI api(pb, sn, rq);
  try {
    api.run();
  } catch (const Exception& failure) {
    String line(failure.name());
    if (failure.message() != nullptr) line.append(": ").append(failure.message());
    const bool broken = api.answeredBeforeFailure();
    log_error(broken ? LOG_FAILURE : LOG_WARN, "mvnsapi", sn, rq, line.text());
    if (broken) return REQ_EXIT;
  } catch (const std::exception& failure) {
    log_error(LOG_FAILURE, "mvnsapi", sn, rq, failure.what());
    if (api.answeredBeforeFailure()) return REQ_EXIT;
  }
  return REQ_PROCEED;
}

}  // extern "C"
