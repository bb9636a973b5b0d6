/*
 * Splits manifest lines into words the way a shell would, but without expansion, and fills command
 * templates for one file. splitWords walks the line once, and its inWord flag keeps quoted empty
 * strings as words. Quoting for output is handed to quoteShellWord and quoteShellWords.
 * hasPlaceholder and fillTemplate share the three placeholders declared in the header.
 */
#include "cli/Manifest.h"

#include <filesystem>

#include "framework/Provenance.h"

namespace {

constexpr char kUnterminatedSingle[] = "unterminated ' quote";
constexpr char kUnterminatedDouble[] = "unterminated \" quote";
constexpr char kTrailingBackslash[] = "a backslash ends the line";

// The same six characters isspace accepts in the C locale; any of them ends the current word.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

SplitLine splitWords(std::string_view line) {
  SplitLine split;
  std::string word;
  bool inWord = false;  // a quoted empty string is a word too
  size_t i = 0;
  const size_t size = line.size();
  while (i < size) {
    const char c = line[i];
    if (isBlank(c)) {
      if (inWord) split.words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == '\\') {
      if (i + 1 >= size) {
        split.error = kTrailingBackslash;
        return split;
      }
      word += line[i + 1];
      inWord = true;
      i += 2;
    } else if (c == '\'') {
      // Single quotes take everything up to the next quote literally, backslashes included.
      const size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) {
        split.error = kUnterminatedSingle;
        return split;
      }
      word.append(line.substr(i + 1, end - i - 1));
      inWord = true;
      i = end + 1;
    } else if (c == '"') {
      inWord = true;
      ++i;
      for (;;) {
        if (i >= size) {
          split.error = kUnterminatedDouble;
          return split;
        }
        const char d = line[i];
        if (d == '"') {
          ++i;
          break;
        }
        // Inside double quotes, a backslash before any character other than these four is kept, so
        // the backslash and the n of a\n both stay in the word.
        if (d == '\\' && i + 1 < size) {
          const char next = line[i + 1];
          if (next == '"' || next == '\\' || next == '$' || next == '`') {
            word += next;
            i += 2;
            continue;
          }
        }
        word += d;
        ++i;
      }
    } else {
      word += c;
      inWord = true;
      ++i;
    }
  }
  if (inWord) split.words.push_back(std::move(word));
  return split;
}

std::string quoteWord(const std::string& word) {
  return quoteShellWord(word);
}

std::string quoteWords(const std::vector<std::string>& words) {
  return quoteShellWords(words);
}

bool hasPlaceholder(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    for (const std::string_view placeholder :
         {kFilePlaceholder, kNamePlaceholder, kDirPlaceholder}) {
      if (word.find(placeholder) != std::string::npos) return true;
    }
  }
  return false;
}

std::vector<std::string> fillTemplate(const std::vector<std::string>& words,
                                      const std::string& file) {
  const std::filesystem::path path(file);
  const std::string name = path.stem().string();
  // A bare name such as take.wav has no parent, so {dir} becomes a dot rather than an empty word.
  const std::string dir =
      path.has_parent_path() ? path.parent_path().string() : std::string(1, '.');
  const std::pair<std::string_view, const std::string*> replacements[] = {
      {kFilePlaceholder, &file}, {kNamePlaceholder, &name}, {kDirPlaceholder, &dir}};

  std::vector<std::string> filled;
  for (const std::string& word : words) {
    std::string out;
    size_t i = 0;
    while (i < word.size()) {
      bool replaced = false;
      // Placeholders are tried in table order, but none is a prefix of another, so the order does
      // not change the result; out/{name}.wav for file a/b.wav gives out/b.wav.
      for (const auto& [placeholder, value] : replacements) {
        if (word.compare(i, placeholder.size(), placeholder) == 0) {
          out += *value;
          i += placeholder.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) out += word[i++];
    }
    filled.push_back(std::move(out));
  }
  return filled;
}
