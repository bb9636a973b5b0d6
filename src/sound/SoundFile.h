#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/BaseError.h"
#include "sound/OutputFormat.h"

// "RIFF" as a little-endian four-character code: the WAV family (RF64 and BW64
// included), the only container.
inline constexpr uint32_t kRiffType = 0x46464952;

// The name of an output written to standard output.
inline constexpr char kStandardStreamName[] = "-";

// For fileError: a read that met the end of the file, which sets no errno.
inline constexpr int kEndOfFileError = -1;

// The error of a file that cannot be opened, read, written or closed: `format`
// (one %s, the path) followed by the system's reason for `errorNumber` (an errno
// value, or kEndOfFileError) in brackets; 0 adds nothing.
BaseError fileError(const char* format, const std::string& path, int errorNumber);

// An open sound file: its sample format, its sample counts and the raw transfer
// of samples between memory and disk. The container (header layout) is left to
// a subclass. Counts and byte positions are 64-bit: 32-bit fields wrap past 2 GiB.
//
// Sample positions (Seek) count from the first byte of the sample data,
// `dataOffset`, which the container sets. Every failure throws BaseError with
// `name` in its text, and the system's reason when there is one. The file is
// read and written through a large stdio buffer, so small transfers still reach
// the disk in big pieces.
class SoundFile {
 public:
  static constexpr int kReadMode = 0;
  static constexpr int kCreateMode = 0x1002;  // create, read and write; replaces a file

  // Sample origins for Seek: the start of the data, the current position, the end
  // of the data.
  static constexpr int kFromStart = 0;
  static constexpr int kFromCurrent = 1;
  static constexpr int kFromEnd = 2;

  SoundFile();
  // Closes the file without any container trailer; never throws.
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
  // Write also counts the samples into totalSamples and frameCount.
  virtual int64_t Write(const void* buffer, int64_t sampleCount);
  virtual int64_t Read(void* buffer, int64_t sampleCount);
  // Moves by a sample offset from an origin; returns the new position in samples
  // from the start of the data. A position that cannot be set throws.
  virtual int64_t Seek(int64_t sampleOffset, int origin);
  virtual void PackFormat() = 0;
  virtual void UnpackFormat() = 0;

  // Bytes one stored sample occupies at this bit depth: 1, 2, 3 or 4 for 8, 16,
  // 24 and 32 bits; 1 for anything else (0 before a format is known included).
  static int bytesPerSample(int bitsPerSample);

  std::string name;
  uint32_t fileType = 0;
  int channels = 0;
  int bitsPerSample = 0;
  int sampleRate = 0;
  int64_t totalSamples = 0;
  int formatBytesRead = 0;
  int64_t frameCount = 0;
  int64_t position = 0;  // byte position in the file
  // 1 integer PCM, 3 IEEE float; an extensible file's sub-format is resolved to one of them.
  int formatTag = 0;
  FILE* handle = nullptr;
  int openMode = kReadMode;
  int64_t dataOffset = 0;  // byte position of the first sample
  // Written to standard output that cannot be rewritten in place (a pipe, a
  // file opened for appending or not at its start): sizes are never patched.
  bool streamed = false;
  // Read: the record KEX left in the file's text tags (empty when it has none;
  // see kexRecord).
  // Written: set before WriteHeader, it goes into the header.
  Provenance provenance;

 protected:
  // Raw byte transfers for the container's header; they return what the C
  // library moved (or whether it succeeded), keep `position` current and leave
  // the reason of a failure in `ioError`. They never throw.
  size_t readBytes(void* bytes, size_t count);
  size_t writeBytes(const void* bytes, size_t count);
  bool seekBytes(int64_t bytePosition);
  bool flushBytes();
  // Length of the open file in bytes, -1 if unknown.
  int64_t fileLength() const;
  // Throws `format` with the reason the last failed transfer or seek left.
  [[noreturn]] void fail(const char* format) const;

  // errno of the last failed transfer or seek, or kEndOfFileError.
  int ioError = 0;

 private:
  // kStandardStreamName opened for writing: a stream on a copy of descriptor 1.
  FILE* openStandardOutput();

  std::unique_ptr<char[]> ioBuffer_;  // the stdio buffer; outlives `handle`
};
