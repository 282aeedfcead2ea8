// Sending an error document as the page and logging its message.
#include "connd/ErrorReport.h"

#include "lib/Exception.h"

void reportError(Status& state, int code) { reportError(state, ErrorInfo(code, nullptr)); }

void reportError(Status& state, const char* text) { reportError(state, ErrorInfo(text)); }

void reportError(Status& state, const ErrorInfo& error) {
  state.reply(error.page());
  try {
    state.errorLog(error.message());
  } catch (const Exception& e) {
    // The page has gone out; an error log that cannot take the line loses it.
    String text("error log not written: ");
    state.debug(text.append(e.name()).append("\n"));
  }
}
