// The main window and its commands.
#include "tools/mvenved/MainWindow.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <algorithm>

#include "lib/Config.h"
#include "lib/EnvironmentFile.h"
#include "lib/SettingTable.h"
#include "lib/platform/Registry.h"
#include "tools/mvenved/AboutDialog.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/EnvironmentCatalog.h"
#include "tools/mvenved/EnvironmentDialog.h"
#include "tools/mvenved/EnvironmentTree.h"
#include "tools/mvenved/FormLayouts.h"
#include "tools/mvenved/HelpWindow.h"
#include "tools/mvenved/ImportDialog.h"
#include "tools/mvenved/Messages.h"
#include "tools/mvenved/TreeIcons.h"

namespace {

// Shows the registry's environments as a tree and runs the editor's commands on the current item.
// The menus share the actions kept in actions_, which updateCommands enables by the item's kind;
// the item commands check the kind again themselves. A change to the registry is followed by
// rebuildTree, which deletes every tree item, so no item pointer may be used after it. New and
// Rename work in two halves: startLabelEdit records the edit in labelEdit_, editedItem_ and
// editedName_, and finishLabelEdit takes it up once the label's editor has closed.
constexpr int kWidth = 700;
constexpr int kHeight = 600;
// Five seconds, after which the status bar shows its ready label again.
constexpr int kNoticeMilliseconds = 5000;

FormKind formKindOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::Server:
      return FormKind::Server;
    case ItemKind::Public:
      return FormKind::Public;
    case ItemKind::Default:
      return FormKind::Default;
    // The folder of applications lands here and gets an application form. openItem turns the root
    // away before asking.
    default:
      return FormKind::Application;
  }
}

// The environment's name as the registry knows it: the item's label for an application environment, the
// fixed name for the others.
QString environmentName(const QTreeWidgetItem* item) {
  // Callers that accept the applications folder pass an empty name for it instead of asking here.
  ItemKind kind = EnvironmentTree::kindOf(item);
  if (kind == ItemKind::Application) return item->text(0);
  return QString::fromLatin1(EnvironmentCatalog::fixedName(environmentKind(kind)));
}

QTreeWidgetItem* addItem(QTreeWidgetItem* parent, ItemKind kind, const QString& label, const QIcon& icon) {
  auto* item = new QTreeWidgetItem(parent, QStringList(label));
  EnvironmentTree::setKind(item, kind);
  item->setIcon(0, icon);
  return item;
}

}  // namespace

MainWindow::MainWindow(const QString& home, const QString& helpFile, QWidget* parent)
    : QMainWindow(parent),
      home_(home),
      tree_(new EnvironmentTree(this)),
      help_(new HelpWindow(helpFile, this)),
      contextMenu_(new QMenu(editorString(kContextMenu), this)) {
  setObjectName(QStringLiteral("MVEnvEditor"));
  setWindowTitle(editorString(kTitle));
  resize(kWidth, kHeight);
  setCentralWidget(tree_);
  tree_->setObjectName(QStringLiteral("environments"));
  contextMenu_->setObjectName(QStringLiteral("POPUPMENU"));

  // Added as a normal widget, so a temporary message covers it and it returns when the message
  // ends.
  auto* ready = new QLabel(editorString(kReady));
  ready->setObjectName(QStringLiteral("ready"));
  statusBar()->addWidget(ready, 1);

  buildMenus();
  connect(tree_, &EnvironmentTree::contextMenuWanted, this, &MainWindow::showContextMenu);
  connect(tree_, &EnvironmentTree::openWanted, this, &MainWindow::openItem);
  connect(tree_, &QTreeWidget::currentItemChanged, this, &MainWindow::updateCommands);
  // The label is read once the view has taken the editor's text and let the editor go.
  connect(tree_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // Escape closes the editor with RevertModelCache; other ways of closing it count as
            // accepting the text.
            bool committed = hint != QAbstractItemDelegate::RevertModelCache;
            QTimer::singleShot(0, this, [this, committed] { finishLabelEdit(committed); });
          });

  // The menus must exist by now: rebuilding ends in updateCommands, which looks the actions up
  // with at() and would throw if one were missing.
  rebuildTree();
  tree_->setFocus();
}

QAction* MainWindow::addCommand(Command command, int text, QMenu* menu, const QKeySequence& shortcut) {
  auto* action = new QAction(editorString(text), this);
  action->setData(static_cast<int>(command));
  action->setShortcut(shortcut);
  menu->addAction(action);
  // updateCommands and the context menu find the action again under its command.
  actions_[command] = action;
  return action;
}

