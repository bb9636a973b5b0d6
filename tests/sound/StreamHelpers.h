#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "WavBuilder.h"
#include "sound/SoundStream.h"

// Every sample of a file as KEX reads it, frame by frame, interleaved.
inline std::vector<float> readAllSamples(const std::string& path, int bufferLength = 8000) {
  SoundStream reader(path, kRiffType, bufferLength);
  std::vector<float> out;
  for (int64_t f = 0; f < reader.file->frameCount; ++f) {
    reader.ReadFrame();
    for (int c = 0; c < reader.file->channels; ++c) out.push_back(reader.samples[c]);
  }
  return out;
}

// Writes interleaved samples through a KEX writer with the given block length.
inline void writeAllSamples(const std::string& path, int channels, int bits,
                            const std::vector<float>& samples, int bufferLength = 2048,
                            int rate = 8000) {
  SoundStream writer(path, kRiffType, channels, rate, bits, bufferLength);
  for (size_t i = 0; i + channels <= samples.size(); i += channels) {
    writer.WriteFrame(&samples[i], channels == 2 ? &samples[i + 1] : nullptr);
  }
  writer.Close();
}

// The stored values of a WAV file's data chunk: integers as signed values (8-bit
// as the unsigned byte), 32-bit samples as their raw bit patterns.
inline std::vector<int64_t> storedValues(const std::string& path, int bits) {
  const std::string bytes = fileBytes(path);
  const DataChunk data = findDataChunk(bytes);
  const size_t width = static_cast<size_t>(bits) / 8;
  std::vector<int64_t> values;
  for (size_t at = data.offset; at + width <= data.offset + data.size; at += width) {
    uint32_t u = 0;
    for (size_t b = 0; b < width; ++b) {
      u |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    }
    int64_t v = u;
    if (bits == 16) v = static_cast<int16_t>(u);
    if (bits == 24) v = static_cast<int32_t>(u << 8) >> 8;
    values.push_back(v);
  }
  return values;
}

inline uint32_t floatBits(float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
