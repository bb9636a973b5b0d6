#pragma once

#include <string>
#include <string_view>
#include <vector>

// The words of one manifest line, split as a POSIX shell splits a command
// line but without any expansion: blanks separate words, '...' is literal,
// "..." honours \" \\ \$ and \` (any other backslash stays), a backslash
// outside quotes takes the next character as it is, and # at the start of a
// word begins a comment. `error` is set (and `words` incomplete) when the line
// cannot be split: an unterminated quote, or a backslash ending the line.
struct SplitLine {
  std::vector<std::string> words;
  std::string error;
};
SplitLine splitWords(std::string_view line);

// `word` as a shell (and splitWords) reads it back: as it is when it holds
// only characters no shell treats specially, else in single quotes.
std::string quoteWord(const std::string& word);
// The words quoted and joined by single spaces.
std::string quoteWords(const std::vector<std::string>& words);

// The placeholders of a template: the file, its base name without the
// extension, and its folder ("." when it names none).
inline constexpr std::string_view kFilePlaceholder = "{}";
inline constexpr std::string_view kNamePlaceholder = "{name}";
inline constexpr std::string_view kDirPlaceholder = "{dir}";

// True when a word holds any of the placeholders.
bool hasPlaceholder(const std::vector<std::string>& words);
// The template's words with every placeholder replaced for `file`. The
// replacements are not searched again, so a file named "{}" stays as it is.
std::vector<std::string> fillTemplate(const std::vector<std::string>& words,
                                      const std::string& file);