void MainWindow::buildMenus() {
  QMenu* environment = menuBar()->addMenu(editorString(kMenuEnvironment));
  connect(addCommand(kOpen, kCommandOpen, environment), &QAction::triggered, this, &MainWindow::openSelected);
  connect(addCommand(kImport, kCommandImport, environment), &QAction::triggered, this,
          &MainWindow::importSelected);
  connect(addCommand(kExport, kCommandExport, environment), &QAction::triggered, this,
          &MainWindow::exportSelected);
  environment->addSeparator();
  connect(addCommand(kExit, kCommandExit, environment), &QAction::triggered, this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu(editorString(kMenuEdit));
  connect(addCommand(kNew, kCommandNew, edit), &QAction::triggered, this, &MainWindow::newEnvironment);
  connect(addCommand(kDelete, kCommandDelete, edit, QKeySequence::Delete), &QAction::triggered, this,
          &MainWindow::deleteSelected);
  connect(addCommand(kRename, kCommandRename, edit, Qt::Key_F2), &QAction::triggered, this,
          &MainWindow::renameSelected);

  QMenu* view = menuBar()->addMenu(editorString(kMenuView));
  connect(addCommand(kRefresh, kCommandRefresh, view, QKeySequence::Refresh), &QAction::triggered, this,
          &MainWindow::rebuildTree);

  QMenu* help = menuBar()->addMenu(editorString(kMenuHelp));
  connect(addCommand(kHelp, kCommandHelp, help, QKeySequence::HelpContents), &QAction::triggered, this,
          [this] { help_->showContext(kHelpContents); });
  connect(addCommand(kVersion, kCommandVersion, help), &QAction::triggered, this, [this] {
    AboutDialog about(this);
    about.exec();
  });

  // The context menu holds the same action objects as the menu bar, so one call of updateCommands
  // sets both.
  for (Command command : {kNew, kOpen, kRename, kDelete, kImport, kExport}) {
    contextMenu_->addAction(actions_.at(command));
  }
  // The menu bar shows what the current item offers whenever one of its menus opens.
  for (QMenu* menu : {environment, edit})
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::updateCommands);
}

void MainWindow::updateCommands() {
  QTreeWidgetItem* current = tree_->currentItem();
  // With no current item Root is just a filler; the null pointer passed below is what tells
  // availabilityOf that nothing is selected.
  ItemKind kind = current == nullptr ? ItemKind::Root : EnvironmentTree::kindOf(current);
  Availability offered = availabilityOf(current == nullptr ? nullptr : &kind);
  actions_.at(kNew)->setEnabled(offered.create);
  actions_.at(kOpen)->setEnabled(offered.open);
  actions_.at(kRename)->setEnabled(offered.rename);
  actions_.at(kDelete)->setEnabled(offered.remove);
  actions_.at(kImport)->setEnabled(offered.import);
  actions_.at(kExport)->setEnabled(offered.exportFile);
}

QTreeWidgetItem* MainWindow::findItem(ItemKind kind, const QString& name) const {
  for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) {
    if (EnvironmentTree::kindOf(*it) != kind) continue;
    // The name matters only among applications, since each other kind has a single item. The
    // comparison is case-sensitive.
    if (kind != ItemKind::Application || (*it)->text(0) == name) return *it;
  }
  return nullptr;
}

void MainWindow::rebuildTree() {
  // A label being edited belongs to the tree that goes now.
  labelEdit_ = LabelEdit::None;
  editedItem_ = nullptr;
  // Kind and label are copied before clear() deletes the items, so the selection can be restored
  // at the end.
  QTreeWidgetItem* current = tree_->currentItem();
  ItemKind kind = current == nullptr ? ItemKind::Root : EnvironmentTree::kindOf(current);
  QString name = current == nullptr ? QString() : current->text(0);

  // A failure is only reported in the status bar, and the tree is still built from what the
  // registry holds.
  if (int code = EnvironmentCatalog::createStandardEnvironments(); code != 0) {
    statusBar()->showMessage(editorString(kCannotChangeRegistry).arg(Config::Root, registryErrorText(code)),
                             kNoticeMilliseconds);
  }
  tree_->clear();
  auto* root = new QTreeWidgetItem(tree_, QStringList(editorString(kTreeRoot)));
  EnvironmentTree::setKind(root, ItemKind::Root);
  root->setIcon(0, shutIcon());
  addItem(root, ItemKind::Server, QStringLiteral("server"), existIcon());
  addItem(root, ItemKind::Public, QStringLiteral("public"), existIcon());
  addItem(root, ItemKind::Default, QStringLiteral("default"), existIcon());
  std::vector<std::string> applications = EnvironmentCatalog::applicationNames();
  // The folder's icon shows whether there are application environments at all.
  QTreeWidgetItem* folder = addItem(root, ItemKind::Applications, QStringLiteral("application"),
                                    applications.empty() ? noExistIcon() : existIcon());
  for (const std::string& application : applications) {
    addItem(folder, ItemKind::Application, QString::fromStdString(application), existIcon());
  }
  tree_->expandAll();
  selectItem(kind, name);
}

