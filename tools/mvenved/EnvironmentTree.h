// The tree view of the main window: a tree widget that reports a wish for the context menu (a right click
// on an item, or the menu key on the current one) and for Open (a double click, or Enter on the current
// item).
#ifndef MORVANE_TOOLS_MVENVED_ENVIRONMENTTREE_H_
#define MORVANE_TOOLS_MVENVED_ENVIRONMENTTREE_H_

#include <QTreeWidget>

#include "tools/mvenved/EnvironmentItem.h"

class EnvironmentTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit EnvironmentTree(QWidget* parent = nullptr);

  // The kind of item, which each item carries.
  static ItemKind kindOf(const QTreeWidgetItem* item);
  static void setKind(QTreeWidgetItem* item, ItemKind kind);

 signals:
  void contextMenuWanted(QTreeWidgetItem* item, const QPoint& globalPosition);
  void openWanted(QTreeWidgetItem* item);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

#endif  // MORVANE_TOOLS_MVENVED_ENVIRONMENTTREE_H_
