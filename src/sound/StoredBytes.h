/*
 * Reads 16- and 32-bit little-endian integers from a byte pointer, with a plain copy on
 * little-endian hosts and byte-by-byte assembly elsewhere.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Little-endian stored integers, as WAV holds them, read on any host.
inline int16_t loadLittle16(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    // The bytes are combined as unsigned and only then cast, so a high byte of 0x80 or above gives
    // a negative result.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
  }
}

inline int32_t loadLittle32(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
  }
}
