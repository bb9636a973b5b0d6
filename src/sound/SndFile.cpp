/*
 * Reads and writes sound files through libsndfile while handing samples over in the WAV stored
 * layout, and chooses between this reader and the WAV reader by a file's first bytes.
 * openSoundFile sniffs the header, tries OpenIfKnown on anything not WAV-like, and falls back to
 * WavFile. Each Read or Write goes through libsndfile's short, int or float calls a chunk at a
 * time, and helpers convert to and from the stored bytes chosen by bitsPerSample and formatTag. A
 * writer is opened in kCreateMode and given WriteHeader before any Write. samplePosition_ and
 * decoderFrame_ track a reader's place, and lossy codings reach a seek target by decoding forward.
 */
#include "sound/SndFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/BaseError.h"
#include "sound/SoundMessages.h"
#include "sound/WavFile.h"

namespace {

// Samples converted per libsndfile call: a multiple of both channel counts.
constexpr int64_t kChunkSamples = 16384;

// Resolved at compile time, so each conversion below either copies the bytes directly (the stored
// layout is little-endian) or assembles them byte by byte.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The error `format` names `path` with: the system's reason when there is
// one, else libsndfile's (null: none).
BaseError sndError(const char* format, const std::string& path, int errorNumber,
                   const char* sndReason) {
  // A system error number wins, and so does a missing or empty libsndfile text; fileError then
  // adds the system's reason, or nothing when the number is 0.
  if (errorNumber != 0 || sndReason == nullptr || *sndReason == '\0') {
    return fileError(format, path, errorNumber);
  }
  // Only with no errno and a real libsndfile reason does that reason go in parentheses after the
  // formatted message.
  return BaseError(BaseError::formatMessage(format, path) + formatText(" (%s)", sndReason));
}

// True when the first bytes are the WAV family's, or cannot be read: the WAV
// reader then answers as it always has. Only a regular file is looked into: a
// FIFO would lose the bytes read.
bool looksLikeWav(const std::string& path) {
  struct stat info;
  // When stat fails or the path is not a regular file, true sends the path to the WAV reader,
  // which then reports the problem in its own words.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return true;
  char head[4];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  // A file shorter than four bytes goes to the WAV reader as well.
  if (got != sizeof head) return true;
  return std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
         std::memcmp(head, "BW64", 4) == 0;
}

// Stored depth and WAV format tag of a libsndfile sub-format: integer codings
// as the depth they decode to, the rest (float, double, lossy) as 32-bit float.
void storedLayout(int subFormat, int& bits, int& tag) {
  // PCM is the default; only the default case below switches the tag to float.
  tag = WavFile::kFormatPcm;
  switch (subFormat) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8:
      bits = 8;
      return;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
      bits = 16;
      return;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
      bits = 24;
      return;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
      bits = 32;
      return;
    // Float, double and every coding not listed, such as Vorbis, Opus or MP3, are read as 32-bit
    // float.
    default:
      bits = 32;
      tag = WavFile::kFormatFloat;
      return;
  }
}

// Container::Wav and any value not matched fall out of the switch and get SF_FORMAT_WAV.
int majorFormat(Container container) {
  switch (container) {
    case Container::Flac:
      return SF_FORMAT_FLAC;
    case Container::Aiff:
      return SF_FORMAT_AIFF;
    case Container::Caf:
      return SF_FORMAT_CAF;
    case Container::W64:
      return SF_FORMAT_W64;
    case Container::Wav:
      break;
  }
  return SF_FORMAT_WAV;
}

// Any depth other than 8, 16 or 24 takes the 32-bit branch, which picks float or integer from
// float32.
int subFormat(Container container, int bits, bool float32) {
  switch (bits) {
    case 8:
      // W64 keeps WAV's unsigned bytes; the others store signed ones.
      return container == Container::W64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case 16:
      return SF_FORMAT_PCM_16;
    case 24:
      return SF_FORMAT_PCM_24;
    default:
      return float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_32;
  }
}

