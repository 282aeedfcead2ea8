// Sending an error document as the page and logging its message.
#include "connd/ErrorReport.h"

#include "lib/Exception.h"

void reportError(Status& state, int code) { reportError(state, ErrorInfo(code, nullptr)); }

void reportError(Status& state, const char* text) { reportError(state, ErrorInfo(text)); }

namespace {

void sendAndLog(Status& state, const ErrorInfo& error, const char* detail) {
  state.reply(error.page());
  try {
    String line(error.message());
    if (detail != nullptr) line.append(" (").append(detail).append(")");
    state.errorLog(line.text());
  } catch (const Exception& e) {
    // The page has gone out; an error log that cannot take the line loses it.
    String text("error log not written: ");
    state.debug(text.append(e.name()).append("\n"));
  }
}

}  // namespace

void reportError(Status& state, const ErrorInfo& error) { sendAndLog(state, error, nullptr); }

void reportError(Status& state, const char* text, const char* detail) {
  sendAndLog(state, ErrorInfo(text), detail);
}

void reportError(Status& state, int code, const char* detail) {
  sendAndLog(state, ErrorInfo(code, nullptr), detail);
}
