// The Version dialog: the product's name and version, vendor and years, as the installation wrote them into
// the product key.
#ifndef MORVANE_TOOLS_MVENVED_ABOUTDIALOG_H_
#define MORVANE_TOOLS_MVENVED_ABOUTDIALOG_H_

#include <QDialog>

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent);
};

#endif  // MORVANE_TOOLS_MVENVED_ABOUTDIALOG_H_
