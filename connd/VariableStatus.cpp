// Reading one variable of an "SVAR" or "UVAR" line, from the line or from the value block after it.
#include "connd/VariableStatus.h"

#include "connd/Context.h"
#include "connd/SecretValue.h"
#include "lib/Regexp.h"
#include "lib/UrlEncodeStream.h"

// Tries two patterns on the line in turn, and the second only when the first fails. A value on the
// line is returned at once; a bare name costs an exchange with the client, the prompt out and then
// the block decoded from the context's stream. A line that fits neither returns null before the
// prompt, so nothing has been sent or read by then.
std::unique_ptr<VariableStatus::Variable> VariableStatus::readVariable(const String& line, const char* word,
                                                                       const char* prompt,
                                                                       const char* literalDebug,
                                                                       const char* blockDebug) {
  // The value runs to the end of the line, blanks included: "SVAR q a b" gives the name "q" and
  // the value "a b".
  String onLine("^");
  onLine.append(word).append("[ \t]+([^ \t]+)[ \t]+([^ \t].*)$");
  if (std::unique_ptr<RegexpMatch> match = Regexp(onLine.text()).match(line)) {
    if (literalDebug != nullptr) debug(literalDebug);
    auto variable = std::make_unique<Variable>();
    variable->name = std::make_unique<String>(match->get(0));
    variable->value = std::make_unique<String>(match->get(1));
    return variable;
  }
  if (blockDebug != nullptr) debug(blockDebug);
  String nameOnly("^");
  nameOnly.append(word).append("[ \t]+([^ \t].*)$");
  std::unique_ptr<RegexpMatch> match = Regexp(nameOnly.text()).match(line);
  if (!match) return nullptr;

  auto variable = std::make_unique<Variable>();
  variable->name = std::make_unique<String>(match->get(0));
  variable->value = std::make_unique<String>();
  reply(prompt);
  UrlEncodeStream decoder(context()->stream(), 0);
  decoder.readDecoded(*variable->value);
  String shown("value [");
  // The mask goes to the debug log only; the variable returned keeps its real value.
  bool secret = SecretValue::isSecretName(variable->name->text());
  shown.append(secret ? String(SecretValue::kMask) : *variable->value).append("]\n");
  debug(shown);
  return variable;
}
