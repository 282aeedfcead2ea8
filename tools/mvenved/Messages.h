// The editor's message boxes: the editor's caption on every one, and the window they belong to.
#ifndef MORVANE_TOOLS_MVENVED_MESSAGES_H_
#define MORVANE_TOOLS_MVENVED_MESSAGES_H_

#include <QMessageBox>
#include <QString>

#include "tools/envimport/ImportWindow.h"

// A box with text and an OK button.
void showMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);
// A box with text and the buttons Yes and No; true when Yes was chosen.
bool askYesNo(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::Question);

// The environment importer's messages as boxes of parent.
class ImportMessages : public ImportWindow {
 public:
  explicit ImportMessages(QWidget* parent) : parent_(parent) {}

  void showMessage(const char* text, Icon icon) override;
  bool askYesNo(const char* text, Icon icon) override;

 private:
  QWidget* parent_;
};

#endif  // MORVANE_TOOLS_MVENVED_MESSAGES_H_
