#include "sound/WavFile.h"

#include <algorithm>
#include <cstring>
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

constexpr uint32_t kWave = fourCc("WAVE");
constexpr uint32_t kFmt = fourCc("fmt ");
constexpr uint32_t kData = fourCc("data");

// Bytes of "RIFF" size "WAVE" "fmt " size, record, "data" size: the first sample's offset.
constexpr int64_t kHeaderBytes = 44;
constexpr int64_t kRiffSizeOffset = 4;
constexpr int64_t kDataSizeOffset = 40;
constexpr size_t kRecordBytes = 16;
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

void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

bool supportedBits(int bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32;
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
}

void WavFile::ReadHeader() {
  unsigned char head[12];
  if (!seekBytes(0) || readBytes(head, sizeof head) != sizeof head || le32(head) != kRiffType ||
      le32(head + 8) != kWave) {
    throw BaseError(kNotValidWav, name);
  }
  riffChunk = ChunkInfo{kRiffType, le32(head + 4), kWave, 8};

  // The RIFF size is not trusted (streaming writers leave it 0 or 0xFFFFFFFF):
  // chunks are searched up to the end of the file.
  int64_t end = fileLength();
  if (end < 0) end = std::numeric_limits<int64_t>::max();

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

  const int64_t fmtEnd = subChunk.dataOffset + subChunk.size + (subChunk.size & 1);
  if (!findChunk(kData, fmtEnd, end, subChunk)) throw BaseError(kNoDataChunk, name);
  // A recording cut short claims more than it holds: read what is there.
  const int64_t present = std::max<int64_t>(0, end - subChunk.dataOffset);
  const int64_t dataBytes = std::min<int64_t>(subChunk.size, present);
  totalSamples = dataBytes / bytesPerSample(bitsPerSample);
  if (totalSamples == 0) throw BaseError(kEmptyDataChunk, name);
  frameCount = totalSamples / channels;
  dataOffset = subChunk.dataOffset;
  if (!seekBytes(dataOffset)) throw BaseError(kFailedToRead, name);
  fileType = kRiffType;
}

bool WavFile::findChunk(uint32_t id, int64_t from, int64_t end, ChunkInfo& chunk) {
  int64_t at = from;
  while (at <= end - 8) {
    unsigned char head[8];
    if (!seekBytes(at) || readBytes(head, sizeof head) != sizeof head) return false;
    const uint32_t size = le32(head + 4);
    if (le32(head) == id) {
      chunk = ChunkInfo{id, size, 0, at + 8};
      return true;
    }
    // An odd-sized chunk is followed by a pad byte. 64-bit sums cannot wrap here.
    at += 8 + int64_t{size} + (size & 1);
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

  unsigned char riff[12];
  put32(riff, kRiffType);
  put32(riff + 4, 0);
  put32(riff + 8, kWave);
  if (!seekBytes(0) || writeBytes(riff, sizeof riff) != sizeof riff) {
    throw BaseError(kFailedToCreateRiff, name);
  }
  riffChunk = ChunkInfo{kRiffType, 0, kWave, 8};

  // The format chunk's size is known, so it is written at once.
  unsigned char fmt[8];
  put32(fmt, kFmt);
  put32(fmt + 4, kRecordBytes);
  if (writeBytes(fmt, sizeof fmt) != sizeof fmt) throw BaseError(kFailedToCreateFmt, name);

  unsigned char record[kRecordBytes];
  put16(record, formatRecord.formatTag);
  put16(record + 2, formatRecord.channels);
  put32(record + 4, formatRecord.sampleRate);
  put32(record + 8, formatRecord.averageBytesPerSecond);
  put16(record + 12, formatRecord.blockAlign);
  put16(record + 14, formatRecord.bitsPerSample);
  if (writeBytes(record, sizeof record) != sizeof record) {
    throw BaseError(kFailedToWriteFormat, name);
  }

  unsigned char data[8];
  put32(data, kData);
  put32(data + 4, 0);
  if (writeBytes(data, sizeof data) != sizeof data) throw BaseError(kFailedToCreateData, name);
  subChunk = ChunkInfo{kData, 0, 0, kHeaderBytes};

  dataOffset = kHeaderBytes;
  totalSamples = 0;
  frameCount = 0;
  fileType = kRiffType;
  headerWritten_ = true;
}

int64_t WavFile::Write(const void* buffer, int64_t sampleCount) {
  if (!headerWritten_) throw BaseError(kFailedToWrite, name);
  if (sampleCount <= 0) return 0;
  const int64_t width = bytesPerSample(bitsPerSample);
  const int64_t room = maxDataBytes - totalSamples * width;
  if (sampleCount > room / width) {
    const int64_t frameSamples = std::max(channels, 1);
    const int64_t fitting = room / (width * frameSamples) * frameSamples;
    if (fitting > 0) SoundFile::Write(buffer, fitting);
    throw BaseError(kFailedToWrite, name);
  }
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

void WavFile::finishWrittenFile() {
  if (std::fflush(handle) != 0) throw BaseError(kFailedToWrite, name);
  const int64_t dataBytes = totalSamples * bytesPerSample(bitsPerSample);
  const int64_t pad = dataBytes & 1;
  unsigned char field[4] = {0, 0, 0, 0};
  if (pad != 0 && (!seekBytes(dataOffset + dataBytes) || writeBytes(field, 1) != 1)) {
    throw BaseError(kFailedToAscendData, name);
  }
  put32(field, static_cast<uint32_t>(dataBytes));
  if (!seekBytes(kDataSizeOffset) || writeBytes(field, 4) != 4) {
    throw BaseError(kFailedToAscendData, name);
  }
  subChunk.size = static_cast<uint32_t>(dataBytes);
  const int64_t riffSize = kHeaderBytes - 8 + dataBytes + pad;
  put32(field, static_cast<uint32_t>(riffSize));
  if (!seekBytes(kRiffSizeOffset) || writeBytes(field, 4) != 4 || std::fflush(handle) != 0) {
    throw BaseError(kFailedToAscendWave, name);
  }
  riffChunk.size = static_cast<uint32_t>(riffSize);
}

void WavFile::PackFormat() {
  formatRecord.formatTag = static_cast<uint16_t>(bitsPerSample == 32 ? kFormatFloat : kFormatPcm);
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
