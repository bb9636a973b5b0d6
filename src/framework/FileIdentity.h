#pragma once

#include <string>
#include <utility>
#include <vector>

inline constexpr char kSameFile[] = "Refusing to write %s: it is the same file as %s.";

// True when both paths name the same file, also through another spelling, a
// symbolic link or a hard link. A path that does not exist yet is compared by
// where it would be created.
bool isSameFile(const std::string& a, const std::string& b);

// Refuses, with BaseError, any file to be written that is the same file as a
// file to be read or as another file to be written. Called before anything is
// opened for writing, so nothing the user owns is lost.
void refuseOverwritingInputs(const std::vector<std::string>& writes,
                             const std::vector<std::string>& reads);
