/*
 * Creates temp files with exclusive opens, so an existing file is never taken over, either under
 * an exact name or from a pattern with six random characters before the extension. RunTempFile
 * holds only a path until checkedAgainst has refused clashes and created the file, and its
 * destructor unlinks only a file it created; RemoveOnExit unlinks its path whenever it is
 * destroyed.
 */
#include "framework/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "base/BaseError.h"
#include "framework/FileIdentity.h"
#include "sound/SoundMessages.h"

namespace {

constexpr char kDefaultTempName[] = "kex-temp.wav";
// A temp file holds the user's sound half done: theirs alone.
constexpr unsigned kTempMode = 0600;

// Creates `path` only if nothing, not even a dangling symbolic link, is there.
int createExclusively(const std::string& path, unsigned mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

// The new file for a pattern: its name with -XXXXXX before the extension.
std::string createFromPattern(const std::string& pattern) {
  std::filesystem::path where(pattern);
  // A pattern ending in a slash, such as "/data/", has no filename, so it becomes
  // /data/kex-temp.wav and then /data/kex-temp-XXXXXX.wav.
  if (!where.has_filename()) where /= kDefaultTempName;
  std::string prefix = (where.parent_path() / where.stem()).string() + "-";
  const std::string path = createUniqueFile(prefix, where.extension().string(), kTempMode);
  if (path.empty()) {
    const std::string folder = where.parent_path().string();
    // A bare name such as "t.wav" has an empty parent path, so the message names ".".
    throw BaseError(kFailedToCreateTemp, folder.empty() ? "." : folder);
  }
  return path;
}

}  // namespace

RemoveOnExit::~RemoveOnExit() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw BaseError(kFailedToDelete, path);
}

std::string createUniqueFile(const std::string& prefix, const std::string& suffix, unsigned mode) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  // sizeof counts the terminating NUL, so the highest index is 61, the last of the 62 letters and
  // digits.
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix;
    for (int i = 0; i < 6; ++i) path += kLetters[pick(source)];
    path += suffix;
    const int fd = createExclusively(path, mode);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a name clash is worth another draw; any other failure, such as a missing folder or no
    // permission, returns at once with open's errno.
    if (errno != EEXIST) return {};
  }
  // After 100 clashes in a row the caller still sees a reason in errno.
  errno = EEXIST;
  return {};
}

std::string tempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  std::string result = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string makeUniqueTempFile() {
  return createFromPattern(tempDirectory() + "/" + kDefaultTempName);
}

std::string resolveTempPath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return tempDirectory() + "/" + path;
}

RunTempFile::RunTempFile(bool wanted, std::string path, TempName name)
    : wanted_(wanted), name_(name), path_(std::move(path)) {}

RunTempFile::~RunTempFile() {
  // created_ stays false until checkedAgainst has made the file, so a path that was only given, or
  // refused, is never deleted.
  if (created_) ::unlink(path_.c_str());
}

void RunTempFile::checkedAgainst(std::vector<std::string> writes,
                                 const std::vector<std::string>& reads) {
  // A file made from a pattern is new, so it can be none of the others.
  const bool exact = wanted_ && name_ == TempName::Exact && !path_.empty();
  // Putting the exact temp among the writes makes refuseOverwritingInputs reject it when it is an
  // input or an output.
  if (exact) writes.push_back(path_);
  refuseOverwritingInputs(writes, reads);
  if (!wanted_) return;
  if (!exact) {
    path_ = path_.empty() ? makeUniqueTempFile() : createFromPattern(path_);
  } else {
    const int fd = createExclusively(path_, kTempMode);
    if (fd < 0) {
      // An existing exact temp file is refused rather than reused or overwritten.
      if (errno == EEXIST) throw BaseError(kTempExists, path_);
      throw BaseError(kFailedToOpen, path_);
    }
    ::close(fd);
  }
  created_ = true;
}
