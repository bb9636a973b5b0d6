#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// "RIFF" as a little-endian four-character code: the only container.
inline constexpr uint32_t kRiffType = 0x46464952;

// An open sound file: its sample format, its sample counts and the raw transfer
// of samples between memory and disk. The container (header layout) is left to
// a subclass. Counts and byte positions are 64-bit: 32-bit fields wrap past 2 GiB.
class SoundFile {
 public:
  static constexpr int kReadMode = 0;
  static constexpr int kCreateMode = 0x1002;  // create, read and write; replaces a file

  // Sample origins for Seek.
  static constexpr int kFromStart = 0;
  static constexpr int kFromCurrent = 1;
  static constexpr int kFromEnd = 2;

  SoundFile();
  virtual ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  virtual void Reset();
  virtual void SetFormat(int channels, int bitsPerSample, int sampleRate);
  virtual void Open(const std::string& path, int mode);
  virtual void Close();
  virtual void ReadHeader() = 0;
  virtual void WriteHeader(int channels, int bitsPerSample, int sampleRate) = 0;
  // Transfers sampleCount samples; returns the bytes moved. A short transfer throws.
  virtual int64_t Write(const void* buffer, int64_t sampleCount);
  virtual int64_t Read(void* buffer, int64_t sampleCount);
  // Moves by a sample offset from an origin; returns the new position in samples.
  virtual int64_t Seek(int64_t sampleOffset, int origin);
  virtual void PackFormat() = 0;
  virtual void UnpackFormat() = 0;

  // Bytes one stored sample occupies at this bit depth (1, 2, 3 or 4).
  static int bytesPerSample(int bitsPerSample);

  std::string name;
  uint32_t fileType = 0;
  int channels = 0;
  int bitsPerSample = 0;
  int sampleRate = 0;
  int64_t totalSamples = 0;
  int formatBytesRead = 0;
  int64_t frameCount = 0;
  int64_t position = 0;
  // 1 integer PCM, 3 IEEE float; an extensible file's sub-format is resolved to one of them.
  int formatTag = 0;
  FILE* handle = nullptr;
  int openMode = kReadMode;
};
