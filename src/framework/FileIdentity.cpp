/*
 * Decides whether two paths lead to one file. When both exist, it compares device and inode. When
 * only one exists, they are never the same. When neither exists, it compares their resolved
 * absolute paths. refuseOverwritingInputs applies this to every pair of a write with a read or
 * with another write.
 */
#include "framework/FileIdentity.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/BaseError.h"

namespace {

std::string whereItWouldBe(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  return error ? path : resolved.string();
}

}  // namespace

bool isSameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool aExists = ::stat(a.c_str(), &sa) == 0;
  const bool bExists = ::stat(b.c_str(), &sb) == 0;
  if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists != bExists) return false;
  return whereItWouldBe(a) == whereItWouldBe(b);
}

void refuseOverwritingInputs(const std::vector<std::string>& writes,
                             const std::vector<std::string>& reads) {
  for (size_t w = 0; w < writes.size(); ++w) {
    for (const std::string& read : reads) {
      if (isSameFile(writes[w], read))
        throw BaseError(formatText(kSameFile, writes[w].c_str(), read.c_str()));
    }
    // Only earlier writes are checked, so each pair is checked once.
    for (size_t other = 0; other < w; ++other) {
      if (isSameFile(writes[w], writes[other]))
        throw BaseError(formatText(kSameFile, writes[w].c_str(), writes[other].c_str()));
    }
  }
}
