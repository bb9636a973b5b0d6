#pragma once

#include <QString>
#include <climits>
#include <cstdlib>
#include <string>

// A number typed into a combo box, read as the effect reads it: optional
// blanks and sign, then the leading digits ("3x" is 3); no digits give 0.
// Beyond the int range it saturates instead of wrapping.
inline int leadingInteger(const QString& text) {
  const std::string latin = text.toStdString();
  const long long value = std::strtoll(latin.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
