/*
 * Tests the word handling in cli/Manifest.h. splitWords cuts a line into words as a shell would,
 * without any expansion, and reports a line it cannot split through a non-empty error. quoteWord
 * and quoteWords produce text that splitWords turns back into the same words. fillTemplate and
 * hasPlaceholder deal with the {}, {name} and {dir} placeholders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Manifest.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Words words;
};

TEST(SplitWords, SplitsAsAShellWithoutExpanding) {
  // Single quotes keep everything, backslash included. Double quotes unescape only a backslash
  // before ", \, $ or `. A # starts a comment only at the start of a word, and a trailing \r is
  // dropped.
  const SplitCase cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {" \tlead and trail\t ", {"lead", "and", "trail"}},
      {"'a b' c", {"a b", "c"}},
      {"''", {""}},
      {"a '' b", {"a", "", "b"}},
      {"a'b'\"c\"d", {"abcd"}},
      {"a\\ b", {"a b"}},
      {"\\'x \\\"y \\\\z", {"'x", "\"y", "\\z"}},
      {"'it\\'s", {"it\\s"}},
      {"\"q \\\" b \\\\ d \\$ t \\` n \\n\"", {"q \" b \\ d $ t ` n \\n"}},
      {"'single \"keeps\" \\ $x'", {"single \"keeps\" \\ $x"}},
      {"\"$HOME\" ~ *.wav $(ls) `x`", {"$HOME", "~", "*.wav", "$(ls)", "`x`"}},
      {"# a comment", {}},
      {"cmd --x 1 # trailing comment 'unclosed", {"cmd", "--x", "1"}},
      {"a#b '#c' \\#d", {"a#b", "#c", "#d"}},
      {"", {}},
      {"   ", {}},
      {"x\r", {"x"}},
  };
  for (const SplitCase& c : cases) {
    const SplitLine split = splitWords(c.line);
    EXPECT_EQ(split.error, "") << c.line;
    EXPECT_EQ(split.words, c.words) << c.line;
  }
}

TEST(SplitWords, RefusesLinesThatCannotBeSplit) {
  // These are unclosed single or double quotes, a trailing backslash, and 'it's', whose third
  // quote opens a string that is never closed.
  const char* const lines[] = {"a 'b c", "a \"b c", "\"ends in an escaped quote\\\"", "a b\\",
                               "'it's'"};
  for (const char* line : lines) EXPECT_NE(splitWords(line).error, "") << line;
}

TEST(QuoteWords, EveryWordSplitsBackAsItWas) {
  const Words words = {
      "plain",          "",           "two words",  "it's",  "\"", "\\",          "$HOME",
      "#not-a-comment", "tab\there",  "{}",         "a'b'c", "''", "ends with\\", "*",
      "~user",          "semi;colon", "back`tick`", "(x)"};
  // The round trip is the rule: whatever quoting is chosen, every word, including the empty and
  // special ones, must come back exactly.
  const SplitLine split = splitWords(quoteWords(words));
  EXPECT_EQ(split.error, "");
  EXPECT_EQ(split.words, words);
}

// Words made only of letters, digits and - / _ . = @ : , % stay bare; a space or an empty word
// brings single quotes.
TEST(QuoteWords, LeavesPlainWordsBare) {
  for (const char* word : {"decimate", "--output", "out/a-b_c.wav", "--gain=-3", "user@host:1,2%"})
    EXPECT_EQ(quoteWord(word), word);
  EXPECT_EQ(quoteWord("a b"), "'a b'");
  EXPECT_EQ(quoteWord(""), "''");
}

struct TemplateCase {
  const char* file;
  Words filled;
};

TEST(FillTemplate, ReplacesTheFileItsNameAndItsFolder) {
  const Words words = {"decimate", "--input", "{}", "--output", "{dir}/out/{name}-{name}.flac"};
  // {} is the file as given. {name} drops only the last extension, so y.tar.gz gives y.tar and
  // .hidden stays whole. {dir} becomes . when the file has no folder.
  const TemplateCase cases[] = {
      {"in/a b.wav", {"decimate", "--input", "in/a b.wav", "--output", "in/out/a b-a b.flac"}},
      {"x.wav", {"decimate", "--input", "x.wav", "--output", "./out/x-x.flac"}},
      {"/abs/y.tar.gz",
       {"decimate", "--input", "/abs/y.tar.gz", "--output", "/abs/out/y.tar-y.tar.flac"}},
      {"noext", {"decimate", "--input", "noext", "--output", "./out/noext-noext.flac"}},
      {".hidden", {"decimate", "--input", ".hidden", "--output", "./out/.hidden-.hidden.flac"}},
      // A replacement is not searched again.
      {"d/{name}.wav",
       {"decimate", "--input", "d/{name}.wav", "--output", "d/out/{name}-{name}.flac"}},
  };
  for (const TemplateCase& c : cases) EXPECT_EQ(fillTemplate(words, c.file), c.filled) << c.file;
}

TEST(FillTemplate, KnowsAWordWithAPlaceholder) {
  // Only the exact lowercase forms {}, {name} and {dir} count, anywhere inside a word; an empty
  // list has none.
  EXPECT_TRUE(hasPlaceholder({"a", "x{}y"}));
  EXPECT_TRUE(hasPlaceholder({"{name}.wav"}));
  EXPECT_TRUE(hasPlaceholder({"{dir}"}));
  EXPECT_FALSE(hasPlaceholder({"decimate", "{nam}", "{ }", "{", "}", "{DIR}"}));
  EXPECT_FALSE(hasPlaceholder({}));
}

}  // namespace
