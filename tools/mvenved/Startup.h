// How the editor starts: it needs the product key, takes the installation folder from its "LOCATION" and
// gives it, with the help's contents page below it, to the main window, and runs once per user and registry.
#ifndef MORVANE_TOOLS_MVENVED_STARTUP_H_
#define MORVANE_TOOLS_MVENVED_STARTUP_H_

#include <QString>

class QApplication;

// True when the product key exists.
bool productInstalled();
// The product key's "LOCATION", else the folder above the program's own folder (P for P/sbin/mvenved).
QString morvaneHome();
// The help's contents page below home.
QString helpContentsFile(const QString& home);

// Runs the editor: 1 when Morvane is not installed, 0 when an editor of this user and registry runs already
// (it is brought to the front), else the status the window's event loop ends with.
int runEditor(QApplication& application);

#endif  // MORVANE_TOOLS_MVENVED_STARTUP_H_
