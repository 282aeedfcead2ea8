// The part the three variable-collecting states share: reading an "SVAR" or "UVAR" line whose value is
// either on the line itself, taken literally, or follows as a URL-encoded value block after a 351 prompt.
#ifndef MORVANE_CONND_VARIABLESTATUS_H_
#define MORVANE_CONND_VARIABLESTATUS_H_

#include <memory>

#include "connd/Status.h"
#include "lib/String.h"

class VariableStatus : public Status {
 public:
  using Status::Status;

  struct Variable {
    std::unique_ptr<String> name;
    std::unique_ptr<String> value;
  };

  // The 351 prompt of the login and get dialogues.
  static constexpr const char* kValuePrompt =
      "351-Please give me a variable value.\r\n351 If you finish to send all value, just say '#'.";

 protected:
  // Reads the variable of a line that starts with word: the value on the line (literalDebug, when given, is
  // debugged then), or else, when the line names a variable only, the value block after prompt, debugged
  // as "value [...]" (blockDebug, when given, is debugged first, also when the line names nothing). Null
  // when the line matches neither form.
  std::unique_ptr<Variable> readVariable(const String& line, const char* word, const char* prompt,
                                         const char* literalDebug, const char* blockDebug);
};

#endif  // MORVANE_CONND_VARIABLESTATUS_H_
