#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "WavBuilder.h"

// Runs a shell command that must succeed; returns its standard output.
inline std::string mustRun(const std::string& command) {
  std::string out;
  std::string err;
  const int status = runCommand(command, &err, &out);
  EXPECT_EQ(status, 0) << command << "\n" << err;
  return out;
}

// A file of raw values (a peer's headerless output) as T.
template <typename T>
std::vector<T> rawValues(const std::string& path) {
  const std::string bytes = fileBytes(path);
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// What KEX reads for a stored sample that sox reports as the 32-bit value v
// (sox widens every width to 32 bits, the 8-bit bytes re-centred on 0).
inline float expectedFromSox(int32_t v, int bits) {
  switch (bits) {
    case 8:
      return static_cast<float>(v >> 24) / 128.0f;
    case 16:
      return static_cast<float>(v >> 16) / 32767.0f;
    case 24:
      return static_cast<float>(v >> 8) / 8388608.0f;
    default:
      return static_cast<float>(v) / 2147483648.0f;
  }
}
