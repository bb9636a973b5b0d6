/*
 * Looks up effect parameters, describes their ranges and reads stored numbers. Text is converted
 * with strtod_l under a C locale created once, so "2.5" reads the same whatever locale the
 * application adopted.
 */
#include "base/ParameterSchema.h"

#include <locale.h>

#include <cassert>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

double Parameter::defaultNumber() const {
  return textToNumber(defaultValue);
}

std::string Parameter::rangeText() const {
  auto number = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return std::string(text);
  };
  // Worked: minimum 1 and maximum 32 give "1 to 32"; minimum 0 with no maximum gives "at least 0".
  if (std::isinf(minimum) && std::isinf(maximum)) return "any";
  if (std::isinf(maximum)) return "at least " + number(minimum);
  if (std::isinf(minimum)) return "at most " + number(maximum);
  return number(minimum) + " to " + number(maximum);
}

const Parameter& findParameter(Schema schema, std::string_view key) {
  for (const Parameter& parameter : schema) {
    if (parameter.key == key) return parameter;
  }
  // The assert fires only in builds without NDEBUG; abort ends the process either way, so no
  // caller receives a reference to nothing.
  assert(false && "parameter missing from its schema");
  std::abort();
}

double textToNumber(std::string_view text) {
  // strtod_l with the C locale: a Qt application adopts the user's locale, and
  // stored numbers must read the same everywhere.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(text);
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, cLocale);
  // An end pointer that did not move means no leading number: "abc" reads 0 and "2.5x" reads 2.5.
  return end == copy.c_str() ? 0.0 : value;
}
