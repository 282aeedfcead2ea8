// Reporting a failure of the request processing: the error document goes to the client as the page, after
// whatever was written before, and the message to the error log.
#ifndef MORVANE_CONND_ERRORREPORT_H_
#define MORVANE_CONND_ERRORREPORT_H_

#include "connd/ErrorInfo.h"
#include "connd/Status.h"

// Reports the catalogue error code.
void reportError(Status& state, int code);
// Reports the catalogue error code; the error log's line ends in " (" + detail + ")", which names what the
// request asked for, since the page's text does not.
void reportError(Status& state, int code, const char* detail);
// Reports an error of the database that brings its own text.
void reportError(Status& state, const char* text);
// The same; the error log's line ends in " (" + detail + ")", what the page must not tell.
void reportError(Status& state, const char* text, const char* detail);
void reportError(Status& state, const ErrorInfo& error);

#endif  // MORVANE_CONND_ERRORREPORT_H_
