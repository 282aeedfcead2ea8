// The environment form dialog: its fields from the form's layout, its buttons, and saving by the form's
// rules.
#include "tools/mvenved/EnvironmentDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lib/String.h"
#include "lib/platform/Registry.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/FileBrowser.h"
#include "tools/mvenved/FormLayouts.h"
#include "tools/mvenved/HelpWindow.h"
#include "tools/mvenved/Messages.h"
#include "tools/mvenved/OptionalSpinBox.h"

namespace {

// Builds a window-modal form from the layout of its kind, with one control per field kept in
// fields_ under the setting's key. User edits reach markChanged, which enables Save, and that
// button's enabled state doubles as the record of unsaved changes that reject reads. Saving
// gathers the controls into a map, lets checkForm tidy or refuse it, and closes the dialog only
// when the registry write succeeds. save_ is still null while the fields are made, so each control
// gets its first value before its change signal is connected.
constexpr const char* kDefaultProtocolVersion = "2.0";
// Wide enough for a path of some length beside its Browse button.
constexpr int kMinimumWidth = 560;

// The stored value of key, its name compared ignoring case as the servers compare it.
QString storedValue(const std::vector<EnvironmentValue>& stored, const char* key) {
  // The first match wins. A key that is not stored gives a null string, which the constructor
  // treats as empty.
  for (const auto& [name, value] : stored) {
    if (String(name.c_str()).equals(key, String::IgnoreCase)) return QString::fromStdString(value);
  }
  return QString();
}

// A list of levels, sorted, with the empty choice first. A stored value that is not one of them is offered
// too, so that opening and saving an environment never changes it unasked.
QComboBox* levelList(const QStringList& levels, const QString& value) {
  auto* list = new QComboBox;
  list->addItem(QString());
  list->addItems(levels);
  // With the levels 0 and 1, a stored "5" is not found, so it is appended and then selected. An
  // empty value matches the blank first entry and adds nothing.
  if (list->findText(value) < 0) list->addItem(value);
  list->setCurrentIndex(list->findText(value));
  return list;
}

bool isPage(const std::string& key) { return key == "homepage" || key == "logoutpage"; }

}  // namespace

