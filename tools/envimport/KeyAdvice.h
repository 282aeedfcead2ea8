// What the import tool adds, in words of its own, after the lines it prints for a file's keys: which
// setting a key it does not know was probably meant to be, and which mandatory setting is missing. The
// configuration check names unknown keys in the same words.
#ifndef MORVANE_TOOLS_ENVIMPORT_KEYADVICE_H_
#define MORVANE_TOOLS_ENVIMPORT_KEYADVICE_H_

#include <string>

// The known key of kind nearest to name (fewest letters added, dropped or changed, ignoring case), when it is
// near enough to be a misspelling of it; empty otherwise.
std::string nearestKnownKey(const char* name, int kind);

// ""NAME" is no setting of this environment; did you mean "KEY"?"; without a near key the question is left
// out. A setting of another kind of environment is "no setting of this environment's kind".
std::string unknownKeyText(const char* name, int kind);

// "Not stored: ", unknownKeyText(name, kind) and a line end.
std::string unknownKeyAdvice(const char* name, int kind);

// "Missing: the mandatory setting "KEY" is not in the file." and a line end.
std::string missingKeyAdvice(const char* key);

#endif  // MORVANE_TOOLS_ENVIMPORT_KEYADVICE_H_
