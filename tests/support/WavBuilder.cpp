/*
 * Builds RIFF files byte by byte for tests and reads fields back out of them. The header setters
 * only record overrides; each chunk call appends to body_, so chunks appear in call order, and
 * bytes() adds the RIFF id, size and form in front, with the size defaulting to form plus body.
 * Free functions read little-endian fields, find the data chunk and strip a LIST INFO chunk.
 */
#include "WavBuilder.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

WavBuilder& WavBuilder::riffId(const std::string& id) {
  riffId_ = id;
  return *this;
}

WavBuilder& WavBuilder::riffSize(uint32_t size) {
  riffSize_ = size;
  return *this;
}

WavBuilder& WavBuilder::form(const std::string& form) {
  form_ = form;
  return *this;
}

namespace {

// Fields in fmt order: tag, channels, rate, byte rate (blockAlign times rate), blockAlign, bits;
// stereo 16-bit at 8000 Hz gives align 4 and byte rate 32000.
std::string formatRecord(int tag, int channels, int rate, int bits, int blockAlign) {
  return WavBuilder::le16(static_cast<uint32_t>(tag)) +
         WavBuilder::le16(static_cast<uint32_t>(channels)) +
         WavBuilder::le32(static_cast<uint32_t>(rate)) +
         WavBuilder::le32(static_cast<uint32_t>(blockAlign) * static_cast<uint32_t>(rate)) +
         WavBuilder::le16(static_cast<uint32_t>(blockAlign)) +
         WavBuilder::le16(static_cast<uint32_t>(bits));
}

}  // namespace

WavBuilder& WavBuilder::fmt(int tag, int channels, int rate, int bits,
                            std::optional<int> blockAlign) {
  // The default align rounds bits up to whole bytes per channel: 2 channels of 24 bits give 6, and
  // 12 bits take 2 bytes each.
  const int align = blockAlign.value_or(channels * ((bits + 7) / 8));
  return chunk("fmt ", formatRecord(tag, channels, rate, bits, align));
}

WavBuilder& WavBuilder::fmt18(int tag, int channels, int rate, int bits) {
  // The trailing zero is the extension size, which makes an 18-byte record.
  return chunk("fmt ",
               formatRecord(tag, channels, rate, bits, channels * ((bits + 7) / 8)) + le16(0));
}

WavBuilder& WavBuilder::fmtExtensible(int subTag, int channels, int rate, int bits) {
  static const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // The sub-format is subTag as 16 bits followed by the fixed 14 bytes, 16 bytes in all.
  const std::string guid = le16(static_cast<uint32_t>(subTag)) +
                           std::string(reinterpret_cast<const char*>(tail), sizeof tail);
  // Mono gets one mask and every other channel count, even above two, gets the other.
  const uint32_t mask = channels == 1 ? 0x4 : 0x3;
  // The extension size 22 is the 2-byte valid-bits field plus the 4-byte mask plus the 16-byte
  // sub-format.
  return chunk("fmt ", formatRecord(0xFFFE, channels, rate, bits, channels * ((bits + 7) / 8)) +
                           le16(22) + le16(static_cast<uint32_t>(bits)) + le32(mask) + guid);
}

WavBuilder& WavBuilder::ds64(uint64_t riffSize, uint64_t dataSize, uint64_t sampleCount,
                             const std::vector<std::pair<std::string, uint64_t>>& table) {
  // Three 64-bit sizes and a 32-bit table count come first, then each entry's id and its 64-bit
  // size.
  std::string payload = le64(riffSize) + le64(dataSize) + le64(sampleCount) +
                        le32(static_cast<uint32_t>(table.size()));
  for (const auto& [id, size] : table) payload += id + le64(size);
  return chunk("ds64", payload);
}

WavBuilder& WavBuilder::chunk(const std::string& id, const std::string& payload,
                              std::optional<uint32_t> declaredSize, bool pad) {
  if (id.size() != 4) throw std::invalid_argument("chunk ids have four characters");
  // declaredSize may differ from the payload to build malformed chunks; the whole payload is
  // written either way.
  body_ += id + le32(declaredSize.value_or(static_cast<uint32_t>(payload.size()))) + payload;
  // The pad byte after an odd payload is not counted in the chunk size; pad false leaves it out.
  if (pad && payload.size() % 2 != 0) body_ += '\0';
  return *this;
}

WavBuilder& WavBuilder::data(const std::string& payload, std::optional<uint32_t> declaredSize) {
  return chunk("data", payload, declaredSize);
}

