#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "base/ParameterSchema.h"

class MessageBoxes;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QObject;
class QWidget;
class SectionValues;
class SpinEdit;

// Texts of the range prompts. %1 and %2 are the bounds.
inline constexpr char kEnterInteger[] = "Please enter an integer.";
inline constexpr char kEnterNumber[] = "Please enter a number.";
inline constexpr char kEnterIntegerBetween[] = "Please enter an integer between %1 and %2.";
inline constexpr char kEnterNumberBetween[] = "Please enter a number between %1 and %2.";
inline constexpr char kEnterNumberAtLeast[] = "Please enter a number of at least %1.";
inline constexpr char kEnterNumberAbove[] = "Please enter a number above %1 and at most %2.";

// Moves values between a dialog's controls and its members (SectionValues), in
// the order the controls were bound. Taking the values from the controls checks
// each number against its parameter's range; the first that fails shows its
// prompt, gets the focus, and ends the transfer with false: the caller then
// does nothing further. Binding a control gives it its parameter's key as its
// objectName.
class ControlExchange {
 public:
  ControlExchange(SectionValues& values, MessageBoxes& messages, QWidget* dialog);

  // A read-only edit showing a text member (a file's short name).
  void text(const Parameter& parameter, QLineEdit* edit);
  // A number edit: an Int or Real parameter, range-checked. Reals are 32-bit
  // floats, as the engines take them.
  void number(const Parameter& parameter, SpinEdit* edit);
  // A check box or a toggle button: 0 or 1.
  void check(const Parameter& parameter, QAbstractButton* button);
  // A radio group: the checked button's id (ids count from 0 in tab order), −1
  // when none is checked.
  void radio(const Parameter& parameter, QButtonGroup* group);
  // A drop-down list: the selected entry's text. Shown by selecting the first
  // entry that begins with the member's text (ignoring case), else the entry
  // of the parameter's default.
  void choice(const Parameter& parameter, QComboBox* list);
  // An editable combo box: its text, exactly as typed or chosen.
  void comboText(const Parameter& parameter, QComboBox* combo);

  bool toMembers();
  void toControls();
  // Shows one member in its control, leaving every other control as typed.
  void toControl(const Parameter& parameter);

  // The prompt for a number outside a parameter's range.
  static QString rangePrompt(const Parameter& parameter);

 private:
  enum class Kind { Text, Number, Check, Radio, Choice, ComboText };
  struct Binding {
    Kind kind;
    const Parameter* parameter;
    QObject* control;
  };
  void bind(Kind kind, const Parameter& parameter, QObject* control);
  void show(const Binding& binding);
  bool takeNumber(const Binding& binding);
  void refuse(QWidget* control, const QString& prompt);

  SectionValues& values_;
  MessageBoxes& messages_;
  QWidget* dialog_;
  std::vector<Binding> bindings_;
};

// The first entry of a list whose text begins with `prefix`, ignoring case; −1
// when there is none (or the prefix is empty).
int findEntryByPrefix(const QComboBox* list, const QString& prefix);
