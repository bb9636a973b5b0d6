#pragma once

#include <functional>
#include <string>

#include "TempDir.h"
#include "base/Progress.h"

// Gives `run` each spelling of `input` as its output — the path itself, a
// "./" spelling and a symbolic link made in `dir` — and expects each refused
// with the same-file text before the engine reports anything, `input` keeping
// its bytes.
void expectOutputOverInputRefused(
    const std::string& input, const TempDir& dir,
    const std::function<void(const std::string& output, Progress& progress)>& run);
