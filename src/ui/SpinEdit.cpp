/*
 * Provides a spin box whose text is free: validation accepts anything, and the arrows only rewrite
 * the text to a whole number within their own range. Setting the range or the position never
 * checks the text already there, and the width comes from a character count rather than from any
 * value.
 */
#include "ui/SpinEdit.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <cmath>

#include "base/ParameterSchema.h"

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Because validate accepts every text, the previous value never needs restoring, and typed text
  // stays as it is.
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
  setAccelerated(true);
}

void SpinEdit::setText(const QString& text) {
  lineEdit()->setText(text);
}

void SpinEdit::setSpinRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void SpinEdit::setSpinPosition(int position) {
  setText(QString::number(std::clamp(position, minimum_, maximum_)));
}

void SpinEdit::setWidthInCharacters(int characters) {
  characters_ = characters;
  updateGeometry();
}

void SpinEdit::stepBy(int steps) {
  // The arrows read the whole number at the start of the text, as a spin
  // control attached to an edit does: "440.5" steps from 440.
  const double current = textToNumber(text().trimmed().toStdString());
  // Text that reads as no finite number steps from 0.
  const double whole = std::isfinite(current) ? std::trunc(current) : 0.0;
  // The result is clamped to the arrows' range. With a maximum of 22050, pressing up on "30000"
  // gives 22050, and pressing up on "440.5" gives 441.
  const double next =
      std::clamp(whole + steps, static_cast<double>(minimum_), static_cast<double>(maximum_));
  setText(QString::number(static_cast<long long>(next)));
  lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
  if (!isEnabled() || isReadOnly()) return StepNone;
  // Both arrows stay enabled at the limits, since the text may lie outside the arrows' range and
  // one step brings it back inside.
  return StepUpEnabled | StepDownEnabled;
}

QValidator::State SpinEdit::validate(QString&, int&) const {
  return QValidator::Acceptable;
}

QSize SpinEdit::sizeHint() const {
  ensurePolished();
  // The width is that many digit zeros plus 4 px. The style then adds the frame and arrows.
  const int textWidth = fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters_;
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  const QSize content(textWidth + 4, lineEdit()->sizeHint().height());
  return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize SpinEdit::minimumSizeHint() const {
  // The edit never shrinks below its preferred size.
  return sizeHint();
}
