// The editor's main window: the tree of environments, the menus and the context menu with their
// availability, the status bar, and the commands that open, create, rename, delete, import and export
// environments.
#ifndef MORVANE_TOOLS_MVENVED_MAINWINDOW_H_
#define MORVANE_TOOLS_MVENVED_MAINWINDOW_H_

#include <QMainWindow>
#include <QString>
#include <map>

#include "tools/mvenved/EnvironmentItem.h"

class EnvironmentTree;
class HelpWindow;
class QAction;
class QMenu;
class QTreeWidgetItem;

// The commands of the menus, numbered as the editor has always numbered them.
enum Command {
  kRefresh = 40022,
  kNew = 40043,
  kOpen = 40047,
  kDelete = 40048,
  kExit = 40051,
  kVersion = 40077,
  kHelp = 40078,
  kImport = 40081,
  kExport = 40082,
  kRename = 40084,
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // home is the installation folder, where Browse and Export start; helpFile the help's contents page.
  // The help window is the main window's own and goes with it.
  MainWindow(const QString& home, const QString& helpFile, QWidget* parent = nullptr);

  EnvironmentTree* tree() const { return tree_; }
  QAction* action(Command command) const { return actions_.at(command); }
  QMenu* contextMenu() const { return contextMenu_; }
  HelpWindow* help() const { return help_; }

  // The item of kind (and name, for an application environment), or null.
  QTreeWidgetItem* findItem(ItemKind kind, const QString& name = QString()) const;
  // Enables the commands the current item offers.
  void updateCommands();

 public slots:
  // Rebuilds the tree from the registry, creating the three standard environments where they are missing,
  // and keeps the current item where it can.
  void rebuildTree();
  void bringToFront();

  void openSelected();
  void newEnvironment();
  void renameSelected();
  void deleteSelected();
  void importSelected();
  void exportSelected();

 private:
  enum class LabelEdit { None, New, Rename };

  QAction* addCommand(Command command, int text, QMenu* menu, const QKeySequence& shortcut = {});
  void buildMenus();
  void showContextMenu(QTreeWidgetItem* item, const QPoint& where);
  void openItem(QTreeWidgetItem* item);
  void startLabelEdit(QTreeWidgetItem* item, LabelEdit mode);
  void finishLabelEdit(bool committed);
  void selectItem(ItemKind kind, const QString& name);
  void reportRegistryFailure(const QString& path, int code);

  QString home_;
  EnvironmentTree* tree_;
  HelpWindow* help_;
  QMenu* contextMenu_;
  std::map<Command, QAction*> actions_;
  LabelEdit labelEdit_ = LabelEdit::None;
  QTreeWidgetItem* editedItem_ = nullptr;
  QString editedName_;
};

#endif  // MORVANE_TOOLS_MVENVED_MAINWINDOW_H_
