// The editor's Open dialog. Qt's own dialog rather than the desktop's, so that it looks the same on every
// desktop and over X forwarding, and answers the keyboard the same way.
#include "tools/mvenved/FileBrowser.h"

#include <QFileDialog>
#include <QStringList>

#include "tools/mvenved/EditorStrings.h"

QString browseForFile(QWidget* parent, const QString& startFolder) {
  QFileDialog dialog(parent, editorString(kFileLocation), startFolder,
                     editorString(kAllFiles) + QStringLiteral(" (*)"));
  dialog.setObjectName(QStringLiteral("browse"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted) return QString();
  QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}
