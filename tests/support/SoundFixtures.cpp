/*
 * Helpers that move sounds between tests and files: writeSound and readSound go through
 * SoundStream in both directions, readStored16 reads raw data-chunk values with WavBuilder's
 * parsers, runCommand runs shell commands with their streams redirected to files, and noise makes
 * seeded signals.
 */
#include "SoundFixtures.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "TempDir.h"
#include "WavBuilder.h"
#include "sound/SoundStream.h"

void writeSound(const std::string& path, int channels, int rate, int bits,
                const std::vector<float>& interleaved) {
  SoundStream writer(path, kRiffType, channels, rate, bits, 2048);
  // WriteFrame gets pointers to the first and last sample of one frame; a trailing partial frame
  // is dropped.
  for (size_t i = 0; i + channels <= interleaved.size(); i += channels) {
    writer.WriteFrame(&interleaved[i], &interleaved[i + channels - 1]);
  }
  writer.Close();
}

Sound readSound(const std::string& path) {
  SoundStream reader(path, kRiffType, 8000);
  Sound sound;
  sound.channels = reader.file->channels;
  sound.rate = reader.file->sampleRate;
  sound.bits = reader.file->bitsPerSample;
  sound.formatTag = reader.file->formatTag;
  // Each ReadFrame fills reader.samples with one value per channel, which are appended
  // interleaved.
  for (int64_t i = 0; i < reader.file->frameCount; ++i) {
    reader.ReadFrame();
    for (int c = 0; c < sound.channels; ++c) sound.samples.push_back(reader.samples[c]);
  }
  return sound;
}

std::vector<int16_t> readStored16(const std::string& path) {
  const std::string bytes = fileBytes(path);
  const DataChunk data = findDataChunk(bytes);
  std::vector<int16_t> values;
  // The condition i + 1 < end skips an odd final byte.
  for (size_t i = data.offset; i + 1 < data.offset + data.size; i += 2) {
    values.push_back(static_cast<int16_t>(le16At(bytes, i)));
  }
  return values;
}

std::string shellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    // A quote inside closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

int runCommand(const std::string& commandLine, std::string* errorText, std::string* outputText) {
  TempDir dir;
  const std::string errFile = dir.file("stderr");
  const std::string outFile = dir.file("stdout");
  // Stdin comes from /dev/null, and stdout and stderr go to files in a temporary directory that is
  // removed on return.
  const std::string full =
      commandLine + " </dev/null >" + shellQuote(outFile) + " 2>" + shellQuote(errFile);
  const int status = std::system(full.c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  if (errorText) *errorText = slurp(errFile);
  if (outputText) *outputText = slurp(outFile);
  // Normal exits give their exit code; a command ended by a signal gives 128 plus its number, as
  // shells report it, e.g. signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

float largestMagnitude(const Sound& sound) {
  float largest = 0;
  for (float x : sound.samples) largest = std::max(largest, std::abs(x));
  return largest;
}

std::vector<float> noise(int64_t count, unsigned seed, float amplitude) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
  std::vector<float> values(static_cast<size_t>(count));
  for (float& v : values) v = uniform(generator);
  return values;
}
