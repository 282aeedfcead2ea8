// The status line with which a template's page says how its request ends: normally, with an error to log, or
// with an abort that keeps or ends the session, commits or rolls back, and may redirect the browser.
#ifndef MORVANE_CONND_TEMPLATESTATUS_H_
#define MORVANE_CONND_TEMPLATESTATUS_H_

#include <memory>

#include "lib/Object.h"
#include "lib/String.h"

struct TemplateStatus : public Object {
  // "normal", "error" or "abort".
  std::unique_ptr<String> status;
  // "error": the text after "error:".
  std::unique_ptr<String> errorText;
  // "abort": the first word ("logout" ends the session), the second ("rollback" rolls back) and the
  // optional redirect target.
  std::unique_ptr<String> action;
  std::unique_ptr<String> transaction;
  std::unique_ptr<String> location;

  // Parses line (null: a first element without text). A line of no known form, and an "abort:" line whose
  // words do not have the form "abort:" + action + "," + transaction, are not taken as the template meant
  // them, since nobody can tell what that was: the first gives an "error" status, so that the page is sent
  // and committed while the error log says what came; the second an "abort" that keeps the session and rolls
  // back, with the same error-log text. Neither redirects.
  static std::unique_ptr<TemplateStatus> parse(const char* line);

  bool is(const char* word) const { return status && status->equals(word); }
};

#endif  // MORVANE_CONND_TEMPLATESTATUS_H_
