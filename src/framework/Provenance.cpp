#include "framework/Provenance.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/BaseError.h"
#include "base/Version.h"

namespace {

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./,:=+@%").find(c) != std::string_view::npos;
}

template <typename T>
std::string shortest(T value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc{}) return formatText("%.17g", static_cast<double>(value));
  return std::string(text, end);
}

}  // namespace

std::string kexSoftware() {
  return std::string("KEX ") + kexVersion();
}

std::string quoteShellWord(const std::string& word) {
  bool plain = !word.empty();
  for (const char c : word) plain = plain && isPlain(c);
  if (plain) return word;
  std::string quoted(1, '\'');
  for (const char c : word) {
    if (c == '\'') {
      quoted.append("'\\''");  // close, an escaped quote, reopen
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string quoteShellWords(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += quoteShellWord(word);
  }
  return line;
}

std::string recordedPath(const std::string& path) {
  if (path.empty() || path == "-") return path;
  // Standard input read by a command is spooled and opened through its descriptor:
  // the descriptor means nothing later, the pipe it came from is what was read.
  if (path.rfind("/proc/self/fd/", 0) == 0) return "-";
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

std::string numberWord(float value) {
  // The commands read a double and narrow it: the shortest float text could in
  // principle round twice to a neighbour, and then the double's own text is used.
  std::string text = shortest(value);
  if (static_cast<float>(std::strtod(text.c_str(), nullptr)) != value)
    text = shortest(static_cast<double>(value));
  return text;
}

std::string numberWord(double value) {
  return shortest(value);
}

std::string numberWord(int value) {
  return std::to_string(value);
}

void addNumber(std::vector<std::string>& words, const char* name, float value) {
  words.insert(words.end(), {name, numberWord(value)});
}

void addNumber(std::vector<std::string>& words, const char* name, double value) {
  words.insert(words.end(), {name, numberWord(value)});
}

void addNumber(std::vector<std::string>& words, const char* name, int value) {
  words.insert(words.end(), {name, numberWord(value)});
}

void addFile(std::vector<std::string>& words, const char* name, const std::string& path) {
  words.insert(words.end(), {name, recordedPath(path)});
}

std::vector<std::string> runOptionWords(const RunOptions& options, RunWords effect) {
  std::vector<std::string> words;
  switch (options.depth) {
    case Depth::Specified:
      break;
    case Depth::Pcm16:
      words.insert(words.end(), {"--depth", "16"});
      break;
    case Depth::Pcm24:
      words.insert(words.end(), {"--depth", "24"});
      break;
    case Depth::Pcm32:
      words.insert(words.end(), {"--depth", "32"});
      break;
    case Depth::Float:
      words.insert(words.end(), {"--depth", "float"});
      break;
  }
  if (options.target.peakDbfs) addNumber(words, "--peak", *options.target.peakDbfs);
  if (options.target.truePeakDbtp) addNumber(words, "--true-peak", *options.target.truePeakDbtp);
  if (options.target.loudnessLufs) addNumber(words, "--loudness", *options.target.loudnessLufs);
  if (!options.resample) words.emplace_back("--no-resample");
  // An effect that has no delay to drop, or no dry sound to mix, runs the same
  // without them: its command takes neither.
  if (options.align && effect.align) words.emplace_back("--align");
  if (options.mixPercent < 100.0 && effect.mix) addNumber(words, "--mix", options.mixPercent);
  return words;
}

Provenance provenanceOf(const std::vector<std::string>& words) {
  return Provenance{kexSoftware(), quoteShellWords(words)};
}

OutputFormat recorded(OutputFormat format, const std::vector<std::string>& words) {
  format.provenance = provenanceOf(words);
  return format;
}
