#pragma once

#include <string>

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
