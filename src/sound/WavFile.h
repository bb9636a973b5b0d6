#pragma once

#include <cstdint>
#include <string>

#include "sound/SoundFile.h"

// A RIFF WAVE file: reads the format and finds the samples of an existing file,
// writes the 44-byte header of a new one and patches its sizes on Close.
//
// Reading accepts integer PCM (tag 1) and IEEE float (tag 3) in 8, 16, 24 or 32
// bits, mono or stereo, and the extensible form (0xFFFE) of both, whose sub-format
// replaces the tag. Other chunks may stand anywhere; chunk sizes are hints, checked
// against the file's length, and a data chunk longer than the file is read as far
// as the file goes. Writing produces the plain layout: "fmt " of 16 bytes (tag 3
// for 32 bits, else 1), then "data", no other chunk.
class WavFile : public SoundFile {
 public:
  static constexpr int kFormatPcm = 1;
  static constexpr int kFormatFloat = 3;
  static constexpr int kFormatExtensible = 0xFFFE;

  // The RIFF size field holds 36 + data + pad byte: past this the sizes would wrap.
  static constexpr int64_t kMaxDataBytes = int64_t{0xFFFFFFFF} - 36 - 1;

  // A chunk as found or created: its id, its size as stored, the form type of a
  // RIFF chunk, and the byte position of its payload.
  struct ChunkInfo {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t formType = 0;
    int64_t dataOffset = 0;
  };

  // The 16-byte format record, field by field as on disk.
  struct FormatRecord {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
  };

  WavFile();
  WavFile(const std::string& path, int mode);
  // A file written but not closed is finished as well as possible; never throws.
  ~WavFile() override;

  void Reset() override;
  void Close() override;
  void ReadHeader() override;
  void WriteHeader(int channels, int bitsPerSample, int sampleRate) override;
  // Refuses (with the write error) to let the data pass maxDataBytes; the whole
  // frames that still fit are written first.
  int64_t Write(const void* buffer, int64_t sampleCount) override;
  void PackFormat() override;
  void UnpackFormat() override;

  // Throws the error a writer of this format would be refused with, so that a
  // caller can check before replacing an existing file.
  static void CheckWriteFormat(const std::string& path, int channels, int bitsPerSample,
                               int sampleRate);

  ChunkInfo riffChunk;
  ChunkInfo subChunk;
  FormatRecord formatRecord;
  // Limit on the data a writer produces; tests lower it to reach it quickly.
  int64_t maxDataBytes = kMaxDataBytes;

 private:
  bool findChunk(uint32_t id, int64_t from, int64_t end, ChunkInfo& chunk);
  void checkReadFormat() const;
  void finishWrittenFile();

  bool headerWritten_ = false;
};
