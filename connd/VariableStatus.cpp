// Reading one variable of an "SVAR" or "UVAR" line, from the line or from the value block after it.
#include "connd/VariableStatus.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "connd/Context.h"
#include "connd/SecretValue.h"
#include "lib/Regexp.h"
#include "lib/UrlEncodeStream.h"

namespace {

// The two forms of a variable line for one command word, compiled once for the process.
struct LinePatterns {
  explicit LinePatterns(const std::string& word)
      : withValue(("^" + word + "[ \t]+([^ \t]+)[ \t]+([^ \t].*)$").c_str()),
        nameOnly(("^" + word + "[ \t]+([^ \t].*)$").c_str()) {}
  Regexp withValue;
  Regexp nameOnly;
};

const LinePatterns& patternsFor(const char* word) {
  static std::mutex turn;
  static std::map<std::string, std::unique_ptr<LinePatterns>, std::less<>> compiled;
  std::lock_guard<std::mutex> guard(turn);
  auto found = compiled.find(std::string_view(word));
  if (found == compiled.end()) found = compiled.emplace(word, std::make_unique<LinePatterns>(word)).first;
  return *found->second;
}

}  // namespace

std::unique_ptr<VariableStatus::Variable> VariableStatus::readVariable(const String& line, const char* word,
                                                                       const char* prompt,
                                                                       const char* literalDebug,
                                                                       const char* blockDebug) {
  const LinePatterns& patterns = patternsFor(word);
  if (std::unique_ptr<RegexpMatch> match = patterns.withValue.match(line)) {
    if (literalDebug != nullptr) debug(literalDebug);
    auto variable = std::make_unique<Variable>();
    variable->name = std::make_unique<String>(match->get(0));
    variable->value = std::make_unique<String>(match->get(1));
    return variable;
  }
  if (blockDebug != nullptr) debug(blockDebug);
  std::unique_ptr<RegexpMatch> match = patterns.nameOnly.match(line);
  if (!match) return nullptr;

  auto variable = std::make_unique<Variable>();
  variable->name = std::make_unique<String>(match->get(0));
  variable->value = std::make_unique<String>();
  reply(prompt);
  UrlEncodeStream decoder(context()->stream(), 0);
  decoder.readDecoded(*variable->value);
  if (debugs()) {
    String shown("value [");
    bool secret = SecretValue::isSecretName(variable->name->text());
    shown.append(secret ? String(SecretValue::kMask) : *variable->value).append("]\n");
    debug(shown);
  }
  return variable;
}
