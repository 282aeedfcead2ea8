// Settings checked against their rows of the settings table.
#include "tools/mvcheck/SettingChecks.h"

#include <climits>
#include <regex>

#include "lib/SettingTable.h"
#include "tools/envimport/EnvironmentKeys.h"
#include "tools/envimport/KeyAdvice.h"

namespace {

// ""name" = "value"", a password's value masked.
std::string quoted(const StoredSetting& setting, const Setting& row) {
  // The mask is always eight stars, so a finding tells neither the password nor how long it is.
  const bool secret = row.id == SettingId::Passwd;
  return "\"" + setting.name + "\" = \"" + (secret ? "********" : setting.value) + "\"";
}

std::string subjectOf(const StoredEnvironment& environment, const StoredSetting& setting) {
  return environment.subject + setting.place;
}

// True when the servers read the setting of row from an environment of kind.
bool readHere(const Setting& row, int kind) { return (row.kinds & kindBit(kind)) != 0; }

// INT_MIN and INT_MAX stand for an open end, so one real bound is enough to give the row a range.
bool hasRange(const Setting& row) { return row.lowest != INT_MIN || row.highest != INT_MAX; }

// A number as the servers mean it: digits, with a sign in front at most.
bool isNumber(const std::string& text) {
  // Static, so the expression is compiled once for all values. regex_match wants the whole text to
  // fit: "-5" passes, "12x" and a bare "+" do not.
  static const std::regex number("[+-]?[0-9]+");
  return std::regex_match(text, number);
}

// Checks one value; stops at the first thing wrong with it, since what follows would only repeat it.
void checkValue(const StoredEnvironment& environment, const StoredSetting& setting, const Setting& row,
                Findings& findings) {
  const std::string subject = subjectOf(environment, setting);
  const Setting& meaning = meaningOf(row);
  const std::string& value = setting.value;
  if (value.empty()) return;  // the servers take an empty value for an absent one
  // Looked at before the blanks, since a registry value with a comment also holds a blank and
  // would get the less telling finding. A '#' glued to the text before it, as in "a#b", or at the
  // very start is part of an ordinary value.
  const std::size_t comment = value.find_first_of('#');
  if (comment != std::string::npos && comment > 0 &&
      (value[comment - 1] == ' ' || value[comment - 1] == '\t')) {
    findings.problem(subject, quoted(setting, row) +
                                  ": the comment after the value is part of it; a comment "
                                  "must stand on a line of its own");
    return;
  }
  // A file keeps its values whole, so a blank matters only in the registry: "shop db" has its
  // blank at 4 and the servers read "shop". Of a password even that first word stays masked.
  const std::size_t blank = value.find_first_of(" \t");
  if (environment.fromRegistry && blank != std::string::npos) {
    findings.problem(subject, quoted(setting, row) + " holds a blank: the servers read only \"" +
                                  (row.id == SettingId::Passwd ? "********" : value.substr(0, blank)) + "\"");
    return;
  }
  if (meaning.type == Setting::Number) {
    if (!isNumber(value)) {
      findings.problem(subject, quoted(setting, row) + " is no number: the servers read it as " +
                                    std::to_string(settingNumberOf(String(value.c_str()))));
      return;
    }
    // A number in range comes back from honouredNumber unchanged, so a difference means it lies
    // outside: with 0 to 180 and a fallback of 20, 500 is reported.
    const int number = settingNumberOf(String(value.c_str()));
    if (hasRange(meaning) && honouredNumber(meaning, number) != number) {
      findings.problem(subject, quoted(setting, row) + " lies outside " + std::to_string(meaning.lowest) +
                                    " to " + std::to_string(meaning.highest) + ": the servers use " +
                                    std::to_string(meaning.fallback) + " instead");
    }
    return;
  }
  // front() needs at least one character; an empty value has already returned above.
  if (meaning.id == SettingId::Dbenvfile && value.front() != '/') {
    findings.problem(subject, quoted(setting, row) +
                                  " is a relative path: the servers would look for it from "
                                  "the dispatcher's working folder; give the full path");
  }
}

}  // namespace

void checkSettings(const StoredEnvironment& environment, Findings& findings) {
  for (const StoredSetting& setting : environment.settings) {
    const Setting* row = findSetting(setting.name.c_str());
    // The null test must come first, since readHere takes the row itself. A known key that this
    // kind of environment does not read gets the same finding as an unknown one.
    if (row == nullptr || !readHere(*row, environment.kind)) {
      findings.problem(subjectOf(environment, setting),
                       unknownKeyText(setting.name.c_str(), environment.kind) + " (the servers ignore it)");
      continue;
    }
    checkValue(environment, setting, *row, findings);
  }
}

void checkMandatorySettings(const StoredEnvironment& environment, const StoredEnvironment& server,
                            Findings& findings) {
  // The list of keys ends in a null pointer. A key that only the server environment sets is found
  // by effectiveValue and gives no finding.
  for (const char* const* key = mandatoryKeys(environment.kind); *key != nullptr; ++key) {
    if (!effectiveValue(environment, server, *key)) {
      findings.problem(environment.subject, std::string("the mandatory setting \"") + *key +
                                                "\" is missing, here and in the server environment");
    }
  }
}
