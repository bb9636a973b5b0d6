/*
 * TempDir makes a unique directory from a mkdtemp pattern and deletes it with all its contents on
 * destruction, ignoring errors; SystemTempIn points TMPDIR at a folder while it lives, then
 * restores the earlier value or unsets it.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kex-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer rather
  // than the string's own storage.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
  return path_ + "/" + name;
}

SystemTempIn::SystemTempIn(const std::string& folder) {
  if (const char* previous = std::getenv("TMPDIR")) previous_ = previous;
  // create_directory does not fail when the folder already exists.
  std::filesystem::create_directory(folder);
  setenv("TMPDIR", folder.c_str(), 1);
}

SystemTempIn::~SystemTempIn() {
  if (previous_)
    setenv("TMPDIR", previous_->c_str(), 1);
  else
    unsetenv("TMPDIR");
}
