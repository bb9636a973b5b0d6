/*
 * Checks that a run refuses to write over its own input, whether the output is named by the path
 * itself, by a "./" spelling built from `dir` or by a symbolic link. ThrowingProgress turns any
 * status report into a logic_error, which the BaseError handler does not catch.
 */
#include "RunChecks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ScriptedProgress.h"
#include "WavBuilder.h"
#include "base/BaseError.h"

void expectOutputOverInputRefused(
    const std::string& input, const TempDir& dir,
    const std::function<void(const std::string& output, Progress& progress)>& run) {
  const std::string name = std::filesystem::path(input).filename().string();
  const std::string link = dir.file("link-to-" + name);
  std::filesystem::create_symlink(input, link);
  const std::string before = fileBytes(input);
  for (const std::string& output : {input, dir.path() + "/./" + name, link}) {
    ThrowingProgress untouched;  // the engine would report its status
    try {
      run(output, untouched);
      ADD_FAILURE() << output << ": not refused";
    } catch (const BaseError& error) {
      EXPECT_EQ(error.what(),
                "Refusing to write " + output + ": it is the same file as " + input + ".");
    }
    // The input's bytes must be unchanged even after a refusal.
    EXPECT_EQ(fileBytes(input), before) << output;
  }
  std::filesystem::remove(link);
}
