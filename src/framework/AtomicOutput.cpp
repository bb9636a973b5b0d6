/*
 * Writes an output through a hidden part file and puts it in place at the end. The constructor
 * chooses between writing NAME directly and writing a part file beside the file NAME's links lead
 * to, and it records the mode the result should get. commit() renames the part file over that
 * target; abandon() and the destructor remove it. A non-empty part_ marks a pending part file, so
 * after a commit or an abandon the destructor does nothing.
 */
#include "framework/AtomicOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "framework/TempFile.h"
#include "sound/SoundFile.h"
#include "sound/SoundMessages.h"

namespace {

// Room left in a file name (255 bytes) for the dot, ".kex-" and six letters.
constexpr size_t kLongestBase = 240;

// The file that `path` leads to through symbolic links, existing or not.
std::string linkTarget(std::string path) {
  std::vector<char> link(PATH_MAX);
  // At most 40 hops, so a loop of links still ends.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    // readlink adds no terminator and truncates silently, so a length that fills the buffer cannot
    // be trusted.
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) break;
    const std::string to(link.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    // A relative target is read from the link's folder: /a/out.wav pointing to mix.wav gives
    // /a/mix.wav.
    path = to.front() == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  return path;
}

// .NAME.kex- in NAME's folder.
std::string partPrefix(const std::string& target) {
  const size_t slash = target.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // For /a/song.wav this gives /a/.song.wav.kex-, with the name cut to kLongestBase bytes.
  return target.substr(0, start) + "." + target.substr(start, kLongestBase) + ".kex-";
}

}  // namespace

AtomicOutput::AtomicOutput(std::string name) : name_(std::move(name)), path_(name_) {
  if (name_.empty() || name_ == kStandardStreamName) return;
  struct stat existing {};
  const bool replacing = ::stat(name_.c_str(), &existing) == 0;
  // An existing file that is not regular, or not writable, is written directly: path_ stays NAME
  // and part_ stays empty.
  if (replacing && (!S_ISREG(existing.st_mode) || ::access(name_.c_str(), W_OK) != 0)) return;
  // A stat failure other than a missing file also falls back to direct writing.
  if (!replacing && errno != ENOENT) return;
  target_ = linkTarget(name_);
  part_ = createUniqueFile(partPrefix(target_), "", 0666);
  if (part_.empty()) throw fileError(kFailedToOpen, name_, errno);
  path_ = part_;
  struct stat created {};
  if (replacing) {
    mode_ = existing.st_mode & 07777;
  } else {
    mode_ = ::stat(part_.c_str(), &created) == 0 ? created.st_mode & 07777 : 0644;
  }
  // Private while it is incomplete; it gets mode_ when it takes NAME's place.
  ::chmod(part_.c_str(), 0600);
}

AtomicOutput::~AtomicOutput() {
  if (!part_.empty()) ::unlink(part_.c_str());
}

void AtomicOutput::commit() {
  if (part_.empty()) return;
  const std::string part = std::move(part_);
  // part_ is cleared before the rename, so a throw below leaves nothing for the destructor; the
  // unlink is done here.
  part_.clear();
  if (::chmod(part.c_str(), mode_) != 0 || ::rename(part.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(part.c_str());
    throw fileError(kFailedToFinish, name_, error);
  }
}

void AtomicOutput::abandon() {
  if (!part_.empty()) ::unlink(part_.c_str());
  part_.clear();
}

std::string AtomicOutput::named(std::string message) const {
  if (path_ == name_) return message;
  // The search resumes past the inserted name, so a NAME that contains the part path is not
  // replaced again.
  for (size_t at = message.find(path_); at != std::string::npos;
       at = message.find(path_, at + name_.size()))
    message.replace(at, path_.size(), name_);
  return message;
}
