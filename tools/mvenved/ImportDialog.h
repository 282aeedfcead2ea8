// The Import To Registry dialog: an environment file and the name to store it under, then the shared
// environment importer with this dialog as its window.
#ifndef MORVANE_TOOLS_MVENVED_IMPORTDIALOG_H_
#define MORVANE_TOOLS_MVENVED_IMPORTDIALOG_H_

#include <QDialog>
#include <QString>

class HelpWindow;
class QLineEdit;

class ImportDialog : public QDialog {
  Q_OBJECT

 public:
  // kind is the environment kind to import as; a non-empty name is fixed, an empty one is typed.
  ImportDialog(int kind, const QString& name, const QString& home, HelpWindow* help, QWidget* parent);

  QLineEdit* fileField() const { return file_; }
  QLineEdit* nameField() const { return name_; }

 private slots:
  void importFile();

 private:
  int kind_;
  QString home_;
  QLineEdit* file_;
  QLineEdit* name_;
};

#endif  // MORVANE_TOOLS_MVENVED_IMPORTDIALOG_H_
