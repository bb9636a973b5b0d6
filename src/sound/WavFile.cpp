#include "sound/WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "base/BaseError.h"
#include "sound/SoundMessages.h"

namespace {

constexpr uint32_t fourCc(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

constexpr uint32_t kRf64 = fourCc("RF64");
constexpr uint32_t kBw64 = fourCc("BW64");
constexpr uint32_t kWave = fourCc("WAVE");
constexpr uint32_t kJunk = fourCc("JUNK");
constexpr uint32_t kDs64 = fourCc("ds64");
constexpr uint32_t kFmt = fourCc("fmt ");
constexpr uint32_t kFact = fourCc("fact");
constexpr uint32_t kData = fourCc("data");
constexpr uint32_t kList = fourCc("LIST");
constexpr uint32_t kInfo = fourCc("INFO");
constexpr uint32_t kSoftwareTag = fourCc("ISFT");
constexpr uint32_t kCommentTag = fourCc("ICMT");

// A LIST chunk longer than this is no record KEX reads (its text is a line or two).
constexpr uint64_t kLargestInfoList = uint64_t{1} << 20;

// A 32-bit size field of RF64 that defers to ds64.
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFF;

// The written JUNK chunk, turned into ds64 in place: RIFF size, data size and
// sample count as 64-bit values, then a table length of 0.
constexpr int64_t kReservedOffset = 12;
constexpr uint32_t kDs64Bytes = 28;
// A ds64 shorter than this lacks the data size; each table entry is an id and a size.
constexpr uint32_t kDs64MinimumBytes = 24;
constexpr uint32_t kDs64EntryBytes = 12;
constexpr size_t kRecordBytes = 16;
// The float record's cbSize.
constexpr size_t kFloatRecordBytes = 18;
// The record plus cbSize, valid bits, channel mask and the 16-byte sub-format GUID.
constexpr size_t kExtensibleRecordBytes = 40;

// Bytes 2..15 of every sub-format GUID of the standard family
// (xxxxxxxx-0000-0010-8000-00AA00389B71); bytes 0..1 are the format tag.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t le64(const unsigned char* p) {
  return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32;
}

void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

void put64(unsigned char* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}

void append32(std::string& bytes, uint32_t v) {
  unsigned char field[4];
  put32(field, v);
  bytes.append(reinterpret_cast<const char*>(field), sizeof field);
}

// A LIST/INFO chunk holding `tags` (id, text), each text cut at any NUL,
// NUL-terminated and padded to an even size; empty texts are left out. Empty
// when no tag has text.
std::string infoList(std::initializer_list<std::pair<uint32_t, const std::string*>> tags) {
  std::string body;
  for (const auto& [id, text] : tags) {
    const std::string stored = text->substr(0, text->find('\0'));
    if (stored.empty()) continue;
    append32(body, id);
    append32(body, static_cast<uint32_t>(stored.size() + 1));
    body += stored;
    body.append(stored.size() % 2 == 0 ? 2 : 1, '\0');  // NUL, and a pad byte
  }
  if (body.empty()) return body;
  std::string chunk;
  append32(chunk, kList);
  append32(chunk, static_cast<uint32_t>(4 + body.size()));
  chunk += "INFO";
  return chunk + body;
}

// A tag's text up to its first NUL.
std::string tagText(const unsigned char* bytes, size_t size) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, std::find(text, text + size, '\0'));
}

bool supportedBits(int bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The threshold a writer switches to RF64 at: the variable's value if it is a
// whole number below the real one.
int64_t thresholdFromEnvironment() {
  const char* text = std::getenv(WavFile::kRf64ThresholdVariable);
  if (text == nullptr || *text < '0' || *text > '9') return WavFile::kRf64ThresholdBytes;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0') return WavFile::kRf64ThresholdBytes;
  return std::min<int64_t>(value, WavFile::kRf64ThresholdBytes);
}

}  // namespace

WavFile::WavFile() {
  WavFile::Reset();
}

WavFile::WavFile(const std::string& path, int mode) {
  WavFile::Reset();
  Open(path, mode);
}

WavFile::~WavFile() {
  if (handle == nullptr || !headerWritten_) return;
  try {
    WavFile::Close();
  } catch (...) {
    // Best effort only: the base destructor releases the handle.
  }
}

