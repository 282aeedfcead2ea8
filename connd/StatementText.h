// Building statement texts from request values: a value goes between double quotes only after quote(), and a
// variable name only when it is a plain name, so that no request can change what a statement does.
#ifndef MORVANE_CONND_STATEMENTTEXT_H_
#define MORVANE_CONND_STATEMENTTEXT_H_

#include <memory>

#include "lib/String.h"

class StatementText {
 public:
  // A copy of text (null: empty) with a backslash before every double quote and every backslash.
  static std::unique_ptr<String> quote(const char* text);
  static std::unique_ptr<String> quote(const String& text) { return quote(text.text()); }
  // Whether name is one or more letters, digits and underscores.
  static bool isPlainName(const char* name);
};

#endif  // MORVANE_CONND_STATEMENTTEXT_H_
