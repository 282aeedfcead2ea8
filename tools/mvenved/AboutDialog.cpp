// The Version dialog over the product key's values NAME, PRODUCTVERSION, PRODUCTVENDOR and PRODUCTYEARS.
#include "tools/mvenved/AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "lib/RegistryKey.h"
#include "lib/String.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/ProductKey.h"
#include "tools/mvenved/TreeIcons.h"

namespace {

// Reads one value through a key object made for this call alone. fromUtf8 copies the text, so the
// result outlives the String that is freed on return. A null value becomes an empty string, so the
// label keeps its fixed words and shows a gap instead of the dialog failing.
QString productValue(const char* name) {
  std::unique_ptr<String> value = RegistryKey(kProductKey).getValue(name);
  return value == nullptr ? QString() : QString::fromUtf8(value->text());
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(editorString(kAboutCaption));
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowModality(Qt::WindowModal);

  auto* icon = new QLabel;
  icon->setPixmap(shutIcon().pixmap(32, 32));
  // arg with two strings fills %1 and %2 in one pass, so a product name that itself holds %2 is
  // shown as it stands.
  auto* product =
      new QLabel(editorString(kAboutVersion).arg(productValue("NAME"), productValue("PRODUCTVERSION")));
  product->setObjectName(QStringLiteral("product"));
  QFont bold = product->font();
  bold.setBold(true);
  product->setFont(bold);
  auto* vendor = new QLabel(
      editorString(kAboutCopyright).arg(productValue("PRODUCTYEARS"), productValue("PRODUCTVENDOR")));
  vendor->setObjectName(QStringLiteral("vendor"));
  auto* close = new QPushButton(editorString(kButtonClose));
  close->setObjectName(QStringLiteral("close"));
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(product);
  texts->addWidget(vendor);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  // Constructed on the dialog, this layout becomes the dialog's own. Adding the two nested layouts
  // then gives the labels and the button, made above without a parent, the dialog as parent, which
  // deletes them with itself.
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(top);
  whole->addLayout(buttons);
}