// Falls back step by step: an application that is gone, for example after a delete, gives way to
// the applications folder, and other kinds that are not found give way to the root.
void MainWindow::selectItem(ItemKind kind, const QString& name) {
  QTreeWidgetItem* item = findItem(kind, name);
  if (item == nullptr && kind == ItemKind::Application) item = findItem(ItemKind::Applications);
  if (item == nullptr) item = tree_->topLevelItem(0);
  tree_->setCurrentItem(item);
  // Called directly because setCurrentItem sends no signal when the item is current already.
  updateCommands();
}

void MainWindow::bringToFront() {
  // show() alone would leave a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::showContextMenu(QTreeWidgetItem* item, const QPoint& where) {
  ItemKind kind = EnvironmentTree::kindOf(item);
  if (!availabilityOf(&kind).contextMenu) return;
  // The context menu has no aboutToShow connection of its own, so its actions are brought up to
  // date here.
  updateCommands();
  contextMenu_->exec(where);
}

void MainWindow::openSelected() {
  if (QTreeWidgetItem* item = tree_->currentItem()) openItem(item);
}

void MainWindow::openItem(QTreeWidgetItem* item) {
  ItemKind kind = EnvironmentTree::kindOf(item);
  // A double click or Enter arrives here without passing the Open action, so the root has to be
  // refused here too.
  if (kind == ItemKind::Root) return;
  // The folder of the application environments opens an empty application form.
  QString name = kind == ItemKind::Applications ? QString() : environmentName(item);
  std::vector<EnvironmentValue> stored;
  if (kind != ItemKind::Applications)
    stored = EnvironmentCatalog::load(environmentKind(kind), name.toStdString());
  EnvironmentDialog dialog(formKindOf(kind), name, stored, home_, help_, this);
  // Accepted means that the form was written; a cancelled dialog leaves the tree alone.
  if (dialog.exec() != QDialog::Accepted) return;
  // The save may have added an application. From here on item points to a deleted object.
  rebuildTree();
  statusBar()->showMessage(editorString(kEnvironmentSaved), kNoticeMilliseconds);
}

void MainWindow::newEnvironment() {
  QTreeWidgetItem* current = tree_->currentItem();
  if (current == nullptr) return;
  ItemKind kind = EnvironmentTree::kindOf(current);
  if (kind != ItemKind::Applications && kind != ItemKind::Application) return;
  // With an application selected, the new one goes beside it, under the same folder.
  QTreeWidgetItem* folder = kind == ItemKind::Applications ? current : current->parent();
  // The item exists only in the tree until finishLabelEdit creates the environment, so a rebuild
  // is enough to drop it when the edit is given up.
  QTreeWidgetItem* item = addItem(folder, ItemKind::Application, QString(), existIcon());
  item->setToolTip(0, editorString(kNewEnvironmentLabel));
  startLabelEdit(item, LabelEdit::New);
}

void MainWindow::renameSelected() {
  QTreeWidgetItem* current = tree_->currentItem();
  if (current == nullptr || EnvironmentTree::kindOf(current) != ItemKind::Application) return;
  startLabelEdit(current, LabelEdit::Rename);
}

void MainWindow::startLabelEdit(QTreeWidgetItem* item, LabelEdit mode) {
  labelEdit_ = mode;
  editedItem_ = item;
  // The editor overwrites the item's text, so the old name is kept for the comparison and for the
  // rename itself.
  editedName_ = item->text(0);
  // Items are not editable by default, and the tree has its edit triggers switched off, so editing
  // starts only through the call below.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  tree_->setCurrentItem(item);
  tree_->editItem(item);
}

void MainWindow::finishLabelEdit(bool committed) {
  // The state is taken and cleared in one step, so a second close finds None and returns. A
  // rebuild between the close and this call also leaves None and a null item, which keeps a
  // deleted item from being read.
  LabelEdit mode = std::exchange(labelEdit_, LabelEdit::None);
  QTreeWidgetItem* item = std::exchange(editedItem_, nullptr);
  if (mode == LabelEdit::None || item == nullptr) return;
  QString label = item->text(0);
  // Escape, or a name left as it was, changes nothing.
  if (!committed || (mode == LabelEdit::Rename && label == editedName_)) {
    rebuildTree();
    return;
  }
  std::string name = label.toStdString();
  // The label is checked before the registry is touched; a refused one disappears with the
  // rebuild, and a rename shows the old name again.
  if (int problem = EnvironmentCatalog::labelProblem(name); problem != 0) {
    showMessage(this, editorString(problem));
    rebuildTree();
    return;
  }
  // Changing "Sales" to "SALES" keeps the same name apart from case, so the user is not asked
  // about replacing the environment being renamed. A new environment always gets the existence
  // test.
  bool sameKey = mode == LabelEdit::Rename && label.compare(editedName_, Qt::CaseInsensitive) == 0;
  if (!sameKey && EnvironmentCatalog::exists(Config::ApplicationKind, name) &&
      !askYesNo(this, editorString(kReplaceEnvironment))) {
    rebuildTree();
    return;
  }
  int code = mode == LabelEdit::New ? EnvironmentCatalog::createApplication(name)
                                    : EnvironmentCatalog::renameApplication(editedName_.toStdString(), name);
  if (code != 0) {
    reportRegistryFailure(Config::environmentPath(Config::ApplicationKind, name.c_str())->text(), code);
  }
  rebuildTree();
  // The selection may have moved while the label was edited, so it is put on the edited name. If
  // the registry refused the change and the name is not in the tree, the folder is selected.
  selectItem(ItemKind::Application, label);
}

