// The key checks of the import, read off the settings table.
#include "tools/envimport/EnvironmentKeys.h"

#include <array>
#include <vector>

#include "lib/SettingTable.h"

namespace {

// Both queries read the same table rows: the kind becomes a bit, tested against a row's kinds or
// requiredIn.
constexpr int kHighestKind = EnvironmentKind::Default;

bool isKind(int kind) { return kind >= EnvironmentKind::Server && kind <= kHighestKind; }

}  // namespace

bool isKnownKey(const char* name, int kind) {
  const Setting* row = findSetting(name);
  return row != nullptr && row->imported && isKind(kind) && (row->kinds & kindBit(kind)) != 0;
}

const char* const* mandatoryKeys(int kind) {
  static const std::array<std::vector<const char*>, kHighestKind + 1> lists = [] {
    std::array<std::vector<const char*>, kHighestKind + 1> byKind;
    for (int k = 0; k <= kHighestKind; ++k) {
      for (const Setting& row : settingTable()) {
        if (isKind(k) && (row.requiredIn & kindBit(k)) != 0) byKind[k].push_back(row.name);
      }
      // A kind without required rows still gets this null, so data() always points at a
      // terminator.
      byKind[k].push_back(nullptr);
    }
    return byKind;
  }();
  // An out-of-range kind uses list 0, which keeps the index inside the array.
  return lists[isKind(kind) ? kind : 0].data();
}
