// The help window over a QTextBrowser.
#include "tools/mvenved/HelpWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/FormLayouts.h"

// Finds the page of a help context and shows it in a text browser. The contents context uses the
// file given to the constructor; the other pages are looked up by name in that file's folder, and
// an unknown context gets index.html. A page that can't be read is replaced by a message, so the
// window opens in either case.
QString helpPage(int context) {
  switch (context) {
    case kHelpServer:
      return QStringLiteral("server.html");
    case kHelpApplication:
      return QStringLiteral("application.html");
    case kHelpPublic:
      return QStringLiteral("public.html");
    case kHelpImport:
      return QStringLiteral("import.html");
    default:
      return QStringLiteral("index.html");
  }
}

// Qt::Window gives the help a window of its own although it has a parent, which still deletes it.
HelpWindow::HelpWindow(const QString& contentsFile, QWidget* parent)
    : QWidget(parent, Qt::Window), contentsFile_(contentsFile), browser_(new QTextBrowser(this)) {
  setWindowTitle(editorString(kHelpCaption));
  setObjectName(QStringLiteral("help"));
  browser_->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(640, 560);
}

void HelpWindow::showContext(int context) {
  QFileInfo contents(contentsFile_);
  QString page = context == kHelpContents ? contents.absoluteFilePath()
                                          : contents.absoluteDir().filePath(helpPage(context));
  if (QFileInfo(page).isReadable()) {
    browser_->setSource(QUrl::fromLocalFile(page));
  } else {
    browser_->setPlainText(editorString(kHelpMissing).arg(page));
  }
  show();
  // show() does nothing for a window that is already visible, so it is raised and activated as
  // well.
  raise();
  activateWindow();
}

QUrl HelpWindow::source() const { return browser_->source(); }
