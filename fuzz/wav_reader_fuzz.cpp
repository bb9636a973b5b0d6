// Arbitrary bytes read as a WAV file through SoundStream: every frame, then moves
// before the start and past the end. Refusals (BaseError) are fine; crashes,
// hangs, leaks, undefined behaviour and out-of-range samples are not.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/BaseError.h"
#include "sound/SoundStream.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("kex-fuzz-" + std::to_string(::getpid()) + ".wav"))
                        .string();
    static std::string removeAtExit;
    removeAtExit = p;
    std::atexit([] { std::remove(removeAtExit.c_str()); });
    return p;
  }();
  return path;
}

// Integer samples read within [-32768/32767, 1]; anything else is a conversion fault.
void checkSample(const SoundStream& reader, float x) {
  if (reader.file->formatTag == 3) return;  // floats are whatever the file holds
  if (!(x >= -1.0001f && x <= 1.0f)) __builtin_trap();
}

void readAll(SoundStream& reader) {
  const int channels = reader.file->channels;
  const int64_t frames = reader.file->frameCount;
  for (int64_t f = 0; f < frames + 3; ++f) {
    reader.ReadFrame();
    for (int c = 0; c < channels; ++c) checkSample(reader, reader.samples[c]);
    if (f >= frames && (reader.samples[0] != 0.0f || (channels == 2 && reader.samples[1] != 0.0f)))
      __builtin_trap();  // past the end only zeros
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchPath();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  // The block length varies with the input so that block edges move around.
  const int bufferLength = 1 + static_cast<int>(size % 17);
  try {
    SoundStream reader(path, kRiffType, bufferLength);
    readAll(reader);
    reader.Skip(-(reader.file->frameCount + 2));
    readAll(reader);
    reader.Skip(-1);
    reader.ReadFrame();
    reader.Skip(reader.file->frameCount / 2);
    reader.ReadFrame();
    checkSample(reader, reader.samples[0]);
    reader.Close();
  } catch (const BaseError&) {
    // A refused file: the expected outcome for most inputs.
  }
  return 0;
}
