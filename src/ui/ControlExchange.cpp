/*
 * Ties dialog controls to parameters held in SectionValues and copies values both ways. Each bind
 * records the control's kind, a pointer to its Parameter and the control itself, in bind order.
 * toMembers walks these bindings in that order and writes each control's value. At the first
 * number it refuses, it stops, shows a message and focuses that control. toControls and toControl
 * write stored values back, with floats shown in their shortest text that reads back the same.
 */
#include "ui/ControlExchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <charconv>
#include <cmath>
#include <limits>

#include "ui/MessageBoxes.h"
#include "ui/SectionValues.h"
#include "ui/SpinEdit.h"

namespace {

QString keyName(std::string_view key) {
  return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

// Ten significant digits, so bounds such as 0.001 or 100000 print without trailing zeros.
QString boundText(double value) {
  return QString::number(value, 'g', 10);
}

// A real member (a 32-bit float) as the shortest text that reads back as the
// same float: six digits would turn 1234.5678 into 1234.57 the next time the
// controls are shown, and the run would take that.
QString floatText(double value) {
  const auto member = static_cast<float>(value);
  QString text;
  // Tries 6 to 9 significant digits and keeps the first that reads back as the same float; nine
  // digits suffice for any float. For 0.1 stored as a float, six digits already give 0.1.
  for (int digits = 6; digits <= 9; ++digits) {
    text = QString::number(value, 'g', digits);
    if (static_cast<float>(text.toDouble()) == member) break;
  }
  return text;
}

// A whole number typed into an edit: optional blanks and sign, digits, blanks.
bool parseInteger(const QString& text, long long& value) {
  bool ok = false;
  // Blanks around the text are trimmed; a number beyond long long fails to convert and is refused.
  value = text.trimmed().toLongLong(&ok);
  return ok;
}

// A number typed into an edit, read without regard to the locale: the whole
// text (blanks around it aside) must be one finite number.
bool parseReal(const QString& text, double& value) {
  std::string typed = text.trimmed().toStdString();
  // std::from_chars rejects a leading plus, so one is dropped. It also ignores the locale, so
  // "1,5" stops short of the end and is refused.
  if (!typed.empty() && typed.front() == '+') typed.erase(0, 1);
  const char* end = typed.data() + typed.size();
  const auto result = std::from_chars(typed.data(), end, value);
  // Empty text fails with an error code; inf and nan parse but isfinite refuses them.
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

}  // namespace

// Case-insensitive, and the first match wins. An empty prefix matches nothing, so the -1 it
// returns leaves a combo box with no current item.
int findEntryByPrefix(const QComboBox* list, const QString& prefix) {
  if (prefix.isEmpty()) return -1;
  for (int i = 0; i < list->count(); ++i) {
    if (list->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

ControlExchange::ControlExchange(SectionValues& values, MessageBoxes& messages, QWidget* dialog)
    : values_(values), messages_(messages), dialog_(dialog) {}

// Names the control after the parameter's key and keeps a pointer to the parameter, so the
// parameter must outlive the binding.
void ControlExchange::bind(Kind kind, const Parameter& parameter, QObject* control) {
  values_.integer(parameter);  // a parameter missing from the table is a programming error
  control->setObjectName(keyName(parameter.key));
  bindings_.push_back({kind, &parameter, control});
}

void ControlExchange::text(const Parameter& parameter, QLineEdit* edit) {
  bind(Kind::Text, parameter, edit);
}
void ControlExchange::number(const Parameter& parameter, SpinEdit* edit) {
  bind(Kind::Number, parameter, edit);
}
void ControlExchange::check(const Parameter& parameter, QAbstractButton* button) {
  bind(Kind::Check, parameter, button);
}
void ControlExchange::radio(const Parameter& parameter, QButtonGroup* group) {
  bind(Kind::Radio, parameter, group);
}
void ControlExchange::choice(const Parameter& parameter, QComboBox* list) {
  bind(Kind::Choice, parameter, list);
}
void ControlExchange::comboText(const Parameter& parameter, QComboBox* combo) {
  bind(Kind::ComboText, parameter, combo);
}

// Picks the prompt by which bounds are infinite. Both infinite gives a plain request, a float with
// only a lower bound gives "at least", and anything else gives "between" both bounds.
QString ControlExchange::rangePrompt(const Parameter& p) {
  const bool integer = p.kind == ParamKind::Int;
  if (std::isinf(p.minimum) && std::isinf(p.maximum))
    return QString::fromLatin1(integer ? kEnterInteger : kEnterNumber);
  if (!integer && std::isinf(p.maximum))
    return QString::fromLatin1(kEnterNumberAtLeast).arg(boundText(p.minimum));
  // A lower bound below the smallest normal float stands for "above 0".
  if (!integer && p.minimum > 0 && p.minimum < std::numeric_limits<float>::min())
    return QString::fromLatin1(kEnterNumberAbove).arg(0).arg(boundText(p.maximum));
  return QString::fromLatin1(integer ? kEnterIntegerBetween : kEnterNumberBetween)
      .arg(boundText(p.minimum), boundText(p.maximum));
}

// The message comes first. Focus then returns to that control, and a spin box's text is selected
// so typing replaces it.
void ControlExchange::refuse(QWidget* control, const QString& prompt) {
  messages_.show(dialog_, QString::fromLatin1(kMessageCaption), prompt);
  control->setFocus(Qt::OtherFocusReason);
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) spin->selectAll();
}

bool ControlExchange::takeNumber(const Binding& binding) {
  auto* edit = static_cast<SpinEdit*>(binding.control);
  const Parameter& p = *binding.parameter;
  // Integers outside int get the plain integer prompt, not the range prompt.
  if (p.kind == ParamKind::Int) {
    long long typed = 0;
    if (!parseInteger(edit->text(), typed) || typed < std::numeric_limits<int>::min() ||
        typed > std::numeric_limits<int>::max()) {
      refuse(edit, QString::fromLatin1(kEnterInteger));
      return false;
    }
    // The value is stored before the range check, so an out-of-range entry that is refused is
    // still written.
    values_.setInteger(*binding.parameter, static_cast<int>(typed));
    if (!p.inRange(static_cast<double>(typed))) {
      refuse(edit, rangePrompt(*binding.parameter));
      return false;
    }
    return true;
  }
  double typed = 0;
  if (!parseReal(edit->text(), typed)) {
    refuse(edit, QString::fromLatin1(kEnterNumber));
    return false;
  }
  // The member is a 32-bit float: it is that float which must lie in range.
  const double member = static_cast<double>(static_cast<float>(typed));
  // Rounding to float comes first: 1e39 overflows to infinity and gets the plain number prompt,
  // while 1.00000001 with a maximum of 1 rounds to 1 and passes.
  values_.setReal(*binding.parameter, member);
  if (!std::isfinite(member) || !p.inRange(member)) {
    refuse(edit, std::isfinite(member) ? rangePrompt(*binding.parameter)
                                       : QString::fromLatin1(kEnterNumber));
    return false;
  }
  return true;
}

// Writes in bind order and returns false at the first refused number, after writing every binding
// before it.
bool ControlExchange::toMembers() {
  for (const Binding& b : bindings_) {
    switch (b.kind) {
      case Kind::Text:
        values_.setText(*b.parameter, static_cast<QLineEdit*>(b.control)->text());
        break;
      case Kind::Number:
        if (!takeNumber(b)) return false;
        break;
      case Kind::Check:
        values_.setInteger(*b.parameter,
                           static_cast<QAbstractButton*>(b.control)->isChecked() ? 1 : 0);
        break;
      case Kind::Radio:
        // checkedId gives -1 when no button is checked.
        values_.setInteger(*b.parameter, static_cast<QButtonGroup*>(b.control)->checkedId());
        break;
      case Kind::Choice:
      case Kind::ComboText:
        // Both combo kinds store the shown text, not an index.
        values_.setText(*b.parameter, static_cast<QComboBox*>(b.control)->currentText());
        break;
    }
  }
  return true;
}

void ControlExchange::toControls() {
  for (const Binding& b : bindings_) show(b);
}

// Refreshes every binding whose parameter has the same key, not only the same Parameter object.
void ControlExchange::toControl(const Parameter& parameter) {
  for (const Binding& b : bindings_)
    if (b.parameter->key == parameter.key) show(b);
}

void ControlExchange::show(const Binding& b) {
  switch (b.kind) {
    case Kind::Text:
      static_cast<QLineEdit*>(b.control)->setText(values_.text(*b.parameter));
      break;
    case Kind::Number: {
      auto* edit = static_cast<SpinEdit*>(b.control);
      if ((*b.parameter).kind == ParamKind::Int)
        edit->setText(QString::number(values_.integer(*b.parameter)));
      else
        edit->setText(floatText(values_.real(*b.parameter)));
      break;
    }
    case Kind::Check:
      static_cast<QAbstractButton*>(b.control)->setChecked(values_.integer(*b.parameter) != 0);
      break;
    case Kind::Radio: {
      auto* group = static_cast<QButtonGroup*>(b.control);
      // When no button has that id, the current choice is unchecked instead. An exclusive group
      // keeps one button checked, so exclusivity is lifted just for that step.
      if (QAbstractButton* button = group->button(values_.integer(*b.parameter))) {
        button->setChecked(true);
      } else if (QAbstractButton* checked = group->checkedButton()) {
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
      }
      break;
    }
    case Kind::Choice: {
      auto* list = static_cast<QComboBox*>(b.control);
      // Tries the stored text first, then the parameter's default, each matched as a prefix. If
      // neither matches, index -1 clears the selection.
      int index = findEntryByPrefix(list, values_.text(*b.parameter));
      if (index < 0) {
        const std::string_view fallback = (*b.parameter).defaultValue;
        index = findEntryByPrefix(
            list, QString::fromLatin1(fallback.data(), static_cast<qsizetype>(fallback.size())));
      }
      list->setCurrentIndex(index);
      break;
    }
    case Kind::ComboText:
      static_cast<QComboBox*>(b.control)->setEditText(values_.text(*b.parameter));
      break;
  }
}
