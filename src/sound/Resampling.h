#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "sound/SoundFile.h"

class SoundStream;
struct soxr;

// What a run says when it converts a file, and when it refuses to: the file
// (as given), its rate, the rate it is read at, or the reference file first.
inline constexpr char kConvertingRate[] = "converting %s from %d Hz to %d Hz";
inline constexpr char kRatesDiffer[] = "%s is at %d Hz but %s is at %d Hz, and resampling is off.";

// The frames `frames` source frames make at another rate: round(frames × to / from).
// A converted file is exactly this long, so its end lands where the source's does.
int64_t convertedLength(int64_t frames, int fromRate, int toRate);

// The sample rate of a file KEX reads; empty when it cannot be read (the run
// that reads it reports why, in its own order).
std::optional<int> readableRate(const std::string& path);

// The rate check of a run whose output takes `reference`'s rate, before it
// opens anything for writing: each of `others` at another rate is announced
// through progress.notice() ("converting B.wav from 48000 Hz to 44100 Hz"), or,
// when `resample` is false, the run is refused with a BaseError naming both
// files and both rates. Files that cannot be read are left to the run.
void reconcileRates(const std::string& reference, const std::vector<std::string>& others,
                    bool resample, Progress& progress);

// The file of another reader presented at `rate`: interleaved 32-bit floats
// (formatTag 3), converted by libsoxr at its very-high-quality setting while
// they are read. Only a few blocks are ever in memory.
//
// Length and alignment: the converted file holds convertedLength() frames and
// its frame j is the source at time j / rate, so frame 0 is source frame 0 (soxr
// removes its filter's delay; the converter starts on silence before the file,
// as after a Seek, so the first frames are filtered like any others). At the end of the source the
// converter is flushed, which gives out the filter's tail, so nothing of the
// last source frames is lost; what it gives beyond the length is dropped and a
// frame or so it falls short is made up with zeros.
//
// Seek: a short way forward reads on and discards. Anywhere else the converter
// restarts on a source frame where the two rates' grids meet (a multiple of
// from / gcd(from, to)), far enough before the target that the filter has
// filled with the real samples again, and discards up to it; what it gives
// there equals the continuous stream's (to rounding, for rates whose ratio
// soxr cannot hold exactly).
class ResampledFile final : public SoundFile {
 public:
  // Opens `path` with SoundStream's reader; `rate` must differ from the file's.
  ResampledFile(const std::string& path, int rate);
  ~ResampledFile() override;

  // The file's own rate and depth: an effect that takes its output depth from
  // a converted file keeps the depth it had.
  int sourceRate = 0;
  int sourceBits = 0;

  void ReadHeader() override {}
  void WriteHeader(int channels, int bitsPerSample, int sampleRate) override;
  int64_t Write(const void* buffer, int64_t sampleCount) override;
  int64_t Read(void* buffer, int64_t sampleCount) override;
  int64_t Seek(int64_t sampleOffset, int origin) override;
  void Close() override;
  void PackFormat() override {}
  void UnpackFormat() override {}

 private:
  // Gives out up to `frames` converted frames; fewer only once the converter is drained.
  int64_t convert(float* out, int64_t frames);
  void restartAt(int64_t frame);
  void discard(int64_t frames);

  std::unique_ptr<SoundStream> source_;
  soxr* converter_ = nullptr;
  int64_t sourceFrames_ = 0;
  int64_t sourceRead_ = 0;  // source frames handed to the converter, from the start
  int64_t sourceStep_ = 1;  // source frames and converted frames between two grid points
  int64_t targetStep_ = 1;
  int64_t warmUp_ = 0;    // converted frames the filter needs after a restart
  int64_t next_ = 0;      // the converted frame Read gives next
  bool drained_ = false;  // the source is exhausted and the converter flushed
  std::vector<float> input_;
  int64_t inputUsed_ = 0;  // frames of input_ the converter has taken
  int64_t inputFill_ = 0;  // frames of input_ loaded
  std::vector<float> scratch_;
};
