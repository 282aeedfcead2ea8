// The three 16 by 16 images of the tree: the closed root, an environment that exists, and the folder of
// application environments while it holds none.
#ifndef MORVANE_TOOLS_MVENVED_TREEICONS_H_
#define MORVANE_TOOLS_MVENVED_TREEICONS_H_

#include <QIcon>

QIcon shutIcon();
QIcon existIcon();
QIcon noExistIcon();

#endif  // MORVANE_TOOLS_MVENVED_TREEICONS_H_
