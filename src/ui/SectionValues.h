#pragma once

#include <QString>
#include <string_view>
#include <vector>

#include "base/ParameterSchema.h"

class SettingsStore;

// The members of a dialog that keeps its settings in one section: one value
// per parameter of the effect's table, loaded and saved in table order. Int
// parameters hold an integer, Real ones a number, the others a text.
class SectionValues {
 public:
  SectionValues(const char* section, Schema schema);

  // Every parameter from the store. A missing key gives the table's default; so
  // does an integer outside its range (no radio button or check box could show
  // it). A real keeps what it reads: the range check shows it to the user.
  void load(const SettingsStore& store);
  // Every parameter to the store, in table order.
  void save(SettingsStore& store) const;

  // A parameter of the section's table (a programming error otherwise), found by key.
  int integer(const Parameter& parameter) const;
  double real(const Parameter& parameter) const;
  const QString& text(const Parameter& parameter) const;
  void setInteger(const Parameter& parameter, int value);
  void setReal(const Parameter& parameter, double value);
  void setText(const Parameter& parameter, const QString& value);

  const char* section() const { return section_; }
  Schema schema() const { return schema_; }

 private:
  struct Value {
    int integer = 0;
    double real = 0.0;
    QString text;
  };
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;

  const char* section_;
  Schema schema_;
  std::vector<Value> values_;
};
