// The editor's start.
#include "tools/mvenved/Startup.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <memory>

#include "lib/RegistryKey.h"
#include "lib/String.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/MainWindow.h"
#include "tools/mvenved/Messages.h"
#include "tools/mvenved/ProductKey.h"
#include "tools/mvenved/SingleInstance.h"

// Takes the editor from the product key to the event loop, leaving early when the key is missing
// or a running editor answers. The installation folder is settled once and then reaches the window
// as an argument and the environment as a variable. The QApplication must exist first, since
// message boxes and the program's folder depend on it.
bool productInstalled() { return RegistryKey(kProductKey).exists(); }

QString morvaneHome() {
  std::unique_ptr<String> location = RegistryKey(kProductKey).getValue("LOCATION");
  if (location != nullptr) return QString::fromLocal8Bit(location->text());
  // cleanPath drops a trailing slash, so one is added: /opt/m/sbin becomes /opt/m/.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")) + QLatin1Char('/');
}

QString helpContentsFile(const QString& home) {
  return QDir(home).filePath(QStringLiteral("doc/mvenved/index.html"));
}

int runEditor(QApplication& application) {
  application.setApplicationName(QStringLiteral("mvenved"));
  application.setApplicationDisplayName(editorString(kTitle));
  if (!productInstalled()) {
    // Also on the terminal, for an administrator who started it there and sees no window.
    std::fprintf(stderr, "mvenved: %s\n", editorString(kNotInstalled).toLocal8Bit().constData());
    showMessage(nullptr, editorString(kNotInstalled), QMessageBox::Critical);
    return 1;
  }

  SingleInstance instance(SingleInstance::nameForThisProcess());
  if (instance.raiseRunning()) return 0;
  QString error;
  if (!instance.listen(&error)) {
    std::fprintf(stderr, "mvenved: a second editor will not find this one: %s\n",
                 error.toLocal8Bit().constData());
  }

  QString home = morvaneHome();
  MainWindow window(home, helpContentsFile(home));
  QObject::connect(&instance, &SingleInstance::raiseRequested, &window, &MainWindow::bringToFront);
  window.show();
  return application.exec();
}
