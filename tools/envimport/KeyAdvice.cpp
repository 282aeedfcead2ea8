// Advice on misspelt and missing keys, read off the settings table.
#include "tools/envimport/KeyAdvice.h"

#include <algorithm>
#include <vector>

#include "lib/AsciiCase.h"
#include "lib/SettingTable.h"
#include "tools/envimport/EnvironmentKeys.h"

namespace {

std::string lowered(const char* text) {
  std::string result(text);
  for (char& c : result) c = asciiLower(c);
  return result;
}

// Letters to add, drop or change to turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string nearestKnownKey(const char* name, int kind) {
  const std::string wanted = lowered(name);
  std::string best;
  std::size_t bestDistance = 0;
  for (const Setting& row : settingTable()) {
    if (!isKnownKey(row.name, kind)) continue;
    std::size_t distance = editDistance(wanted, row.name);
    if (best.empty() || distance < bestDistance) {
      best = row.name;
      bestDistance = distance;
    }
  }
  // A third of the letters, at least two: "hompage" and "numberpublicsesions" are meant, "colour" is not.
  const std::size_t nearEnough = std::max<std::size_t>(2, wanted.size() / 3);
  return !best.empty() && bestDistance <= nearEnough ? best : std::string();
}

std::string unknownKeyText(const char* name, int kind) {
  std::string text = std::string("\"") + name + "\" is no setting of this environment";
  if (findSetting(name) != nullptr) return text + "'s kind";  // a setting of another kind, spelt right
  std::string nearest = nearestKnownKey(name, kind);
  if (!nearest.empty()) text += "; did you mean \"" + nearest + "\"?";
  return text;
}

std::string unknownKeyAdvice(const char* name, int kind) {
  return "Not stored: " + unknownKeyText(name, kind) + "\n";
}

std::string missingKeyAdvice(const char* key) {
  return std::string("Missing: the mandatory setting \"") + key + "\" is not in the file.\n";
}
