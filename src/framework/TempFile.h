#pragma once

#include <string>
#include <vector>

inline constexpr char kFailedToDelete[] = "Failed to delete %s .";

// Removes a file when it goes out of scope, whatever the way out: success,
// failure or cancel. Never throws.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit();
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Deletes a file now; a file that exists and cannot be deleted raises BaseError.
void removeFile(const std::string& path);

// A new, empty, uniquely named file in the system's temporary directory
// ($TMPDIR, else /tmp), named kex-temp-XXXXXX.wav.
std::string makeUniqueTempFile();

// The system's temporary directory.
std::string tempDirectory();

// A temp path as the user gave it: relative paths are taken relative to the
// system's temporary directory, not the working directory.
std::string resolveTempPath(const std::string& path);

// The temp file of a normalizing run: the path the user gave (--temp, the
// desktop's preference), or a new unique file in the temporary directory when
// none was given. It is removed at the end of the run whatever happens — but a
// path the user gave only once checkedAgainst() has found it names none of the
// run's other files, so a mistyped --temp can never delete an input.
class RunTempFile {
 public:
  RunTempFile(bool wanted, const std::string& path);
  ~RunTempFile();
  RunTempFile(const RunTempFile&) = delete;
  RunTempFile& operator=(const RunTempFile&) = delete;

  bool wanted() const { return wanted_; }
  const std::string& path() const { return path_; }
  // Refuses (BaseError) outputs or the temp file that are the same file as an
  // input or as each other, then arms the removal.
  void checkedAgainst(std::vector<std::string> writes, const std::vector<std::string>& reads);

 private:
  bool wanted_;
  bool armed_ = false;
  std::string path_;
};