// WAV layout to libsndfile's types and back, a chunk at a time. libsndfile's
// shorts and ints are left-justified: 8-bit values move in the top byte of a
// short, 24-bit ones in the top three bytes of an int.

void fromStored8(const unsigned char* in, int16_t* out, int64_t n) {
  // Each unsigned byte is centred and moved into the top byte: 0 gives -32768, 128 gives 0, and
  // 255 gives 32512.
  for (int64_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>((in[i] - 128) * 256);
}

void toStored8(const int16_t* in, unsigned char* out, int64_t n) {
  // This is the inverse of fromStored8: the arithmetic shift keeps the top byte and the low byte
  // is dropped, so -32768 gives 0 and 32512 gives 255.
  for (int64_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((in[i] >> 8) + 128);
}

void fromStored16(const unsigned char* in, int16_t* out, int64_t n) {
  if constexpr (kLittleEndian) {
    std::memcpy(out, in, static_cast<size_t>(n) * 2);
  } else {
    for (int64_t i = 0; i < n; ++i) {
      // On a big-endian host the low byte comes first, then the high byte is shifted into place.
      out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8));
    }
  }
}

void toStored16(const int16_t* in, unsigned char* out, int64_t n) {
  if constexpr (kLittleEndian) {
    std::memcpy(out, in, static_cast<size_t>(n) * 2);
  } else {
    for (int64_t i = 0; i < n; ++i) {
      const auto u = static_cast<uint16_t>(in[i]);
      out[2 * i] = static_cast<unsigned char>(u);
      out[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
  }
}

// Three little-endian bytes fill the top 24 bits and the low byte stays zero, so bytes 01 02 03
// give 0x03020100.
void fromStored24(const unsigned char* in, int32_t* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const unsigned char* p = in + 3 * i;
    out[i] =
        static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 24);
  }
}

// This is the inverse of fromStored24; the low byte that libsndfile may have filled is not stored.
void toStored24(const int32_t* in, unsigned char* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const auto u = static_cast<uint32_t>(in[i]);
    unsigned char* p = out + 3 * i;
    p[0] = static_cast<unsigned char>(u >> 8);
    p[1] = static_cast<unsigned char>(u >> 16);
    p[2] = static_cast<unsigned char>(u >> 24);
  }
}

// 32-bit words, integer or float, as they are.
template <typename T>
void fromStored32(const unsigned char* in, T* out, int64_t n) {
  // Both the memcpy and the bit_cast need a 4-byte type, so a float keeps its exact bit pattern.
  static_assert(sizeof(T) == 4);
  if constexpr (kLittleEndian) {
    std::memcpy(out, in, static_cast<size_t>(n) * 4);
  } else {
    for (int64_t i = 0; i < n; ++i) {
      const unsigned char* p = in + 4 * i;
      out[i] =
          std::bit_cast<T>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
  }
}

template <typename T>
void toStored32(const T* in, unsigned char* out, int64_t n) {
  static_assert(sizeof(T) == 4);
  if constexpr (kLittleEndian) {
    std::memcpy(out, in, static_cast<size_t>(n) * 4);
  } else {
    for (int64_t i = 0; i < n; ++i) {
      const auto u = std::bit_cast<uint32_t>(in[i]);
      for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(u >> (8 * b));
    }
  }
}

}  // namespace

// When libsndfile does not know the content, OpenIfKnown returns false and the WAV reader takes
// the file, so its error message is the one the caller sees. Either ReadHeader can still throw,
// for example on a channel count other than 1 or 2.
std::unique_ptr<SoundFile> openSoundFile(const std::string& path) {
  if (!looksLikeWav(path)) {
    auto sound = std::make_unique<SndFile>();
    if (sound->OpenIfKnown(path)) {
      sound->ReadHeader();
      return sound;
    }
  }
  auto wav = std::make_unique<WavFile>(path, SoundFile::kReadMode);
  wav->ReadHeader();
  return wav;
}

SndFile::SndFile() = default;

SndFile::SndFile(Container container) : container_(container) {}

// closeHandle does not throw, so a reader or writer abandoned by an exception still releases its
// handle and descriptor.
SndFile::~SndFile() {
  closeHandle();
}

