// The editor's help: the HTML pages of the installation's doc folder, shown in a window of the program at
// the page of the dialog that asked for it.
#ifndef MORVANE_TOOLS_MVENVED_HELPWINDOW_H_
#define MORVANE_TOOLS_MVENVED_HELPWINDOW_H_

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  // contentsFile is the help's contents page; the other pages lie beside it.
  explicit HelpWindow(const QString& contentsFile, QWidget* parent = nullptr);

  // Shows the page of context (a HelpContext) and brings the window to the front.
  void showContext(int context);

  // The page on show.
  QUrl source() const;

 private:
  QString contentsFile_;
  QTextBrowser* browser_;
};

// The file name of context's page, relative to the contents page's folder.
QString helpPage(int context);

#endif  // MORVANE_TOOLS_MVENVED_HELPWINDOW_H_