WavBuilder& WavBuilder::raw(const std::string& bytes) {
  body_ += bytes;
  return *this;
}

std::string WavBuilder::bytes() const {
  // The default RIFF size counts the form and body but not the id and size fields, e.g. "WAVE"
  // plus a 36-byte body gives 40.
  const auto size = static_cast<uint32_t>(form_.size() + body_.size());
  return riffId_ + le32(riffSize_.value_or(size)) + form_ + body_;
}

void WavBuilder::write(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string content = bytes();
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string WavBuilder::u8(const std::vector<int>& values) {
  std::string out;
  for (int v : values) out += static_cast<char>(static_cast<unsigned char>(v));
  return out;
}

std::string WavBuilder::pcm16(const std::vector<int>& values) {
  std::string out;
  for (int v : values) out += le16(static_cast<uint32_t>(v));
  return out;
}

std::string WavBuilder::pcm24(const std::vector<int32_t>& values) {
  std::string out;
  // Keeping the low three bytes of the little-endian word keeps two's complement, so -1 is stored
  // as FF FF FF.
  for (int32_t v : values) out += le32(static_cast<uint32_t>(v)).substr(0, 3);
  return out;
}

std::string WavBuilder::pcm32(const std::vector<int32_t>& values) {
  std::string out;
  for (int32_t v : values) out += le32(static_cast<uint32_t>(v));
  return out;
}

std::string WavBuilder::float32(const std::vector<float>& values) {
  std::string out;
  for (float v : values) {
    uint32_t bits;
    // memcpy moves the float's bit pattern unchanged into an integer for little-endian output.
    std::memcpy(&bits, &v, sizeof bits);
    out += le32(bits);
  }
  return out;
}

std::string WavBuilder::le16(uint32_t value) {
  // Only the low 16 bits are kept; le32 and le64 join halves low first.
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string WavBuilder::le32(uint32_t value) {
  return le16(value) + le16(value >> 16);
}

std::string WavBuilder::le64(uint64_t value) {
  return le32(static_cast<uint32_t>(value)) + le32(static_cast<uint32_t>(value >> 32));
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le16At(const std::string& bytes, size_t offset) {
  // Every wider reader goes through this bounds check.
  if (offset + 2 > bytes.size()) throw std::out_of_range("le16At past the end");
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + 1])) << 8;
}

uint32_t le32At(const std::string& bytes, size_t offset) {
  return le16At(bytes, offset) | le16At(bytes, offset + 2) << 16;
}

uint64_t le64At(const std::string& bytes, size_t offset) {
  return uint64_t{le32At(bytes, offset)} | uint64_t{le32At(bytes, offset + 4)} << 32;
}

DataChunk findDataChunk(const std::string& bytes) {
  // Chunks start after the 12-byte header; each step skips the 8-byte chunk header, the size and
  // one pad byte when the size is odd, so size 17 moves 26 bytes.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = le32At(bytes, at + 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // Offset 28 is the second 64-bit field of a ds64 payload starting at 20, the data size that
      // ds64() writes.
      const bool inDs64 = size == 0xFFFFFFFF && bytes.compare(12, 4, "ds64") == 0;
      return {at + 8, inDs64 ? le64At(bytes, 28) : size};
    }
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error("no data chunk");
}

std::string withoutRecord(const std::string& bytes) {
  // Input that is too short or is not WAVE is returned unchanged.
  if (bytes.size() < 12 || bytes.compare(8, 4, "WAVE") != 0) return bytes;
  // Only chunks before data are looked at, and only the first LIST INFO chunk found is removed.
  for (size_t at = 12; at + 12 <= bytes.size();) {
    const uint32_t size = le32At(bytes, at + 4);
    if (bytes.compare(at, 4, "data") == 0) break;
    const size_t end = at + 8 + size + (size & 1);
    if (bytes.compare(at, 4, "LIST") == 0 && bytes.compare(at + 8, 4, "INFO") == 0 &&
        end <= bytes.size()) {
      std::string stripped = bytes.substr(0, at) + bytes.substr(end);
      const uint32_t riff = le32At(stripped, 4);
      // The RIFF size drops by the removed length, unless it is 0 or 0xFFFFFFFF, which are kept as
      // they are.
      if (riff != 0 && riff != 0xFFFFFFFF) {
        const uint32_t fixed = riff - static_cast<uint32_t>(end - at);
        for (int i = 0; i < 4; ++i) stripped[4 + i] = static_cast<char>(fixed >> (8 * i));
      }
      return stripped;
    }
    at = end;
  }
  return bytes;
}
