#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A whole sound in memory: interleaved floats as KEX reads them.
struct Sound {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  int formatTag = 0;
  std::vector<float> samples;

  int64_t frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
  float at(int64_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// Writes interleaved samples through KEX's own writer.
void writeSound(const std::string& path, int channels, int rate, int bits,
                const std::vector<float>& interleaved);
// Reads every frame through KEX's own reader.
Sound readSound(const std::string& path);
// The stored 16-bit values of a 16-bit WAV file's data chunk.
std::vector<int16_t> readStored16(const std::string& path);

// Runs a command line; returns the exit status and fills stderr's text.
int runCommand(const std::string& commandLine, std::string* errorText = nullptr,
               std::string* outputText = nullptr);
// Single-quotes a word for the shell.
std::string shellQuote(const std::string& word);

// The largest magnitude among a sound's samples.
float largestMagnitude(const Sound& sound);

// `count` values drawn uniformly from [-amplitude, amplitude] by a Mersenne
// twister seeded with `seed`: the same noise on every machine.
std::vector<float> noise(int64_t count, unsigned seed, float amplitude);
