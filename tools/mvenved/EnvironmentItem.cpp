// The tree items' levels, kinds and command table.
#include "tools/mvenved/EnvironmentItem.h"

#include "lib/Config.h"

// Three stateless switches turn the kind carried by a tree item into its depth, its Config
// environment kind and the commands it offers.
int itemLevel(ItemKind kind) {
  switch (kind) {
    case ItemKind::Root:
      return 0;
    case ItemKind::Application:
      return 2;
    default:
      return 1;
  }
}

int environmentKind(ItemKind kind) {
  switch (kind) {
    case ItemKind::Server:
      return Config::ServerKind;
    case ItemKind::Public:
      return Config::PublicKind;
    case ItemKind::Default:
      return Config::DefaultKind;
    default:
      return Config::ApplicationKind;
  }
}

// The braces fill Availability by position, so the values of a row must follow the order of the
// struct's fields. For Applications, {true, true, false, false, false, true, false} means a
// context menu with New and Import enabled and nothing else.
Availability availabilityOf(const ItemKind* selected) {
  //                        menu   new    open   rename delete import export
  if (selected == nullptr) return {false, false, false, false, false, false, false};
  switch (*selected) {
    case ItemKind::Server:
    case ItemKind::Public:
    case ItemKind::Default:
      return {true, false, true, false, false, true, true};
    case ItemKind::Applications:
      return {true, true, false, false, false, true, false};
    case ItemKind::Application:
      return {true, false, true, true, true, true, true};
    case ItemKind::Root:
      break;
  }
  return {false, false, false, false, false, false, false};
}
