#pragma once

#include <string>
#include <vector>

inline constexpr char kFailedToDelete[] = "Failed to delete %s .";
inline constexpr char kFailedToCreateTemp[] = "Failed to create a temp file in %s .";
inline constexpr char kTempExists[] = "%s already exists; KEX only uses a temp file it creates.";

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

// Creates a new file named prefix + six random letters or digits + suffix,
// never one that already exists, with `mode` less the umask. Returns its path,
// or an empty string with errno set when no such file can be made.
std::string createUniqueFile(const std::string& prefix, const std::string& suffix, unsigned mode);

// A new, empty, uniquely named file in the system's temporary directory
// ($TMPDIR, else /tmp), named kex-temp-XXXXXX.wav.
std::string makeUniqueTempFile();

// The system's temporary directory.
std::string tempDirectory();

// A temp path as the user gave it: relative paths are taken relative to the
// system's temporary directory, not the working directory.
std::string resolveTempPath(const std::string& path);

// How a run reads the temp path it is given.
enum class TempName {
  // The file itself (a command's --temp): it must not exist yet.
  Exact,
  // A name to make a new file beside (the desktop's preference): kex-temp.wav
  // gives kex-temp-XXXXXX.wav in the same folder, so that a file left there,
  // or a second KEX at work, is never touched.
  Pattern,
};

// The temp file of a normalizing run. checkedAgainst() refuses a clash with
// the run's other files, then creates the file exclusively: from the path
// given (TempName says how to read it), or in the system's temporary directory
// when none was given. Only a file the run created is ever removed, and it is
// removed at the end of the run whatever happens.
class RunTempFile {
 public:
  RunTempFile(bool wanted, std::string path, TempName name = TempName::Exact);
  ~RunTempFile();
  RunTempFile(const RunTempFile&) = delete;
  RunTempFile& operator=(const RunTempFile&) = delete;

  bool wanted() const { return wanted_; }
  // The file created; until then the path given.
  const std::string& path() const { return path_; }
  // Refuses (BaseError) outputs or an exact temp file that are the same file
  // as an input or as each other, then an exact temp file that exists; then
  // creates the temp file. Called before anything is opened for writing.
  void checkedAgainst(std::vector<std::string> writes, const std::vector<std::string>& reads);

 private:
  bool wanted_;
  TempName name_;
  bool created_ = false;
  std::string path_;
};
