// The tree widget's mouse and keyboard wishes.
#include "tools/mvenved/EnvironmentTree.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

// Turns mouse and keyboard events on the tree into the signals contextMenuWanted and openWanted,
// leaving the action to whoever is connected. Each item carries its kind as user data, written by
// setKind and read back by kindOf.
EnvironmentTree::EnvironmentTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setExpandsOnDoubleClick(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { emit openWanted(item); });
}

ItemKind EnvironmentTree::kindOf(const QTreeWidgetItem* item) {
  // An item whose kind was never set reads as 0, which is Root.
  return static_cast<ItemKind>(item->data(0, Qt::UserRole).toInt());
}

void EnvironmentTree::setKind(QTreeWidgetItem* item, ItemKind kind) {
  item->setData(0, Qt::UserRole, static_cast<int>(kind));
}

void EnvironmentTree::contextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* item = nullptr;
  QPoint where = event->globalPos();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    item = currentItem();
    // The menu key has no useful mouse position, so the menu opens at the middle of the current
    // item.
    if (item != nullptr) where = viewport()->mapToGlobal(visualItemRect(item).center());
  } else {
    item = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    // The clicked item becomes current first, because the commands act on the current item.
    if (item != nullptr) setCurrentItem(item);
  }
  if (item != nullptr) emit contextMenuWanted(item, where);
  event->accept();
}

void EnvironmentTree::keyPressEvent(QKeyEvent* event) {
  // While a label is being edited, Enter must not open the item.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState &&
      currentItem() != nullptr) {
    emit openWanted(currentItem());
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}