void WavFile::Reset() {
  SoundFile::Reset();
  riffChunk = ChunkInfo{};
  subChunk = ChunkInfo{};
  formatRecord = FormatRecord{};
  headerWritten_ = false;
  factOffset_ = 0;
  dataSizeOffset_ = 0;
  largeSizes_.clear();
}

void WavFile::ReadHeader() {
  unsigned char head[12];
  if (!seekBytes(0)) fail(kFailedToRead);
  if (readBytes(head, sizeof head) != sizeof head) {
    // A file too short to be a WAV is not one; a read that fails says so.
    if (ioError != kEndOfFileError) fail(kFailedToRead);
    throw BaseError(kNotValidWav, name);
  }
  const uint32_t riffId = le32(head);
  if ((riffId != kRiffType && riffId != kRf64 && riffId != kBw64) || le32(head + 8) != kWave) {
    throw BaseError(kNotValidWav, name);
  }
  riffChunk = ChunkInfo{riffId, le32(head + 4), kWave, 8};
  largeSizes_.clear();

  // The RIFF size is not trusted (streaming writers leave it 0 or 0xFFFFFFFF):
  // chunks are searched up to the end of the file.
  int64_t end = fileLength();
  if (end < 0) end = std::numeric_limits<int64_t>::max();
  if (riffId != kRiffType) readDs64(end);

  if (!findChunk(kFmt, 12, end, subChunk)) throw BaseError(kNoFormatChunk, name);
  if (subChunk.size < kRecordBytes) throw BaseError(kFormatChunkTooShort, name);
  unsigned char record[kExtensibleRecordBytes];
  if (readBytes(record, kRecordBytes) != kRecordBytes) {
    throw BaseError(kUnreadableFormatChunk, name);
  }
  formatBytesRead = static_cast<int>(kRecordBytes);
  formatRecord.formatTag = le16(record);
  formatRecord.channels = le16(record + 2);
  formatRecord.sampleRate = le32(record + 4);
  formatRecord.averageBytesPerSecond = le32(record + 8);
  formatRecord.blockAlign = le16(record + 12);
  formatRecord.bitsPerSample = le16(record + 14);

  if (formatRecord.formatTag == kFormatExtensible) {
    constexpr size_t extra = kExtensibleRecordBytes - kRecordBytes;
    if (subChunk.size < kExtensibleRecordBytes ||
        readBytes(record + kRecordBytes, extra) != extra) {
      throw BaseError(kUnreadableFormatChunk, name);
    }
    formatBytesRead = static_cast<int>(kExtensibleRecordBytes);
    const unsigned char* guid = record + 24;
    const bool standard = std::memcmp(guid + 2, kSubFormatTail, sizeof kSubFormatTail) == 0;
    // An unknown sub-format leaves tag 0, which is refused below.
    formatRecord.formatTag = standard ? le16(guid) : 0;
  }
  UnpackFormat();
  checkReadFormat();

  // A format chunk reaching past the end of the file leaves no room for data.
  if (subChunk.size > static_cast<uint64_t>(end - subChunk.dataOffset)) {
    throw BaseError(kNoDataChunk, name);
  }
  const int64_t fmtEnd =
      subChunk.dataOffset + static_cast<int64_t>(subChunk.size + (subChunk.size & 1));
  if (!findChunk(kData, fmtEnd, end, subChunk)) throw BaseError(kNoDataChunk, name);
  // A recording cut short claims more than it holds: read what is there.
  const uint64_t present = static_cast<uint64_t>(std::max<int64_t>(0, end - subChunk.dataOffset));
  const auto dataBytes = static_cast<int64_t>(std::min(subChunk.size, present));
  totalSamples = dataBytes / bytesPerSample(bitsPerSample);
  if (totalSamples == 0) throw BaseError(kEmptyDataChunk, name);
  frameCount = totalSamples / channels;
  dataOffset = subChunk.dataOffset;
  readInfo(end);
  provenance = kexRecord(provenance.software, provenance.command);
  if (!seekBytes(dataOffset)) fail(kFailedToRead);
  fileType = kRiffType;
}

