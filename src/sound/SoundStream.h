#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/SampleBuffer.h"
#include "sound/OutputFormat.h"
#include "sound/SoundFile.h"

// The block lengths, in samples, that the effects and the normalization read
// and write with: long reads ahead, shorter writes.
inline constexpr int kReaderBlockLength = 8000;
inline constexpr int kWriterBlockLength = 2048;

// The rate a reader presents its file at.
struct AtRate {
  int hz;
};

// A buffered frame reader or writer on a sound file, converting stored samples
// to and from floats at unit scale. A reader opens any container by its content
// (openSoundFile); other containers than WAV present their samples in the WAV
// layout, so the conversions below hold for every file. A reader's current frame is in samples[0]
// (left or mono) and samples[1] (right); frames outside the data read as zeros.
// A writer is finished by Close(), which raises its errors; destroying an
// unfinished writer completes the file as best it can and never throws.
//
// The block buffer holds `bufferLength` samples (a stereo stream rounds an odd
// length up). A whole block is converted when it is loaded or flushed, so the
// per-frame calls are plain copies. Conversions: 8 bits (b - 128) / 128 in,
// trunc(x * 128 + 128.5) clamped to 0..255 out; 16 bits s / 32767 in (the divisor
// is 32767, not 32768), trunc(x * 32767 +- 0.5) (half away from zero) clamped to
// -32768..32767 out; 24 bits v / 2^23 in, x * 2^23 rounded to nearest, ties to
// even, clamped out; 32 bits integer (tag 1) v / 2^31 in, x * 2^31 rounded to
// nearest and clamped to the int32 range out; 32-bit floats as they
// are, both ways. Every 8-, 16- and 24-bit value read is written back as itself.
// A NaN is written as 0 at the integer widths.
class SoundStream : public SampleBuffer {
 public:
  static constexpr int kReaderMode = 0;
  static constexpr int kWriterMode = 0x1002;

  // Reader.
  SoundStream(const std::string& path, uint32_t fileType, int bufferLength);
  // Reader at `rate`: a file of another rate is converted as it is read, its
  // file a ResampledFile (sound/Resampling.h) of 32-bit floats at `rate`. A
  // rate of 0 reads the file at its own.
  SoundStream(const std::string& path, int bufferLength, AtRate rate);
  // Writer; replaces an existing file. The format is checked before the file is touched.
  SoundStream(const std::string& path, uint32_t fileType, int channels, int sampleRate,
              int bitsPerSample, int bufferLength);
  // Writer of an output in `format`, whatever the path's name: `specifiedBits`
  // is the effect's own depth (32 meaning float), which format.depth may
  // override (Pcm32 is 32-bit integers). FLAC holds 16 or 24 bits: a specified 32
  // goes in at 24, and Pcm32 or Float are refused. A specified 8 goes into FLAC,
  // AIFF and CAF at 16.
  SoundStream(const std::string& path, const OutputFormat& format, int channels, int sampleRate,
              int specifiedBits, int bufferLength);
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  void ReadFrame();
  // Mono writers ignore `right`, which may then be null.
  void WriteFrame(const float* left, const float* right);
  // ReadFrame and WriteFrame for `count` frames at once, one array per channel
  // (`right` unused, and may be null, for mono): the same samples, block by block.
  void ReadFrames(float* left, float* right, int count);
  void WriteFrames(const float* left, const float* right, int count);
  // Moves the read position by whole frames from the next frame ReadFrame would return.
  void Skip(int64_t frames);
  // Writer: flushes the last block, patches the sizes, closes. Reader: closes.
  void Close();
  // Writer: the samples written so far that the integer depth clamped.
  int64_t clippedSamples() const { return clipped_; }

  std::unique_ptr<SoundFile> file;

  // Block state. Reader: index of the last sample consumed, the file's samples not
  // yet loaded, and the samples valid in the block (0 once the data is exhausted).
  // Writer: index of the last sample stored, 0, and the block's capacity.
  int lastIndex = -1;
  int64_t remaining = 0;
  int mode = kReaderMode;
  int bufferLength = 0;

 private:
  // A reader's block and positions for `file`, before the first frame.
  void beginReading(int requestedLength);
  void allocateBlock(int requestedLength);
  void readFrameSlow();
  void loadBlock();
  void flushBlock(int sampleCount);
  int64_t nextSample() const;

  int channels_ = 1;
  int capacity_ = 0;     // samples the block holds
  int64_t total_ = 0;    // whole frames of data, in samples
  int64_t loadPos_ = 0;  // data sample where the next block starts; may lie outside the data
  int64_t clipped_ = 0;
  bool writeFailed_ = false;
  bool closed_ = false;
  std::unique_ptr<float[]> block_;
  std::unique_ptr<unsigned char[]> raw_;  // the block as stored on disk
};

inline void SoundStream::ReadFrame() {
  const int next = lastIndex + 1;
  if (next < bufferLength) [[likely]] {
    // Blocks hold whole frames, so a stereo frame never straddles two blocks.
    const float* frame = block_.get() + next;
    samples[0] = frame[0];
    if (channels_ == 2) samples[1] = frame[1];
    lastIndex = next + channels_ - 1;
    return;
  }
  readFrameSlow();
}

inline void SoundStream::WriteFrame(const float* left, const float* right) {
  int next = lastIndex + 1;
  if (next >= bufferLength) [[unlikely]] {
    flushBlock(bufferLength);
    next = 0;
  }
  float* frame = block_.get() + next;
  frame[0] = *left;
  if (channels_ == 2) frame[1] = *right;
  lastIndex = next + channels_ - 1;
}
