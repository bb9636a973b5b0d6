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

QString boundText(double value) {
  return QString::number(value, 'g', 10);
}

// A real member (a 32-bit float) as the shortest text that reads back as the
// same float: six digits would turn 1234.5678 into 1234.57 the next time the
// controls are shown, and the run would take that.
QString floatText(double value) {
  const auto member = static_cast<float>(value);
  QString text;
  for (int digits = 6; digits <= 9; ++digits) {
    text = QString::number(value, 'g', digits);
    if (static_cast<float>(text.toDouble()) == member) break;
  }
  return text;
}

// A whole number typed into an edit: optional blanks and sign, digits, blanks.
bool parseInteger(const QString& text, long long& value) {
  bool ok = false;
  value = text.trimmed().toLongLong(&ok);
  return ok;
}

// A number typed into an edit, read without regard to the locale: the whole
// text (blanks around it aside) must be one finite number.
bool parseReal(const QString& text, double& value) {
  std::string typed = text.trimmed().toStdString();
  if (!typed.empty() && typed.front() == '+') typed.erase(0, 1);
  const char* end = typed.data() + typed.size();
  const auto result = std::from_chars(typed.data(), end, value);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

}  // namespace

int findEntryByPrefix(const QComboBox* list, const QString& prefix) {
  if (prefix.isEmpty()) return -1;
  for (int i = 0; i < list->count(); ++i) {
    if (list->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

ControlExchange::ControlExchange(SectionValues& values, MessageBoxes& messages, QWidget* dialog)
    : values_(values), messages_(messages), dialog_(dialog) {}

void ControlExchange::bind(Kind kind, std::string_view key, QObject* control) {
  values_.parameter(key);  // a key missing from the table is a programming error
  control->setObjectName(keyName(key));
  bindings_.push_back({kind, std::string(key), control});
}

void ControlExchange::text(std::string_view key, QLineEdit* edit) {
  bind(Kind::Text, key, edit);
}
void ControlExchange::number(std::string_view key, SpinEdit* edit) {
  bind(Kind::Number, key, edit);
}
void ControlExchange::check(std::string_view key, QAbstractButton* button) {
  bind(Kind::Check, key, button);
}
void ControlExchange::radio(std::string_view key, QButtonGroup* group) {
  bind(Kind::Radio, key, group);
}
void ControlExchange::choice(std::string_view key, QComboBox* list) {
  bind(Kind::Choice, key, list);
}
void ControlExchange::comboText(std::string_view key, QComboBox* combo) {
  bind(Kind::ComboText, key, combo);
}

QString ControlExchange::rangePrompt(std::string_view key, const SectionValues& values) {
  const Parameter& p = values.parameter(key);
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

void ControlExchange::refuse(QWidget* control, const QString& prompt) {
  messages_.show(dialog_, QString::fromLatin1(kMessageCaption), prompt);
  control->setFocus(Qt::OtherFocusReason);
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) spin->selectAll();
}

bool ControlExchange::takeNumber(const Binding& binding) {
  auto* edit = static_cast<SpinEdit*>(binding.control);
  const Parameter& p = values_.parameter(binding.key);
  if (p.kind == ParamKind::Int) {
    long long typed = 0;
    if (!parseInteger(edit->text(), typed) || typed < std::numeric_limits<int>::min() ||
        typed > std::numeric_limits<int>::max()) {
      refuse(edit, QString::fromLatin1(kEnterInteger));
      return false;
    }
    values_.setInteger(binding.key, static_cast<int>(typed));
    if (!p.inRange(static_cast<double>(typed))) {
      refuse(edit, rangePrompt(binding.key, values_));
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
  values_.setReal(binding.key, member);
  if (!std::isfinite(member) || !p.inRange(member)) {
    refuse(edit, std::isfinite(member) ? rangePrompt(binding.key, values_)
                                       : QString::fromLatin1(kEnterNumber));
    return false;
  }
  return true;
}

bool ControlExchange::toMembers() {
  for (const Binding& b : bindings_) {
    switch (b.kind) {
      case Kind::Text:
        values_.setText(b.key, static_cast<QLineEdit*>(b.control)->text());
        break;
      case Kind::Number:
        if (!takeNumber(b)) return false;
        break;
      case Kind::Check:
        values_.setInteger(b.key, static_cast<QAbstractButton*>(b.control)->isChecked() ? 1 : 0);
        break;
      case Kind::Radio:
        values_.setInteger(b.key, static_cast<QButtonGroup*>(b.control)->checkedId());
        break;
      case Kind::Choice:
      case Kind::ComboText:
        values_.setText(b.key, static_cast<QComboBox*>(b.control)->currentText());
        break;
    }
  }
  return true;
}

void ControlExchange::toControls() {
  for (const Binding& b : bindings_) show(b);
}

void ControlExchange::toControl(std::string_view key) {
  for (const Binding& b : bindings_)
    if (b.key == key) show(b);
}

void ControlExchange::show(const Binding& b) {
  switch (b.kind) {
    case Kind::Text:
      static_cast<QLineEdit*>(b.control)->setText(values_.text(b.key));
      break;
    case Kind::Number: {
      auto* edit = static_cast<SpinEdit*>(b.control);
      if (values_.parameter(b.key).kind == ParamKind::Int)
        edit->setText(QString::number(values_.integer(b.key)));
      else
        edit->setText(floatText(values_.real(b.key)));
      break;
    }
    case Kind::Check:
      static_cast<QAbstractButton*>(b.control)->setChecked(values_.integer(b.key) != 0);
      break;
    case Kind::Radio: {
      auto* group = static_cast<QButtonGroup*>(b.control);
      if (QAbstractButton* button = group->button(values_.integer(b.key))) {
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
      int index = findEntryByPrefix(list, values_.text(b.key));
      if (index < 0) {
        const std::string_view fallback = values_.parameter(b.key).defaultValue;
        index = findEntryByPrefix(
            list, QString::fromLatin1(fallback.data(), static_cast<qsizetype>(fallback.size())));
      }
      list->setCurrentIndex(index);
      break;
    }
    case Kind::ComboText:
      static_cast<QComboBox*>(b.control)->setEditText(values_.text(b.key));
      break;
  }
}
