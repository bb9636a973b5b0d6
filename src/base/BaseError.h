#pragma once

#include <stdexcept>
#include <string>

// The one failure type: carries the finished, user-readable text. Cancelling is
// not a failure and never throws.
class BaseError : public std::runtime_error {
 public:
  explicit BaseError(const std::string& message) : std::runtime_error(message) {}

  // `format` holds exactly one %s, replaced by `argument` (usually a path).
  BaseError(const char* format, const std::string& argument)
      : std::runtime_error(formatMessage(format, argument)) {}

  static std::string formatMessage(const char* format, const std::string& argument);
};

// printf-style formatting into a std::string, checked by the compiler.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
