#pragma once

#include <optional>
#include <string>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// While it lives, TMPDIR names `folder` (created when missing), so that a temp
// file a run makes for itself lands where the test can look for it.
class SystemTempIn {
 public:
  explicit SystemTempIn(const std::string& folder);
  ~SystemTempIn();
  SystemTempIn(const SystemTempIn&) = delete;
  SystemTempIn& operator=(const SystemTempIn&) = delete;

 private:
  std::optional<std::string> previous_;
};
