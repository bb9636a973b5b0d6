#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/SampleBuffer.h"
#include "sound/SoundFile.h"

// A buffered frame reader or writer on a WAV file, converting stored samples to
// and from floats at unit scale. A reader's current frame is in samples[0]
// (left or mono) and samples[1] (right); frames outside the data read as zeros.
// A writer is finished by Close(), which raises its errors; destroying an
// unfinished writer completes the file as best it can and never throws.
class SoundStream : public SampleBuffer {
 public:
  // Reader.
  SoundStream(const std::string& path, uint32_t fileType, int bufferLength);
  // Writer; replaces an existing file.
  SoundStream(const std::string& path, uint32_t fileType, int channels, int sampleRate,
              int bitsPerSample, int bufferLength);
  ~SoundStream();

  void ReadFrame();
  void WriteFrame(const float* left, const float* right);
  // Moves the read position by whole frames from the next frame ReadFrame would return.
  void Skip(int64_t frames);
  // Writer: flushes the last block, patches the sizes, closes. Reader: closes.
  void Close();

  std::unique_ptr<SoundFile> file;
};
