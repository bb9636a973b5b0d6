#pragma once

#include <string>
#include <vector>

#include "framework/RunOptions.h"
#include "sound/OutputFormat.h"

// The record every output carries: "KEX VERSION", and the command line that
// makes the same file again. Runs build it from their parameters, so that the
// desktop and the command line record the same words.

// "KEX 0.7.1".
std::string kexSoftware();

// `word` as a shell (and kex batch's splitter) reads it back: as it is when it
// holds only characters no shell treats specially, else in single quotes.
std::string quoteShellWord(const std::string& word);
// The words quoted and joined by single spaces.
std::string quoteShellWords(const std::vector<std::string>& words);

// A file's name as a record gives it: absolute, without "." and ".."
// steps; "-" (standard input or output) and an empty name stay as they are,
// and standard input's spool (/proc/self/fd/N) is "-" again.
std::string recordedPath(const std::string& path);

// Numbers as words that parse back to the same value: the shortest text
// that does (a float read as a double and narrowed included).
std::string numberWord(float value);
std::string numberWord(double value);
std::string numberWord(int value);

// `--name value` with the value's number word; `--name path` with recordedPath.
void addNumber(std::vector<std::string>& words, const char* name, float value);
void addNumber(std::vector<std::string>& words, const char* name, double value);
void addNumber(std::vector<std::string>& words, const char* name, int value);
void addFile(std::vector<std::string>& words, const char* name, const std::string& path);

// Which of --align and --mix an effect's command takes.
struct RunWords {
  bool align = true;
  bool mix = true;
};
// The words of what every run takes beside its effect's values: --depth,
// --peak, --true-peak, --loudness, --no-resample, --align and --mix (where the
// effect takes them), each only when it differs from the plain run. Threads
// are left out: every count writes the same file.
std::vector<std::string> runOptionWords(const RunOptions& options, RunWords effect = {});

// The record of a run whose command words are `words` ("kex", the command, …).
Provenance provenanceOf(const std::vector<std::string>& words);

// `format` with the record of `words` set.
OutputFormat recorded(OutputFormat format, const std::vector<std::string>& words);
