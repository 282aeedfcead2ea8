// A spin box for a number setting that may also be left empty: the empty text stands one below the lowest
// number, so that stepping up from it gives the lowest number.
#ifndef MORVANE_TOOLS_MVENVED_OPTIONALSPINBOX_H_
#define MORVANE_TOOLS_MVENVED_OPTIONALSPINBOX_H_

#include <QSpinBox>

class OptionalSpinBox : public QSpinBox {
  Q_OBJECT

 public:
  OptionalSpinBox(int lowest, int highest, QWidget* parent = nullptr);

  // The number as text, or "" when empty.
  QString number() const;
  // Shows text's number, held to the range; text that is not a number leaves the box empty.
  void setNumber(const QString& text);

 protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
};

#endif  // MORVANE_TOOLS_MVENVED_OPTIONALSPINBOX_H_
