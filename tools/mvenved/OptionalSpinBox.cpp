// The spin box whose lowest value reads as empty.
#include "tools/mvenved/OptionalSpinBox.h"

// The empty state is an ordinary integer, minimum(), kept one below the lowest real number, and
// the overrides translate between it and blank text, so stepping and storage stay those of
// QSpinBox. For 1 to 10 the range is 0 to 10, and 0 shows as blank.
OptionalSpinBox::OptionalSpinBox(int lowest, int highest, QWidget* parent) : QSpinBox(parent) {
  setRange(lowest - 1, highest);
  setValue(minimum());
}

QString OptionalSpinBox::number() const {
  return value() == minimum() ? QString() : QString::number(value());
}

void OptionalSpinBox::setNumber(const QString& text) {
  bool ok = false;
  qlonglong number = text.trimmed().toLongLong(&ok);
  if (!ok) {
    setValue(minimum());
    return;
  }
  // Clamped in 64 bits before the cast, and from minimum() + 1, so that a number never turns into
  // the empty state: with 1 to 10, "0" gives 1 and "99" gives 10.
  setValue(static_cast<int>(qBound(qlonglong{minimum()} + 1, number, qlonglong{maximum()})));
}

QString OptionalSpinBox::textFromValue(int value) const {
  return value == minimum() ? QString() : QSpinBox::textFromValue(value);
}

int OptionalSpinBox::valueFromText(const QString& text) const {
  return text.trimmed().isEmpty() ? minimum() : QSpinBox::valueFromText(text);
}

QValidator::State OptionalSpinBox::validate(QString& text, int& pos) const {
  if (text.trimmed().isEmpty()) return QValidator::Acceptable;
  return QSpinBox::validate(text, pos);
}
