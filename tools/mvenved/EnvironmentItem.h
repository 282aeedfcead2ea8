// The items of the editor's tree of environments, and which of the six item commands each one offers.
#ifndef MORVANE_TOOLS_MVENVED_ENVIRONMENTITEM_H_
#define MORVANE_TOOLS_MVENVED_ENVIRONMENTITEM_H_

enum class ItemKind {
  Root,    // level 0: all environments
  Server,  // level 1: the three environments of their own
  Public,
  Default,
  Applications,  // level 1: the folder of the application environments
  Application,   // level 2: one application environment
};

// The level of kind in the tree: 0, 1 or 2.
int itemLevel(ItemKind kind);

// The environment kind (Config::ServerKind ...) an item stands for; the folder of the application
// environments counts as application.
int environmentKind(ItemKind kind);

// What the commands New, Open, Rename, Delete, Import and Export may do with the selected item; the root and
// no selection at all offer no command and no context menu.
struct Availability {
  bool contextMenu;
  bool create;
  bool open;
  bool rename;
  bool remove;
  bool import;
  bool exportFile;
};
Availability availabilityOf(const ItemKind* selected);

#endif  // MORVANE_TOOLS_MVENVED_ENVIRONMENTITEM_H_