void MainWindow::deleteSelected() {
  QTreeWidgetItem* current = tree_->currentItem();
  if (current == nullptr) return;
  ItemKind kind = EnvironmentTree::kindOf(current);
  // The server environment and the folder cannot be deleted, whatever state the action is in.
  if (kind != ItemKind::Public && kind != ItemKind::Default && kind != ItemKind::Application) return;
  if (!askYesNo(this, editorString(kDeleteItem))) return;
  std::string name = environmentName(current).toStdString();
  // A key that is already gone is the result the user wanted, so that code is not reported.
  if (int code = EnvironmentCatalog::remove(environmentKind(kind), name);
      code != 0 && code != ERROR_FILE_NOT_FOUND) {
    reportRegistryFailure(Config::environmentPath(environmentKind(kind), name.c_str())->text(), code);
  }
  rebuildTree();
}

void MainWindow::importSelected() {
  QTreeWidgetItem* current = tree_->currentItem();
  if (current == nullptr) return;
  ItemKind kind = EnvironmentTree::kindOf(current);
  if (kind == ItemKind::Root) return;
  // An empty name lets the user type one in the dialog; a fixed environment or a chosen
  // application keeps its own.
  QString name = kind == ItemKind::Applications ? QString() : environmentName(current);
  ImportDialog dialog(environmentKind(kind), name, home_, help_, this);
  if (dialog.exec() == QDialog::Accepted) rebuildTree();
}

void MainWindow::exportSelected() {
  QTreeWidgetItem* current = tree_->currentItem();
  if (current == nullptr) return;
  ItemKind kind = EnvironmentTree::kindOf(current);
  if (!availabilityOf(&kind).exportFile) return;
  QString name = environmentName(current);
  // Read before the file dialog opens, so the file gets the values as they were when Export was
  // chosen.
  std::vector<EnvironmentValue> values = EnvironmentCatalog::load(environmentKind(kind), name.toStdString());

  QFileDialog dialog(this, editorString(kFileLocation), home_,
                     editorString(kEnvironmentFiles) + QStringLiteral(" (*.env);;") +
                         editorString(kAllFiles) + QStringLiteral(" (*)"));
  dialog.setObjectName(QStringLiteral("export"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The editor asks about an existing file itself, in its own words.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The suggestion follows the environment: "public" offers "public.env".
  dialog.selectFile(name + QStringLiteral(".env"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  QString path = dialog.selectedFiles().first();
  if (QFileInfo::exists(path) && !askYesNo(this, editorString(kReplaceFile))) return;

  // Written aside and renamed into place, so that a failed export leaves an earlier file whole. A file that
  // holds the environment's password is the owner's alone from the start, as the registry key is.
  QSaveFile file(path);
  std::string text = environmentFileText(values);
  // One secret setting among the values is enough to restrict the whole file.
  bool secret = std::any_of(values.begin(), values.end(), [](const EnvironmentValue& value) {
    return isSecretSetting(value.first.c_str());
  });
  // The order matters: permissions are narrowed after opening but before the first byte is
  // written, and commit comes last. A failure at any step skips the rest, and QSaveFile then drops
  // its temporary file.
  if (!file.open(QIODevice::WriteOnly) ||
      (secret && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
      file.write(text.data(), static_cast<qint64>(text.size())) < 0 || !file.commit()) {
    showMessage(this, editorString(kCannotWriteFile).arg(path, file.errorString()), QMessageBox::Critical);
  }
}

// Used for changes the user asked for, which deserve a box to confirm; rebuildTree puts the same
// text in the status bar.
void MainWindow::reportRegistryFailure(const QString& path, int code) {
  showMessage(this, editorString(kCannotChangeRegistry).arg(path, registryErrorText(code)),
              QMessageBox::Critical);
}
