/*
 * Sound-file I/O over a buffered stdio handle: it opens files or standard output, closes them, and
 * moves whole samples as raw bytes of the stored width. Byte positions are tracked in position,
 * and Seek converts between sample offsets and bytes around dataOffset. readBytes, writeBytes,
 * seekBytes and flushBytes store the errno of a failed call in ioError. fail then turns ioError
 * into a BaseError through fileError, so the byte helper must run before fail.
 */
#include "sound/SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "base/BaseError.h"
#include "sound/SoundMessages.h"

namespace {

// Disk access in pieces of this size whatever the callers' block lengths: small
// pieces cost measurably more per byte (8 KiB ones about 15 % over 1 MiB).
constexpr size_t kIoBufferBytes = size_t{1} << 18;

// Largest sample count whose byte count (at 4 bytes a sample) still fits.
constexpr int64_t kMaxTransferSamples = std::numeric_limits<int64_t>::max() / 4;

// The errno of a call that failed, or the end of the file when a short read set none.
int readFailure(FILE* handle) {
  // errno is cleared before each fread, so a short read at the end of the file, with neither flag
  // nor errno set, is reported as end of file.
  return std::ferror(handle) != 0 && errno != 0 ? errno : kEndOfFileError;
}

}  // namespace

// kEndOfFileError adds the fixed end-of-file reason, 0 adds nothing, and any other number adds the
// system's message for it.
BaseError fileError(const char* format, const std::string& path, int errorNumber) {
  std::string text = BaseError::formatMessage(format, path);
  if (errorNumber == kEndOfFileError) {
    text += formatText(" (%s)", kEndOfFileReason);
  } else if (errorNumber != 0) {
    text += formatText(" (%s)", std::generic_category().message(errorNumber).c_str());
  }
  return BaseError(text);
}

// The qualified call runs this class's Reset, so every field starts defined.
SoundFile::SoundFile() {
  SoundFile::Reset();
}

// The result is not checked here, so destruction never throws; Close is the place to learn of a
// failed close.
SoundFile::~SoundFile() {
  if (handle != nullptr) std::fclose(handle);
}

void SoundFile::Reset() {
  fileType = 0;
  channels = 0;
  bitsPerSample = 0;
  sampleRate = 0;
  totalSamples = 0;
  formatBytesRead = 0;
  frameCount = 0;
  position = 0;
  formatTag = 0;
  dataOffset = 0;
  ioError = 0;
  provenance = Provenance{};
}

void SoundFile::SetFormat(int newChannels, int newBitsPerSample, int newSampleRate) {
  channels = newChannels;
  bitsPerSample = newBitsPerSample;
  sampleRate = newSampleRate;
}

// A handle still open is closed first, and that close can throw. In create mode,
// kStandardStreamName writes to a copy of standard output. errno is cleared so that a failure
// which sets none reports no reason.
void SoundFile::Open(const std::string& path, int mode) {
  if (handle != nullptr) SoundFile::Close();
  name = path;
  const bool create = mode == kCreateMode;
  // A directory opens for reading on Linux; its first read fails, with its reason.
  errno = 0;
  streamed = false;
  FILE* opened = create && path == kStandardStreamName
                     ? openStandardOutput()
                     : std::fopen(path.c_str(), create ? "w+b" : "rb");
  if (opened == nullptr) throw fileError(kFailedToOpen, name, errno);
  // The buffer must outlive the stream; Close frees it only after fclose.
  ioBuffer_.reset(new char[kIoBufferBytes]);
  std::setvbuf(opened, ioBuffer_.get(), _IOFBF, kIoBufferBytes);
  handle = opened;
  openMode = create ? kCreateMode : kReadMode;
  position = 0;
}

// The duplicate keeps fclose from closing the process's own standard output. streamed is true when
// sizes cannot be patched later. On fdopen failure the duplicate is closed with errno kept for
// Open's message.
FILE* SoundFile::openStandardOutput() {
  const int descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  // Sizes are patched by seeking back, which only a regular file this stream
  // starts at the beginning of allows.
  struct stat info {};
  const int flags = ::fcntl(descriptor, F_GETFL);
  streamed = ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
             (flags & O_APPEND) != 0 || ::lseek(descriptor, 0, SEEK_CUR) != 0;
  FILE* opened = ::fdopen(descriptor, "wb");
  if (opened == nullptr) {
    const int reason = errno;
    ::close(descriptor);
    errno = reason;
  }
  return opened;
}