EnvironmentDialog::EnvironmentDialog(FormKind kind, const QString& name,
                                     const std::vector<EnvironmentValue>& stored, const QString& home,
                                     HelpWindow* help, QWidget* parent)
    : QDialog(parent), kind_(kind), home_(home), help_(help), save_(nullptr) {
  const FormLayout& layout = formLayout(kind);
  setWindowTitle(editorString(layout.caption));
  setObjectName(QStringLiteral("environmentDialog"));
  setWindowModality(Qt::WindowModal);
  setMinimumWidth(kMinimumWidth);

  auto* form = new QFormLayout;
  for (const FormField& field : layout.fields) {
    QString value;
    if (std::string(field.key) == "name") {
      value = name;
    } else {
      value = storedValue(stored, field.key);
      // Nobody can type into a read-only field, and the application form writes the protocol
      // version even when empty, so a value has to be there from the start.
      if (field.control == FieldControl::ReadOnly && value.isEmpty()) value = kDefaultProtocolVersion;
    }
    // Only an application's name can be typed; the names of the other kinds are fixed.
    addField(form, field, value, std::string(field.key) == "name" && kind != FormKind::Application);
  }

  save_ = new QPushButton(editorString(kButtonSave));
  save_->setObjectName(QStringLiteral("save"));
  save_->setEnabled(false);
  save_->setDefault(true);
  auto* cancel = new QPushButton(editorString(kButtonCancel));
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* helpButton = new QPushButton(editorString(kButtonHelp));
  helpButton->setObjectName(QStringLiteral("help"));
  connect(save_, &QPushButton::clicked, this, &EnvironmentDialog::saveForm);
  // Cancel shares the reject override with Escape and the window's close button, so they ask the
  // same question about unsaved changes.
  connect(cancel, &QPushButton::clicked, this, &EnvironmentDialog::reject);
  int context = layout.helpContext;
  connect(helpButton, &QPushButton::clicked, this, [this, context] {
    if (help_ != nullptr) help_->showContext(context);
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save_);
  buttons->addWidget(cancel);
  buttons->addWidget(helpButton);
  // Hanging the layouts under the dialog makes the controls its children. The tab order and the
  // findChild search below depend on that, so they come after it.
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(form);
  whole->addLayout(buttons);

  // Tab visits the fields in the form's order, each Browse button after its field, then the buttons.
  QWidget* previous = nullptr;
  auto chain = [&previous](QWidget* next) {
    if (previous != nullptr) QWidget::setTabOrder(previous, next);
    previous = next;
  };
  for (const FormField& field : layout.fields) {
    chain(fields_.at(field.key));
    // The object name must match the one addField gives the button, "browse_" and the key.
    if (field.browse) chain(findChild<QPushButton*>(QStringLiteral("browse_") + field.key));
  }
  chain(save_);
  chain(cancel);
  chain(helpButton);
}

void EnvironmentDialog::addField(QFormLayout* layout, const FormField& field, const QString& value,
                                 bool fixed) {
  QWidget* control = nullptr;
  switch (field.control) {
    case FieldControl::Text:
    case FieldControl::Password:
    case FieldControl::ReadOnly: {
      auto* edit = new QLineEdit(value);
      edit->setMaxLength(field.maxLength);
      if (field.control == FieldControl::Password) edit->setEchoMode(QLineEdit::Password);
      edit->setReadOnly(field.control == FieldControl::ReadOnly);
      // textEdited reports typing but not setText, which is why setFieldText has to call
      // markChanged itself.
      connect(edit, &QLineEdit::textEdited, this, &EnvironmentDialog::markChanged);
      control = edit;
      break;
    }
    case FieldControl::AccessLevel:
    case FieldControl::ErrorLevel: {
      QStringList levels{"0", "1"};
      if (field.control == FieldControl::AccessLevel) levels << "2";
      auto* list = levelList(levels, value);
      connect(list, &QComboBox::activated, this, &EnvironmentDialog::markChanged);
      control = list;
      break;
    }
    case FieldControl::Number: {
      auto* spin = new OptionalSpinBox(field.lowest, field.highest);
      // The number is set before the connection because valueChanged also fires for changes made
      // by code, and markChanged would then use save_ while it is null.
      spin->setNumber(value);
      connect(spin, &QSpinBox::valueChanged, this, &EnvironmentDialog::markChanged);
      control = spin;
      break;
    }
  }
  control->setObjectName(field.key);
  // A fixed name is disabled rather than left out, so values() still reads it and the save can
  // find its registry path.
  control->setEnabled(!fixed);
  fields_[field.key] = control;

  auto* label = new QLabel(editorString(field.label));
  label->setBuddy(control);
  if (!field.browse) {
    layout->addRow(label, control);
    return;
  }
  auto* browseButton = new QPushButton(editorString(kButtonBrowse));
  browseButton->setObjectName(QStringLiteral("browse_") + field.key);
  // The field's label, without its mnemonic mark, tells a screen reader which of the equally
  // captioned buttons this is.
  browseButton->setAccessibleName(editorString(kButtonBrowse) + QLatin1Char(' ') + label->text().remove('&'));
  std::string key = field.key;
  connect(browseButton, &QPushButton::clicked, this, [this, key] { browse(key); });
  auto* row = new QHBoxLayout;
  row->addWidget(control, 1);
  row->addWidget(browseButton);
  layout->addRow(label, row);
}

QWidget* EnvironmentDialog::field(const char* key) const {
  auto found = fields_.find(key);
  return found == fields_.end() ? nullptr : found->second;
}

FormValues EnvironmentDialog::values() const {
  FormValues values;
  // The control's class decides how it is read. The three casts cover what addField creates; a new
  // kind of control needs a branch here, or it is saved as empty.
  for (const auto& [key, control] : fields_) {
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      text = edit->text();
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      text = list->currentText();
    } else if (auto* spin = qobject_cast<OptionalSpinBox*>(control)) {
      text = spin->number();
    }
    values[key] = text.toStdString();
  }
  return values;
}

// Nothing disables Save again, so typing a value back to what it was still counts as a change.
void EnvironmentDialog::markChanged() { save_->setEnabled(true); }

void EnvironmentDialog::setFieldText(const std::string& key, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(fields_.at(key))) edit->setText(text);
  markChanged();
}

void EnvironmentDialog::browse(const std::string& key) {
  QString path = browseForFile(this, home_);
  if (path.isEmpty()) return;
  setFieldText(key, isPage(key) ? QStringLiteral("file://") + path : path);
}

void EnvironmentDialog::saveForm() {
  FormValues values = this->values();
  // checkForm tidies this local copy. The fields keep what was typed, so after a problem the user
  // goes on from their own text.
  FormCheck check = checkForm(kind_, values);
  if (check.problem != 0) {
    showMessage(this, editorString(check.problem));
    return;
  }
  if (check.truncated) showMessage(this, editorString(kNameTruncated), QMessageBox::Information);
  int code = 0;
  auto confirm = [this] { return askYesNo(this, editorString(kReplaceEnvironment)); };
  // The leading colons pick the function of the form rules; without them the name would mean this
  // member function.
  switch (::saveForm(kind_, values, confirm, &code)) {
    case SaveResult::Saved:
      accept();
      return;
    case SaveResult::Declined:
      // The dialog stays open with its edits, so another name can be tried.
      return;
    case SaveResult::Failed:
      showMessage(this,
                  editorString(kCannotChangeRegistry)
                      .arg(QString::fromStdString(formPath(kind_, values["name"])), registryErrorText(code)),
                  QMessageBox::Critical);
      return;
  }
}

void EnvironmentDialog::reject() {
  // A successful save leaves through accept, so it never meets this question.
  if (save_->isEnabled() && !askYesNo(this, editorString(kExitWithoutSaving))) return;
  QDialog::reject();
}