// This closes the SNDFILE, or a writer's descriptor that WriteHeader never handed over. Both are
// reset, so a second call does nothing.
void SndFile::closeHandle() noexcept {
  if (sound_ != nullptr) sf_close(sound_);
  sound_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Opening the descriptor here lets a failed open throw with errno, while a libsndfile refusal only
// returns false. Reset first clears the previous file's format fields.
bool SndFile::OpenIfKnown(const std::string& path) {
  closeHandle();
  Reset();
  name = path;
  openMode = kReadMode;
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fileError(kFailedToOpen, name, errno);
  SF_INFO info{};
  sound_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd when it fails
  if (sound_ == nullptr) return false;
  sndFormat = info.format;
  channels = info.channels;
  sampleRate = info.samplerate;
  // For a stream with no recorded length, libsndfile gives SF_COUNT_MAX here; ReadHeader counts
  // the frames instead.
  frameCount = info.frames;
  const char* software = sf_get_string(sound_, SF_STR_SOFTWARE);
  const char* comment = sf_get_string(sound_, SF_STR_COMMENT);
  // A missing software or comment string becomes empty before kexRecord builds the provenance from
  // them.
  provenance = kexRecord(software != nullptr ? software : "", comment != nullptr ? comment : "");
  return true;
}

// In read mode a refusal from OpenIfKnown becomes kFileTypeNotSupported. In create mode only the
// descriptor is opened; libsndfile gets it in WriteHeader, once the format is known.
void SndFile::Open(const std::string& path, int mode) {
  if (mode != kCreateMode) {
    if (!OpenIfKnown(path)) throw BaseError(kFileTypeNotSupported, path);
    return;
  }
  closeHandle();
  name = path;
  openMode = kCreateMode;
  errno = 0;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw fileError(kFailedToOpen, name, errno);
}

// Positions in this class count samples from the first frame rather than bytes, so dataOffset is
// 0. fileType keeps the major container type.
void SndFile::ReadHeader() {
  if (sound_ == nullptr || openMode != kReadMode) throw BaseError(kFailedToRead, name);
  if (channels < 1 || channels > 2) throw BaseError(kUnsupportedChannels, name);
  if (sampleRate <= 0) throw BaseError(kInvalidSampleRate, name);
  UnpackFormat();
  // A stream written without its length (a FLAC from a pipe) is counted.
  if (frameCount == SF_COUNT_MAX) frameCount = countFrames();
  if (frameCount <= 0) throw BaseError(kNoSamples, name);
  // This counts samples over all channels: 1000 stereo frames give 2000.
  totalSamples = frameCount * channels;
  samplePosition_ = 0;
  decoderFrame_ = 0;
  dataOffset = 0;
  fileType = static_cast<uint32_t>(sndFormat & SF_FORMAT_TYPEMASK);
}

// The whole stream is decoded into floats_ and thrown away, then the reader seeks back to the
// start. A read error throws. With zero frames there is no seek, and ReadHeader then refuses the
// file as having no samples.
int64_t SndFile::countFrames() {
  floats_.resize(static_cast<size_t>(kChunkSamples));
  // A chunk is 16384 samples, which is 16384 mono frames or 8192 stereo frames, so floats_ holds
  // exactly one chunk.
  const sf_count_t chunkFrames = kChunkSamples / channels;
  int64_t frames = 0;
  for (sf_count_t got; (got = sf_readf_float(sound_, floats_.data(), chunkFrames)) > 0;) {
    frames += got;
  }
  if (sf_error(sound_) != SF_ERR_NO_ERROR) failWith(kFailedToRead, 0);
  if (frames > 0 && sf_seek(sound_, 0, SEEK_SET) != 0) failWith(kFailedToLocate, errno);
  return frames;
}

bool SndFile::decodesForward() const {
  switch (sndFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

// The decoder reaches a frame by reading forward and discarding. A target behind it reopens the
// file, and the old handle is closed only after the fresh one opens, so a failed reopen leaves
// sound_ usable. A reopen failure reports libsndfile's general error text.
void SndFile::decodeTo(int64_t frame) {
  if (frame < decoderFrame_) {
    // Back to the start in a decoder of fresh state: mpg123 seeking to 0 keeps
    // some of its filters' history.
    errno = 0;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fileError(kFailedToLocate, name, errno);
    SF_INFO info{};
    SNDFILE* fresh = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (fresh == nullptr) throw sndError(kFailedToLocate, name, 0, sf_strerror(nullptr));
    sf_close(sound_);
    sound_ = fresh;
    decoderFrame_ = 0;
  }
  floats_.resize(static_cast<size_t>(kChunkSamples));
  const int64_t chunkFrames = kChunkSamples / channels;
  // Each read asks for at most the frames still missing, so the decoder stops exactly on the
  // frame.
  while (decoderFrame_ < frame) {
    const sf_count_t got =
        sf_readf_float(sound_, floats_.data(), std::min(chunkFrames, frame - decoderFrame_));
    if (got <= 0) {
      if (sf_error(sound_) != SF_ERR_NO_ERROR) failWith(kFailedToLocate, errno);
      decoderFrame_ = frame;  // cut short: silence up to the claimed end
      break;
    }
    decoderFrame_ += got;
  }
}

void SndFile::UnpackFormat() {
  storedLayout(sndFormat & SF_FORMAT_SUBMASK, bitsPerSample, formatTag);
}

// A 32-bit depth becomes float unless formatTag is already kFormatPcm; every other depth is stored
// as PCM. For example, W64 at 8 bits gives W64 with PCM_U8, and WAV at 8 bits gives WAV with
// PCM_S8.
void SndFile::PackFormat() {
  const bool float32 = bitsPerSample == 32 && formatTag != WavFile::kFormatPcm;
  formatTag = float32 ? WavFile::kFormatFloat : WavFile::kFormatPcm;
  sndFormat = majorFormat(container_) | subFormat(container_, bitsPerSample, float32);
}

// This is static so a run can refuse a format before it creates any file. FLAC is limited to 16 or
// 24 bits here.
void SndFile::CheckWriteFormat(const std::string& path, Container container, int channels,
                               int bitsPerSample, int sampleRate) {
  if (channels < 1 || channels > 2) throw BaseError(kUnsupportedChannels, path);
  if (sampleRate <= 0) throw BaseError(kInvalidSampleRate, path);
  if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) {
    throw BaseError(kBitRateNotSupported, path);
  }
  if (container == Container::Flac && bitsPerSample != 16 && bitsPerSample != 24) {
    throw BaseError(kFlacDepthNotSupported, path);
  }
}

// WriteHeader needs the descriptor from a create-mode Open and no SNDFILE yet, so it works once
// per Open. errno is saved right after sf_open_fd, before sf_strerror can change it.
void SndFile::WriteHeader(int newChannels, int newBitsPerSample, int newSampleRate) {
  CheckWriteFormat(name, container_, newChannels, newBitsPerSample, newSampleRate);
  if (fd_ < 0 || sound_ != nullptr) throw BaseError(kFailedToWrite, name);
  SetFormat(newChannels, newBitsPerSample, newSampleRate);
  PackFormat();
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = sampleRate;
  info.format = sndFormat;
  errno = 0;
  sound_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_TRUE);
  const int reason = errno;
  if (sound_ == nullptr) {
    fd_ = -1;  // libsndfile closed it
    throw sndError(kFailedToOpen, name, reason, sf_strerror(nullptr));
  }
  // libsndfile owns the descriptor from now on and sf_close closes it.
  fd_ = -1;
  // Float files as plain as the WAV writer's: no PEAK chunk to keep current.
  sf_command(sound_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Before any sample: FLAC takes its tags only then. A container without
  // text tags refuses them, and the file is written without.
  if (!provenance.software.empty())
    sf_set_string(sound_, SF_STR_SOFTWARE, provenance.software.c_str());
  if (!provenance.command.empty())
    sf_set_string(sound_, SF_STR_COMMENT, provenance.command.c_str());
  totalSamples = 0;
  frameCount = 0;
  samplePosition_ = 0;
}

// sampleCount counts samples in the stored layout, bytesPerSample(bitsPerSample) bytes each, and
// they are converted up to kChunkSamples at a time. The counters take what libsndfile accepted
// even from a failing chunk, before failWith throws. The return value is in bytes: 1000 samples at
// 24 bits return 3000.
int64_t SndFile::Write(const void* buffer, int64_t sampleCount) {
  if (sampleCount <= 0) return 0;
  if (sound_ == nullptr || openMode != kCreateMode) throw BaseError(kFailedToWrite, name);
  const auto* in = static_cast<const unsigned char*>(buffer);
  const int width = bytesPerSample(bitsPerSample);
  for (int64_t done = 0; done < sampleCount;) {
    const int64_t n = std::min(sampleCount - done, kChunkSamples);
    const unsigned char* from = in + done * width;
    sf_count_t written = 0;
    errno = 0;
    switch (bitsPerSample) {
      case 8:
        shorts_.resize(static_cast<size_t>(kChunkSamples));
        fromStored8(from, shorts_.data(), n);
        written = sf_write_short(sound_, shorts_.data(), n);
        break;
      case 16:
        shorts_.resize(static_cast<size_t>(kChunkSamples));
        fromStored16(from, shorts_.data(), n);
        written = sf_write_short(sound_, shorts_.data(), n);
        break;
      case 24:
        ints_.resize(static_cast<size_t>(kChunkSamples));
        fromStored24(from, ints_.data(), n);
        written = sf_write_int(sound_, ints_.data(), n);
        break;
      default:
        if (formatTag == WavFile::kFormatPcm) {
          ints_.resize(static_cast<size_t>(kChunkSamples));
          fromStored32(from, ints_.data(), n);
          written = sf_write_int(sound_, ints_.data(), n);
        } else {
          floats_.resize(static_cast<size_t>(kChunkSamples));
          fromStored32(from, floats_.data(), n);
          written = sf_write_float(sound_, floats_.data(), n);
        }
        break;
    }
    const int reason = errno;
    // A negative result from libsndfile counts as nothing written.
    totalSamples += std::max<sf_count_t>(written, 0);
    frameCount = totalSamples / channels;
    if (written != n) failWith(kFailedToWrite, reason);
    done += n;
  }
  return sampleCount * width;
}

// A request larger than what remains is refused before any read with the end-of-file reason. With
// totalSamples 2000 and the position at 1500, asking for 600 throws.
int64_t SndFile::Read(void* buffer, int64_t sampleCount) {
  if (sampleCount <= 0) return 0;
  if (sound_ == nullptr || openMode != kReadMode) throw BaseError(kFailedToRead, name);
  // Past the data (a Seek to its end included) there is nothing to read.
  if (sampleCount > totalSamples - samplePosition_) {
    throw fileError(kFailedToRead, name, kEndOfFileError);
  }
  auto* out = static_cast<unsigned char*>(buffer);
  const int width = bytesPerSample(bitsPerSample);
  for (int64_t done = 0; done < sampleCount;) {
    const int64_t n = std::min(sampleCount - done, kChunkSamples);
    unsigned char* to = out + done * width;
    sf_count_t got = 0;
    errno = 0;
    switch (bitsPerSample) {
      case 8:
        shorts_.resize(static_cast<size_t>(kChunkSamples));
        got = sf_read_short(sound_, shorts_.data(), n);
        toStored8(shorts_.data(), to, std::max<sf_count_t>(got, 0));
        break;
      case 16:
        shorts_.resize(static_cast<size_t>(kChunkSamples));
        got = sf_read_short(sound_, shorts_.data(), n);
        toStored16(shorts_.data(), to, std::max<sf_count_t>(got, 0));
        break;
      case 24:
        ints_.resize(static_cast<size_t>(kChunkSamples));
        got = sf_read_int(sound_, ints_.data(), n);
        toStored24(ints_.data(), to, std::max<sf_count_t>(got, 0));
        break;
      default:
        if (formatTag == WavFile::kFormatPcm) {
          ints_.resize(static_cast<size_t>(kChunkSamples));
          got = sf_read_int(sound_, ints_.data(), n);
          toStored32(ints_.data(), to, std::max<sf_count_t>(got, 0));
        } else {
          floats_.resize(static_cast<size_t>(kChunkSamples));
          got = sf_read_float(sound_, floats_.data(), n);
          toStored32(floats_.data(), to, std::max<sf_count_t>(got, 0));
        }
        break;
    }
    const int reason = errno;
    samplePosition_ += std::max<sf_count_t>(got, 0);
    // decoderFrame_ follows each read, so decodeTo knows whether a seek target lies ahead or
    // behind.
    decoderFrame_ = samplePosition_ / channels;
    // A short chunk throws when libsndfile reports an error, and throws end-of-file for non-lossy
    // data. A lossy stream is padded with zeros up to the end of the whole request and the loop
    // ends. Stereo, asking 20000: the first chunk gives 16384, the second wants 3616 and gets
    // 1000, so 2616 zeros follow and the position advances by 3616.
    if (got != n) {
      if (sf_error(sound_) != SF_ERR_NO_ERROR) failWith(kFailedToRead, reason);
      // A lossy stream's length is its header's word (an MP3's Xing frame
      // count): one cut short ends in silence, as long as it claims to be.
      if (!decodesForward()) throw fileError(kFailedToRead, name, kEndOfFileError);
      const int64_t present = std::max<sf_count_t>(got, 0);
      const int64_t missing = sampleCount - done - present;
      std::memset(to + present * width, 0, static_cast<size_t>(missing * width));
      samplePosition_ += missing;
      decoderFrame_ = samplePosition_ / channels;
      break;
    }
    done += n;
  }
  return sampleCount * width;
}

// The range check keeps the target within 0 to totalSamples. The position is rounded down to a
// frame start: stereo offset 5 gives frame 2 and position 4, which is the value returned.
int64_t SndFile::Seek(int64_t sampleOffset, int origin) {
  if (sound_ == nullptr || openMode != kReadMode || channels <= 0) {
    throw BaseError(kFailedToLocate, name);
  }
  int64_t base = 0;
  if (origin == kFromCurrent) base = samplePosition_;
  if (origin == kFromEnd) base = totalSamples;
  if (sampleOffset > totalSamples - base || sampleOffset < -base) {
    throw BaseError(kFailedToLocate, name);
  }
  const int64_t frame = (base + sampleOffset) / channels;
  // The end of the data is a position, but not one every decoder seeks to.
  if (frame < frameCount) {
    if (decodesForward()) {
      // The lossy decoders' own seeks land near the frame, not on it: decoding
      // up to it gives the samples a reading from the start gives.
      decodeTo(frame);
    } else {
      // Non-lossy codings must land exactly on the frame, or the seek fails.
      errno = 0;
      if (sf_seek(sound_, frame, SEEK_SET) != frame) failWith(kFailedToLocate, errno);
      decoderFrame_ = frame;
    }
  }
  samplePosition_ = frame * channels;
  return samplePosition_;
}

// Without a SNDFILE only the descriptor is closed; a writer that never got WriteHeader leaves an
// empty file. sound_ is cleared before sf_close, so the destructor cannot close it twice. Close
// failures are raised only for writers.
void SndFile::Close() {
  if (sound_ == nullptr) {
    closeHandle();
    return;
  }
  SNDFILE* sound = sound_;
  sound_ = nullptr;
  errno = 0;
  const int result = sf_close(sound);
  const int reason = errno;
  if (result != 0 && openMode == kCreateMode) {
    throw sndError(kFailedToClose, name, reason, sf_error_number(result));
  }
}

// The text is libsndfile's reason for this handle when there is one; sndError still prefers a
// nonzero errno.
void SndFile::failWith(const char* format, int errorNumber) const {
  throw sndError(format, name, errorNumber, sound_ != nullptr ? sf_strerror(sound_) : nullptr);
}