// The handle is dropped and the buffer freed before any throw, so a failed close is never
// attempted again by the destructor.
void SoundFile::Close() {
  if (handle == nullptr) return;
  errno = 0;
  const int result = std::fclose(handle);
  const int reason = errno;
  handle = nullptr;
  position = 0;
  ioBuffer_.reset();
  if (result != 0) throw fileError(kFailedToClose, name, reason);
}

// Only whole samples count: 10 bytes written at 3 bytes a sample add 3. The return value is in
// bytes.
int64_t SoundFile::Write(const void* buffer, int64_t sampleCount) {
  if (sampleCount <= 0) return 0;
  const int width = bytesPerSample(bitsPerSample);
  if (handle == nullptr || sampleCount > kMaxTransferSamples) throw BaseError(kFailedToWrite, name);
  const size_t wanted = static_cast<size_t>(sampleCount) * static_cast<size_t>(width);
  const size_t written = writeBytes(buffer, wanted);
  totalSamples += static_cast<int64_t>(written) / width;
  if (channels > 0) frameCount = totalSamples / channels;
  if (written != wanted) fail(kFailedToWrite);
  return static_cast<int64_t>(written);
}

// Any short read throws with ioError, which is the end-of-file reason when no system error was
// set.
int64_t SoundFile::Read(void* buffer, int64_t sampleCount) {
  if (sampleCount <= 0) return 0;
  const int width = bytesPerSample(bitsPerSample);
  if (handle == nullptr || sampleCount > kMaxTransferSamples) throw BaseError(kFailedToRead, name);
  const size_t wanted = static_cast<size_t>(sampleCount) * static_cast<size_t>(width);
  if (readBytes(buffer, wanted) != wanted) fail(kFailedToRead);
  return static_cast<int64_t>(wanted);
}

// The origin is dataOffset, the current byte position, or the end of the data. The result counts
// samples from dataOffset: with dataOffset 44 and 2-byte samples, an offset of 10 from the start
// goes to byte 64 and returns 10.
int64_t SoundFile::Seek(int64_t sampleOffset, int origin) {
  const int64_t width = bytesPerSample(bitsPerSample);
  if (handle == nullptr || sampleOffset > kMaxTransferSamples ||
      sampleOffset < -kMaxTransferSamples)
    throw BaseError(kFailedToLocate, name);
  int64_t base = dataOffset;
  if (origin == kFromCurrent) base = position;
  if (origin == kFromEnd) base = dataOffset + totalSamples * width;
  const int64_t target = base + sampleOffset * width;
  if (target < 0) throw BaseError(kFailedToLocate, name);
  if (!seekBytes(target)) fail(kFailedToLocate);
  return (target - dataOffset) / width;
}

// 8 bits and any depth not listed take one byte.
int SoundFile::bytesPerSample(int bits) {
  switch (bits) {
    case 16:
      return 2;
    case 24:
      return 3;
    case 32:
      return 4;
    default:
      return 1;
  }
}

size_t SoundFile::readBytes(void* bytes, size_t count) {
  if (handle == nullptr) return 0;
  errno = 0;
  const size_t got = std::fread(bytes, 1, count, handle);
  position += static_cast<int64_t>(got);
  if (got != count) ioError = readFailure(handle);
  return got;
}

size_t SoundFile::writeBytes(const void* bytes, size_t count) {
  if (handle == nullptr) return 0;
  errno = 0;
  const size_t written = std::fwrite(bytes, 1, count, handle);
  position += static_cast<int64_t>(written);
  if (written != count) ioError = errno;
  return written;
}

bool SoundFile::seekBytes(int64_t bytePosition) {
  if (handle == nullptr || bytePosition < 0) return false;
  errno = 0;
  if (fseeko(handle, static_cast<off_t>(bytePosition), SEEK_SET) != 0) {
    ioError = errno;
    return false;
  }
  position = bytePosition;
  return true;
}

bool SoundFile::flushBytes() {
  if (handle == nullptr) return false;
  errno = 0;
  if (std::fflush(handle) != 0) {
    ioError = errno;
    return false;
  }
  return true;
}

void SoundFile::fail(const char* format) const {
  throw fileError(format, name, ioError);
}

// This returns -1 without a handle or when fstat fails. Bytes still held in the stdio buffer are
// not counted until they are flushed.
int64_t SoundFile::fileLength() const {
  struct stat info;
  if (handle == nullptr || fstat(fileno(handle), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}