void WavFile::readDs64(int64_t end) {
  // Without a readable ds64 the 32-bit sizes stand, and a data size of
  // 0xFFFFFFFF reads to the end of the file.
  ChunkInfo ds64;
  if (!findChunk(kDs64, 12, end, ds64) || ds64.size < kDs64MinimumBytes) return;
  unsigned char sizes[kDs64MinimumBytes];
  if (readBytes(sizes, sizeof sizes) != sizeof sizes) return;
  largeSizes_.emplace_back(kData, le64(sizes + 8));
  unsigned char count[4];
  if (ds64.size < kDs64Bytes || readBytes(count, sizeof count) != sizeof count) return;
  // The table gives the sizes of other chunks past 4 GiB.
  const uint64_t entries =
      std::min<uint64_t>(le32(count), (ds64.size - kDs64Bytes) / kDs64EntryBytes);
  for (uint64_t i = 0; i < entries; ++i) {
    unsigned char entry[kDs64EntryBytes];
    if (readBytes(entry, sizeof entry) != sizeof entry) return;
    largeSizes_.emplace_back(le32(entry), le64(entry + 4));
  }
}

void WavFile::readInfo(int64_t end) {
  // Every LIST is looked at, wherever it stands: KEX writes its record before
  // the data, other programs after it. A damaged record is no record.
  int64_t at = 12;
  while (at <= end - 8) {
    unsigned char head[12];
    if (!seekBytes(at) || readBytes(head, 8) != 8) return;
    const uint32_t id = le32(head);
    uint64_t size = le32(head + 4);
    if (at + 8 == dataOffset) {
      size = subChunk.size;
    } else if (size == kSizeInDs64) {
      return;
    }
    if (size > static_cast<uint64_t>(end - at - 8)) return;
    if (id == kList && size >= 4 && size <= kLargestInfoList) {
      std::vector<unsigned char> list(static_cast<size_t>(size));
      if (readBytes(list.data(), list.size()) != list.size()) return;
      if (le32(list.data()) == kInfo) {
        for (size_t tag = 4; tag + 8 <= list.size();) {
          const uint32_t tagId = le32(list.data() + tag);
          const size_t tagSize = le32(list.data() + tag + 4);
          if (tagSize > list.size() - tag - 8) break;
          const unsigned char* text = list.data() + tag + 8;
          if (tagId == kSoftwareTag) provenance.software = tagText(text, tagSize);
          if (tagId == kCommentTag) provenance.command = tagText(text, tagSize);
          tag += 8 + tagSize + (tagSize & 1);
        }
      }
    }
    at += 8 + static_cast<int64_t>(size) + static_cast<int64_t>(size & 1);
  }
}

bool WavFile::findChunk(uint32_t id, int64_t from, int64_t end, ChunkInfo& chunk) {
  int64_t at = from;
  while (at <= end - 8) {
    unsigned char head[8];
    if (!seekBytes(at) || readBytes(head, sizeof head) != sizeof head) return false;
    const uint32_t chunkId = le32(head);
    uint64_t size = le32(head + 4);
    if (size == kSizeInDs64) {
      for (const auto& [largeId, largeSize] : largeSizes_) {
        if (largeId == chunkId) {
          size = largeSize;
          break;
        }
      }
    }
    if (chunkId == id) {
      chunk = ChunkInfo{id, size, 0, at + 8};
      return true;
    }
    // An odd-sized chunk is followed by a pad byte. A chunk reaching past the
    // end ends the search before any sum can wrap.
    if (size > static_cast<uint64_t>(end - at)) return false;
    at += 8 + static_cast<int64_t>(size) + static_cast<int64_t>(size & 1);
  }
  return false;
}

void WavFile::checkReadFormat() const {
  if (formatTag != kFormatPcm && formatTag != kFormatFloat) {
    throw BaseError(kUnsupportedSampleFormat, name);
  }
  if (channels < 1 || channels > 2) throw BaseError(kUnsupportedChannels, name);
  if (formatRecord.sampleRate == 0 ||
      formatRecord.sampleRate > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
    throw BaseError(kInvalidSampleRate, name);
  }
  if (!supportedBits(bitsPerSample)) throw BaseError(kBitRateNotSupported, name);
  if (formatTag == kFormatFloat && bitsPerSample != 32) {
    throw BaseError(kUnsupportedSampleFormat, name);
  }
}

