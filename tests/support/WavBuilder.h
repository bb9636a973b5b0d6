#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Builds a WAV file byte by byte, broken ones included: every size field can be
// overridden, chunks come in any order, and raw bytes can be spliced anywhere.
// By default the RIFF size is computed and odd chunks get their pad byte.
//
//   WavBuilder().fmt(1, 2, 44100, 16).chunk("LIST", "INFO").data(pcm16({1, -1})).write(path);
class WavBuilder {
 public:
  // "RIFF" by default; "RF64" or "BW64" with ds64() for the 64-bit forms.
  WavBuilder& riffId(const std::string& id);
  WavBuilder& riffSize(uint32_t size);
  WavBuilder& form(const std::string& form);

  // A 16-byte "fmt " chunk; block align and bytes per second follow from the rest
  // unless given.
  WavBuilder& fmt(int tag, int channels, int rate, int bits, std::optional<int> blockAlign = {});
  // An 18-byte "fmt " chunk (cbSize 0), as some writers make for IEEE float.
  WavBuilder& fmt18(int tag, int channels, int rate, int bits);
  // A 40-byte WAVE_FORMAT_EXTENSIBLE chunk whose sub-format GUID carries subTag.
  WavBuilder& fmtExtensible(int subTag, int channels, int rate, int bits);
  // A 28-byte "ds64" chunk (plus 12 bytes for each table entry: a chunk id and its size).
  WavBuilder& ds64(uint64_t riffSize, uint64_t dataSize, uint64_t sampleCount,
                   const std::vector<std::pair<std::string, uint64_t>>& table = {});
  // Any chunk; declaredSize replaces the size field, pad=false leaves out the pad byte.
  WavBuilder& chunk(const std::string& id, const std::string& payload,
                    std::optional<uint32_t> declaredSize = {}, bool pad = true);
  WavBuilder& data(const std::string& payload, std::optional<uint32_t> declaredSize = {});
  // Bytes appended as they are.
  WavBuilder& raw(const std::string& bytes);

  std::string bytes() const;
  void write(const std::string& path) const;

  // Sample payloads, little-endian.
  static std::string u8(const std::vector<int>& values);
  static std::string pcm16(const std::vector<int>& values);
  static std::string pcm24(const std::vector<int32_t>& values);
  static std::string pcm32(const std::vector<int32_t>& values);
  static std::string float32(const std::vector<float>& values);
  static std::string le16(uint32_t value);
  static std::string le32(uint32_t value);
  static std::string le64(uint64_t value);

 private:
  std::string riffId_ = "RIFF";
  std::optional<uint32_t> riffSize_;
  std::string form_ = "WAVE";
  std::string body_;
};

// The whole content of a file ("" if it cannot be read).
std::string fileBytes(const std::string& path);
// Little-endian fields of a byte string.
uint32_t le16At(const std::string& bytes, size_t offset);
uint32_t le32At(const std::string& bytes, size_t offset);
uint64_t le64At(const std::string& bytes, size_t offset);

// Where a WAV file's samples lie: the data chunk's payload offset and its size
// (the ds64 size when the field holds 0xFFFFFFFF), found by walking the chunks.
struct DataChunk {
  size_t offset = 0;
  uint64_t size = 0;
};
DataChunk findDataChunk(const std::string& bytes);

// A WAV file's bytes without the LIST/INFO record KEX writes before the data,
// its RIFF size put back: what the file held before outputs carried a record,
// for comparing outputs whose records differ (another output name) or that an
// engine wrote directly. Other files come back as they are.
std::string withoutRecord(const std::string& bytes);
inline std::string recordlessBytes(const std::string& path) {
  return withoutRecord(fileBytes(path));
}
