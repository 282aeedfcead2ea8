// Quoting request values for string literals and recognising plain variable names.
#include "connd/StatementText.h"

// Escapes text for double-quoted literals, and checks names against fixed ASCII ranges that no
// locale can widen.
std::unique_ptr<String> StatementText::quote(const char* text) {
  auto quoted = std::make_unique<String>();
  if (text == nullptr) return quoted;
  for (const char* c = text; *c != '\0'; ++c) {
    // Backslashes need escaping too: a value ending in one would otherwise escape the closing
    // quote. For example, a"b becomes a\"b.
    if (*c == '"' || *c == '\\') quoted->append('\\');
    quoted->append(*c);
  }
  return quoted;
}

bool StatementText::isPlainName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
    const bool digit = *c >= '0' && *c <= '9';
    if (!letter && !digit && *c != '_') return false;
  }
  return true;
}