void WavFile::CheckWriteFormat(const std::string& path, int channels, int bitsPerSample,
                               int sampleRate) {
  if (channels < 1 || channels > 2) throw BaseError(kUnsupportedChannels, path);
  if (sampleRate <= 0) throw BaseError(kInvalidSampleRate, path);
  if (!supportedBits(bitsPerSample)) throw BaseError(kBitRateNotSupported, path);
}

void WavFile::WriteHeader(int newChannels, int newBitsPerSample, int newSampleRate) {
  CheckWriteFormat(name, newChannels, newBitsPerSample, newSampleRate);
  SetFormat(newChannels, newBitsPerSample, newSampleRate);
  PackFormat();
  rf64ThresholdBytes = thresholdFromEnvironment();

  unsigned char riff[12 + 8 + kDs64Bytes];
  std::memset(riff, 0, sizeof riff);
  put32(riff, kRiffType);
  put32(riff + 4, sizeBeforeClose());
  put32(riff + 8, kWave);
  // Room for a ds64, should the file pass the threshold.
  put32(riff + kReservedOffset, kJunk);
  put32(riff + kReservedOffset + 4, kDs64Bytes);
  if ((!streamed && !seekBytes(0)) || writeBytes(riff, sizeof riff) != sizeof riff)
    fail(kFailedToCreateRiff);
  riffChunk = ChunkInfo{kRiffType, 0, kWave, 8};

  // The format chunk's size is known, so it is written at once.
  const bool isFloat = formatRecord.formatTag == kFormatFloat;
  const size_t recordBytes = isFloat ? kFloatRecordBytes : kRecordBytes;
  unsigned char fmt[8];
  put32(fmt, kFmt);
  put32(fmt + 4, static_cast<uint32_t>(recordBytes));
  if (writeBytes(fmt, sizeof fmt) != sizeof fmt) fail(kFailedToCreateFmt);

  unsigned char record[kFloatRecordBytes];
  put16(record, formatRecord.formatTag);
  put16(record + 2, formatRecord.channels);
  put32(record + 4, formatRecord.sampleRate);
  put32(record + 8, formatRecord.averageBytesPerSecond);
  put16(record + 12, formatRecord.blockAlign);
  put16(record + 14, formatRecord.bitsPerSample);
  put16(record + 16, 0);  // cbSize
  // Readers expect a float file's frame count in "fact"; it is patched on Close.
  unsigned char fact[12];
  put32(fact, kFact);
  put32(fact + 4, 4);
  put32(fact + 8, sizeBeforeClose());
  if (writeBytes(record, recordBytes) != recordBytes ||
      (isFloat && writeBytes(fact, sizeof fact) != sizeof fact)) {
    fail(kFailedToWriteFormat);
  }
  factOffset_ = isFloat ? position - 4 : 0;

  // The record goes before the data: a stream cannot come back to add it.
  const std::string list =
      infoList({{kSoftwareTag, &provenance.software}, {kCommentTag, &provenance.command}});
  if (!list.empty() && writeBytes(list.data(), list.size()) != list.size()) {
    fail(kFailedToWriteFormat);
  }

  unsigned char data[8];
  put32(data, kData);
  put32(data + 4, sizeBeforeClose());
  if (writeBytes(data, sizeof data) != sizeof data) fail(kFailedToCreateData);
  dataSizeOffset_ = position - 4;
  subChunk = ChunkInfo{kData, 0, 0, position};

  dataOffset = position;
  totalSamples = 0;
  frameCount = 0;
  fileType = kRiffType;
  headerWritten_ = true;
}

int64_t WavFile::Write(const void* buffer, int64_t sampleCount) {
  if (!headerWritten_) throw BaseError(kFailedToWrite, name);
  // Past 4 GiB the file becomes RF64, whose 64-bit sizes bound nothing a disk holds.
  return SoundFile::Write(buffer, sampleCount);
}

