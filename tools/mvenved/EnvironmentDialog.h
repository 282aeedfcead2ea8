// The form dialog of one environment (application and default, public, or server): shows the
// environment's values, lets the administrator change them, and saves them by the form's rules. Save stays
// disabled until a field changes; Cancel asks before it drops changes.
#ifndef MORVANE_TOOLS_MVENVED_ENVIRONMENTDIALOG_H_
#define MORVANE_TOOLS_MVENVED_ENVIRONMENTDIALOG_H_

#include <QDialog>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "tools/mvenved/EnvironmentCatalog.h"
#include "tools/mvenved/FormRules.h"

class HelpWindow;
class QFormLayout;
class QPushButton;
struct FormField;

class EnvironmentDialog : public QDialog {
  Q_OBJECT

 public:
  // stored are the environment's values (empty for a new one); name is its name, fixed for every kind but
  // application. home is the folder the Browse buttons start in.
  EnvironmentDialog(FormKind kind, const QString& name, const std::vector<EnvironmentValue>& stored,
                    const QString& home, HelpWindow* help, QWidget* parent);

  // The field of a setting ("dbname", "name", ...), for the tests and the screenshots.
  QWidget* field(const char* key) const;
  QPushButton* saveButton() const { return save_; }

  // What the fields hold now.
  FormValues values() const;

 public slots:
  void reject() override;

 private slots:
  void saveForm();
  void markChanged();

 private:
  void addField(QFormLayout* layout, const FormField& field, const QString& value, bool fixed);
  void browse(const std::string& key);
  void setFieldText(const std::string& key, const QString& text);

  FormKind kind_;
  QString home_;
  HelpWindow* help_;
  std::map<std::string, QWidget*> fields_;
  QPushButton* save_;
};

#endif  // MORVANE_TOOLS_MVENVED_ENVIRONMENTDIALOG_H_
