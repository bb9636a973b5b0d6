#pragma once

#include <limits>
#include <span>
#include <string>
#include <string_view>

// One parameter of an effect as it is remembered, checked and offered: the
// settings key, what kind of value it holds, its default in the stored text
// form, and its range. The dialog's load and save, the range checks and the
// command-line options all read the effect's one table of these.
enum class ParamKind {
  Int,   // stored as an integer
  Real,  // stored as text formatted with "%e", read back by decimal conversion
  Text,  // stored as text: a choice list's entry, a number typed in a combo box
  File,  // a short name shown to the user
  Path,  // the full path behind a short name
};

struct Parameter {
  std::string_view key;
  ParamKind kind;
  std::string_view defaultValue;
  double minimum = -std::numeric_limits<double>::infinity();
  double maximum = std::numeric_limits<double>::infinity();

  bool inRange(double value) const { return value >= minimum && value <= maximum; }
  // The default read as a number, as a text that does not convert reads as 0.
  double defaultNumber() const;
  // "1 … 32" for messages; "any" when unbounded.
  std::string rangeText() const;
};

using Schema = std::span<const Parameter>;

// Parameters that the effects keeping them store under the same key.
inline constexpr Parameter kPlayWhenDone = {"Play", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kInputName = {"Input", ParamKind::File, ""};
inline constexpr Parameter kInputPath = {"InputFull", ParamKind::Path, ""};
inline constexpr Parameter kOutputName = {"Output", ParamKind::File, ""};
inline constexpr Parameter kOutputPath = {"OutputFull", ParamKind::Path, ""};
// Refusals of a run with one of them left unnamed, in the dialog and on the command line.
inline constexpr char kNoInputName[] = "Please enter a filename for Input.";
inline constexpr char kNoOutputName[] = "Please enter a filename for Output.";

// The parameter with this key; a key missing from the table is a programming error.
const Parameter& findParameter(Schema schema, std::string_view key);

// A number as the settings store reads text: the leading decimal number, 0 when
// the text does not start with one. Independent of the user's locale.
double textToNumber(std::string_view text);
