/*
 * Holds one value per parameter of a table, in table order, and moves them to and from one section
 * of a settings store. load and save walk the table by index and read or write each value by its
 * parameter's kind. The getters and setters find a parameter by key and use its place in the table
 * as the index of its value, so values_ keeps one slot per table entry from construction on.
 */
#include "ui/SectionValues.h"

#include <cassert>
#include <cstdlib>

#include "ui/SettingsStore.h"

SectionValues::SectionValues(const char* section, Schema schema)
    : section_(section), schema_(schema), values_(schema.size()) {}

void SectionValues::load(const SettingsStore& store) {
  const QString section = QString::fromLatin1(section_);
  for (size_t i = 0; i < schema_.size(); ++i) {
    const Parameter& p = schema_[i];
    const QString key = QString::fromLatin1(p.key.data(), static_cast<qsizetype>(p.key.size()));
    const QString fallback =
        QString::fromLatin1(p.defaultValue.data(), static_cast<qsizetype>(p.defaultValue.size()));
    Value& v = values_[i];
    switch (p.kind) {
      case ParamKind::Int: {
        const int defaultValue = static_cast<int>(p.defaultNumber());
        v.integer = store.GetProfileInt(section, key, defaultValue);
        // An integer outside the table's range falls back to the default: a stored Depth of 7,
        // with range 0 to 4, loads as 0.
        if (!p.inRange(v.integer)) v.integer = defaultValue;
        break;
      }
      case ParamKind::Real:
        // Reals are stored as text and parsed with no range check, so an out-of-range number
        // survives the load.
        v.real = parseProfileReal(store.GetProfileString(section, key, fallback));
        break;
      case ParamKind::Text:
      case ParamKind::File:
      case ParamKind::Path:
        v.text = store.GetProfileString(section, key, fallback);
        break;
    }
  }
}

void SectionValues::save(SettingsStore& store) const {
  const QString section = QString::fromLatin1(section_);
  for (size_t i = 0; i < schema_.size(); ++i) {
    const Parameter& p = schema_[i];
    const QString key = QString::fromLatin1(p.key.data(), static_cast<qsizetype>(p.key.size()));
    const Value& v = values_[i];
    switch (p.kind) {
      case ParamKind::Int:
        store.WriteProfileInt(section, key, v.integer);
        break;
      case ParamKind::Real:
        // Written as locale-free "%e" text, the form load parses back.
        store.WriteProfileString(section, key, formatProfileReal(v.real));
        break;
      case ParamKind::Text:
      case ParamKind::File:
      case ParamKind::Path:
        store.WriteProfileString(section, key, v.text);
        break;
    }
  }
}

SectionValues::Value& SectionValues::at(std::string_view key) {
  // The value's index is the parameter's distance from the table's start, so the key must name an
  // entry of this same table.
  return values_[static_cast<size_t>(&findParameter(schema_, key) - schema_.data())];
}

const SectionValues::Value& SectionValues::at(std::string_view key) const {
  return values_[static_cast<size_t>(&findParameter(schema_, key) - schema_.data())];
}

int SectionValues::integer(const Parameter& parameter) const {
  return at(parameter.key).integer;
}

double SectionValues::real(const Parameter& parameter) const {
  return at(parameter.key).real;
}

const QString& SectionValues::text(const Parameter& parameter) const {
  return at(parameter.key).text;
}

void SectionValues::setInteger(const Parameter& parameter, int value) {
  at(parameter.key).integer = value;
}

void SectionValues::setReal(const Parameter& parameter, double value) {
  at(parameter.key).real = value;
}

void SectionValues::setText(const Parameter& parameter, const QString& value) {
  at(parameter.key).text = value;
}
