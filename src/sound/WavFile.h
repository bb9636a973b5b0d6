#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sound/SoundFile.h"

// A WAVE file, RIFF or its 64-bit form RF64 (BW64 read alike): reads the format
// and finds the samples of an existing file, writes the header of a new one and
// patches its sizes on Close.
//
// Reading accepts integer PCM (tag 1) and IEEE float (tag 3) in 8, 16, 24 or 32
// bits, mono or stereo, and the extensible form (0xFFFE) of both, whose sub-format
// replaces the tag. Other chunks may stand anywhere; chunk sizes are hints, checked
// against the file's length, and a data chunk longer than the file is read as far
// as the file goes. In RF64 and BW64 a 32-bit size of 0xFFFFFFFF stands for the
// 64-bit one in "ds64".
//
// Writing produces "JUNK" (28 bytes kept for a "ds64"), "fmt " of 16 bytes for
// integer PCM (tag 1) or 18 for 32-bit float (tag 3, cbSize 0) followed by "fact",
// then a "LIST" of "INFO" tags (ISFT, ICMT) when `provenance` is set, then
// "data". 32 bits are float unless formatTag is set to kFormatPcm before
// WriteHeader. A file that ends up longer than rf64ThresholdBytes becomes RF64 on
// Close: "RF64" for "RIFF", the JUNK turned into "ds64" with the real sizes, and
// 0xFFFFFFFF in the 32-bit size fields.
class WavFile : public SoundFile {
 public:
  static constexpr int kFormatPcm = 1;
  static constexpr int kFormatFloat = 3;
  static constexpr int kFormatExtensible = 0xFFFE;

  // 4 GiB: a file up to this long keeps its sizes in the 32-bit RIFF fields.
  static constexpr int64_t kRf64ThresholdBytes = int64_t{1} << 32;
  // Lowers the threshold (in bytes) for every writer, so that tests reach RF64
  // with small files. Read once by each writer, when it writes its header.
  static constexpr const char* kRf64ThresholdVariable = "KEX_RF64_THRESHOLD_BYTES";

  // A chunk as found or created: its id, its size (64-bit where ds64 gives it),
  // the form type of a RIFF chunk, and the byte position of its payload.
  struct ChunkInfo {
    uint32_t id = 0;
    uint64_t size = 0;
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
  int64_t Write(const void* buffer, int64_t sampleCount) override;
  void PackFormat() override;
  void UnpackFormat() override;

  // Throws the error a writer of this format would be refused with, so that a
  // caller can check before replacing an existing file.
  static void CheckWriteFormat(const std::string& path, int channels, int bitsPerSample,
                               int sampleRate);

  // The RIFF chunk's id is "RIFF", "RF64" or "BW64" as read, or as written once closed.
  ChunkInfo riffChunk;
  ChunkInfo subChunk;
  FormatRecord formatRecord;
  // A written file longer than this becomes RF64: kRf64ThresholdBytes, or the
  // lower value of kRf64ThresholdVariable.
  int64_t rf64ThresholdBytes = kRf64ThresholdBytes;

 private:
  bool findChunk(uint32_t id, int64_t from, int64_t end, ChunkInfo& chunk);
  void readDs64(int64_t end);
  // The LIST/INFO record's ISFT and ICMT into `provenance`; after the data is found.
  void readInfo(int64_t end);
  void checkReadFormat() const;
  void finishWrittenFile();
  // Standard output that cannot seek back (streamed): the sizes are written as
  // 0xFFFFFFFF at once, and closing only flushes.
  uint32_t sizeBeforeClose() const;
  void finishStream();
  void patch(int64_t at, const void* bytes, size_t count, const char* format);

  bool headerWritten_ = false;
  // Where the writer patches the sizes: the "fact" payload (0 without one) and
  // the data chunk's size field.
  int64_t factOffset_ = 0;
  int64_t dataSizeOffset_ = 0;
  // 64-bit chunk sizes of an RF64 or BW64 file, from its ds64.
  std::vector<std::pair<uint32_t, uint64_t>> largeSizes_;
};