void WavFile::Close() {
  if (handle == nullptr) return;
  if (openMode == kCreateMode && headerWritten_) {
    headerWritten_ = false;
    try {
      finishWrittenFile();
    } catch (...) {
      try {
        SoundFile::Close();
      } catch (...) {
        // The first failure is the one reported.
      }
      throw;
    }
  }
  SoundFile::Close();
}

void WavFile::patch(int64_t at, const void* bytes, size_t count, const char* format) {
  if (!seekBytes(at) || writeBytes(bytes, count) != count) fail(format);
}

uint32_t WavFile::sizeBeforeClose() const {
  // A stream's sizes stay as first written: "unknown", read to the end.
  return streamed ? kSizeInDs64 : 0;
}

void WavFile::finishStream() {
  // No pad byte after odd-sized data: with its size unknown, a reader would
  // take it for one more sample.
  if (!flushBytes()) fail(kFailedToAscendWave);
  subChunk.size = static_cast<uint64_t>(totalSamples * bytesPerSample(bitsPerSample));
}

void WavFile::finishWrittenFile() {
  if (streamed) return finishStream();
  if (!flushBytes()) fail(kFailedToWrite);
  const int64_t dataBytes = totalSamples * bytesPerSample(bitsPerSample);
  const int64_t pad = dataBytes & 1;
  const unsigned char zero = 0;
  if (pad != 0) patch(dataOffset + dataBytes, &zero, 1, kFailedToAscendData);
  const int64_t riffSize = dataOffset + dataBytes + pad - 8;
  const bool rf64 = riffSize + 8 > rf64ThresholdBytes;
  const uint32_t frames = rf64 ? kSizeInDs64 : static_cast<uint32_t>(totalSamples / channels);

  unsigned char field[4];
  if (factOffset_ != 0) {
    put32(field, frames);
    patch(factOffset_, field, sizeof field, kFailedToAscendData);
  }
  put32(field, rf64 ? kSizeInDs64 : static_cast<uint32_t>(dataBytes));
  patch(dataSizeOffset_, field, sizeof field, kFailedToAscendData);
  if (rf64) {
    unsigned char ds64[8 + kDs64Bytes];
    put32(ds64, kDs64);
    put32(ds64 + 4, kDs64Bytes);
    put64(ds64 + 8, static_cast<uint64_t>(riffSize));
    put64(ds64 + 16, static_cast<uint64_t>(dataBytes));
    put64(ds64 + 24, static_cast<uint64_t>(totalSamples / channels));
    put32(ds64 + 32, 0);  // no table
    patch(kReservedOffset, ds64, sizeof ds64, kFailedToAscendWave);
  }
  unsigned char riff[8];
  put32(riff, rf64 ? kRf64 : kRiffType);
  put32(riff + 4, rf64 ? kSizeInDs64 : static_cast<uint32_t>(riffSize));
  patch(0, riff, sizeof riff, kFailedToAscendWave);
  if (!flushBytes()) fail(kFailedToAscendWave);
  subChunk.size = static_cast<uint64_t>(dataBytes);
  riffChunk = ChunkInfo{rf64 ? kRf64 : kRiffType, static_cast<uint64_t>(riffSize), kWave, 8};
}

void WavFile::PackFormat() {
  // 32 bits are float unless integers were asked for (formatTag set to
  // kFormatPcm before WriteHeader).
  const bool float32 = bitsPerSample == 32 && formatTag != kFormatPcm;
  formatRecord.formatTag = static_cast<uint16_t>(float32 ? kFormatFloat : kFormatPcm);
  formatRecord.channels = static_cast<uint16_t>(channels);
  formatRecord.sampleRate = static_cast<uint32_t>(sampleRate);
  formatRecord.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  formatRecord.averageBytesPerSecond =
      static_cast<uint32_t>(uint64_t{formatRecord.blockAlign} * formatRecord.sampleRate);
  formatRecord.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
  formatTag = formatRecord.formatTag;
}

void WavFile::UnpackFormat() {
  channels = formatRecord.channels;
  bitsPerSample = formatRecord.bitsPerSample;
  // Rates past the int range are refused by the caller; keep the field non-negative.
  sampleRate = static_cast<int>(
      std::min<uint32_t>(formatRecord.sampleRate, std::numeric_limits<int>::max()));
  formatTag = formatRecord.formatTag;
}
