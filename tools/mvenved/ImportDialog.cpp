// The import dialog and its checks before the importer runs.
#include "tools/mvenved/ImportDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lib/Config.h"
#include "tools/envimport/EnvironmentImporter.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/FileBrowser.h"
#include "tools/mvenved/FormLayouts.h"
#include "tools/mvenved/HelpWindow.h"
#include "tools/mvenved/Messages.h"

namespace {

// Collects a file and an environment name and hands both to the shared importer. The constructor
// builds the window for one environment kind, and the Import button runs importFile, which refuses
// missing or malformed input with a message and otherwise calls importEnvironment. The dialog is
// accepted only when the importer succeeds; after a failure it stays open with its entries, so
// that they can be corrected.
int windowText(int kind) {
  switch (kind) {
    case Config::ServerKind:
      return kImportServer;
    case Config::PublicKind:
      return kImportPublic;
    default:
      return kImportApplication;
  }
}

}  // namespace

ImportDialog::ImportDialog(int kind, const QString& name, const QString& home, HelpWindow* help,
                           QWidget* parent)
    : QDialog(parent), kind_(kind), home_(home), file_(new QLineEdit), name_(new QLineEdit(name)) {
  setWindowTitle(editorString(windowText(kind)));
  setObjectName(QStringLiteral("importDialog"));
  setAccessibleName(editorString(kImportToRegistry));
  setWindowModality(Qt::WindowModal);
  setMinimumWidth(480);

  // The command line tools take arguments shorter than this; the dialog holds its fields to the same.
  const int length = static_cast<int>(kImportArgumentSize) - 1;
  file_->setObjectName(QStringLiteral("file"));
  file_->setMaxLength(length);
  name_->setObjectName(QStringLiteral("name"));
  name_->setMaxLength(length);
  // A given name can't be edited, but importFile still reads it from this field.
  name_->setEnabled(name.isEmpty());

  auto* browse = new QPushButton(editorString(kButtonBrowse));
  browse->setObjectName(QStringLiteral("browse_file"));
  connect(browse, &QPushButton::clicked, this, [this] {
    QString path = browseForFile(this, home_);
    // A cancelled file dialog returns an empty path, which must not wipe out what was typed
    // before.
    if (!path.isEmpty()) file_->setText(path);
  });
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(file_, 1);
  fileRow->addWidget(browse);
  auto* fileLabel = new QLabel(editorString(kLabelFileName));
  // QFormLayout sets a buddy only for labels it makes from plain text. These labels are made here,
  // so the link that lets a mnemonic jump to the field is set by hand.
  fileLabel->setBuddy(file_);
  auto* nameLabel = new QLabel(editorString(kLabelName));
  nameLabel->setBuddy(name_);
  auto* form = new QFormLayout;
  form->addRow(fileLabel, fileRow);
  form->addRow(nameLabel, name_);

  auto* import = new QPushButton(editorString(kButtonImport));
  import->setObjectName(QStringLiteral("import"));
  import->setDefault(true);
  auto* cancel = new QPushButton(editorString(kButtonCancel));
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* helpButton = new QPushButton(editorString(kButtonHelp));
  helpButton->setObjectName(QStringLiteral("help"));
  connect(import, &QPushButton::clicked, this, &ImportDialog::importFile);
  connect(cancel, &QPushButton::clicked, this, &ImportDialog::reject);
  connect(helpButton, &QPushButton::clicked, this, [help] {
    // The dialog also works without a help window; the button then does nothing.
    if (help != nullptr) help->showContext(kHelpImport);
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(import);
  buttons->addWidget(cancel);
  buttons->addWidget(helpButton);
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(form);
  whole->addLayout(buttons);

  // Each call places its second widget after its first, so the pairs form one chain. They come
  // after the layouts because widgets can only be ordered once they are in the same window.
  setTabOrder(file_, browse);
  setTabOrder(browse, name_);
  setTabOrder(name_, import);
  setTabOrder(import, cancel);
  setTabOrder(cancel, helpButton);
}

void ImportDialog::importFile() {
  QString file = file_->text();
  // The name is trimmed, so one of blanks alone counts as missing. The file path is taken exactly
  // as typed.
  QString name = name_->text().trimmed();
  if (file.isEmpty()) {
    showMessage(this, editorString(kNoEnvironmentName));
    return;
  }
  if (name.isEmpty()) {
    showMessage(this, editorString(kNameRequired));
    return;
  }
  // Only blanks inside the name are left at this point: "my env" is refused, " env " is imported
  // as "env".
  if (name.contains(' ') || name.contains('\t')) {
    showMessage(this, editorString(kNameHasBlank));
    return;
  }
  ImportMessages window(this);
  // The path goes over in the local 8-bit encoding and the name in UTF-8. The converted texts are
  // temporaries that live until the call returns, so the importer gets valid pointers for just
  // that long.
  if (importEnvironment(&window, file.toLocal8Bit().constData(), name.toUtf8().constData(), kind_)) accept();
}
