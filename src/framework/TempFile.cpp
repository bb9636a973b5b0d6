#include "framework/TempFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/BaseError.h"
#include "framework/FileIdentity.h"

RemoveOnExit::~RemoveOnExit() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw BaseError(kFailedToDelete, path);
}

std::string tempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  std::string result = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string makeUniqueTempFile() {
  std::string pattern = tempDirectory() + "/kex-temp-XXXXXX.wav";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemps(buffer.data(), 4);
  if (fd < 0) throw BaseError("Failed to create a temp file in %s .", tempDirectory());
  ::close(fd);
  return buffer.data();
}

std::string resolveTempPath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return tempDirectory() + "/" + path;
}

RunTempFile::RunTempFile(bool wanted, const std::string& path) : wanted_(wanted) {
  if (!wanted_) return;
  if (path.empty()) {
    path_ = makeUniqueTempFile();
    armed_ = true;  // ours from the start
  } else {
    path_ = path;
  }
}

RunTempFile::~RunTempFile() {
  if (armed_) ::unlink(path_.c_str());
}

void RunTempFile::checkedAgainst(std::vector<std::string> writes,
                                 const std::vector<std::string>& reads) {
  if (wanted_) writes.push_back(path_);
  refuseOverwritingInputs(writes, reads);
  if (wanted_) armed_ = true;
}
