#pragma once

#include <QAbstractSpinBox>

// A number edit with its spin arrows. The text is free: anything can be typed,
// and the dialog's range check judges it when the values are taken. The arrows
// step the whole number in the text by 1 within their own range, which may be
// narrower than what may be typed (frequency: arrows 1 … 22050, typed any value
// above 0).
class SpinEdit final : public QAbstractSpinBox {
  Q_OBJECT

 public:
  explicit SpinEdit(QWidget* parent = nullptr);

  void setText(const QString& text);
  // The arrows' range and the text they start from.
  void setSpinRange(int minimum, int maximum);
  void setSpinPosition(int position);
  int spinMinimum() const { return minimum_; }
  int spinMaximum() const { return maximum_; }
  // Width for this many characters of text.
  void setWidthInCharacters(int characters);

  void stepBy(int steps) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  StepEnabled stepEnabled() const override;
  QValidator::State validate(QString& input, int& pos) const override;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int characters_ = 8;
};
