// The Open dialog behind every Browse button: any file, starting in the installation folder.
#ifndef MORVANE_TOOLS_MVENVED_FILEBROWSER_H_
#define MORVANE_TOOLS_MVENVED_FILEBROWSER_H_

#include <QString>

class QWidget;

// The path chosen, or "" when the dialog was cancelled.
QString browseForFile(QWidget* parent, const QString& startFolder);

#endif  // MORVANE_TOOLS_MVENVED_FILEBROWSER_H_
