// Message boxes with the editor's caption.
#include "tools/mvenved/Messages.h"

#include <QCoreApplication>

#include "tools/mvenved/EditorStrings.h"

namespace {

QMessageBox::Icon boxIcon(ImportWindow::Icon icon) {
  switch (icon) {
    case ImportWindow::ErrorIcon:
      return QMessageBox::Critical;
    case ImportWindow::WarningIcon:
      return QMessageBox::Warning;
    case ImportWindow::QuestionIcon:
      break;
  }
  return QMessageBox::Question;
}

// The importer's texts are rows of the string table; a text it composes is shown as it comes.
QString translated(const char* text) { return QCoreApplication::translate("EditorStrings", text); }

}  // namespace

void showMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, editorString(kTitle), text, QMessageBox::Ok, parent);
  box.exec();
}

bool askYesNo(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, editorString(kTitle), text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void ImportMessages::showMessage(const char* text, Icon icon) {
  ::showMessage(parent_, translated(text), boxIcon(icon));
}

bool ImportMessages::askYesNo(const char* text, Icon icon) {
  return ::askYesNo(parent_, translated(text), boxIcon(icon));
}
