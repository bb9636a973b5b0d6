// A normalizing run that fails once its temp file exists — while writing it, or
// when the output cannot be created — leaves no temp file, whether the temp
// file was made for it or named with --temp.

#include <filesystem>
#include <ostream>
#include <string>

#include "CommandTesting.h"

namespace {

struct NormalizingRun {
  const char* name;
  // The command line up to its output, with IN for the input file.
  const char* command;
};

void PrintTo(const NormalizingRun& run, std::ostream* out) {
  *out << run.name;
}

const NormalizingRun kNormalizingRuns[] = {
    {"Convolve", "convolve -q --input IN --impulse IN --length 0.01 --normalize"},
    {"EqMatch", "eqmatch -q --model IN --input IN"},
    {"RingModulate", "ringmod -q --input1 IN --mode oscillator"},
    {"Vocoder", "vocoder -q --carrier IN --modulator IN --bands 64 --normalize"},
};

class FailedRunTempTest : public StereoInputCommandTest,
                          public ::testing::WithParamInterface<NormalizingRun> {
 protected:
  // The command with its input and an output in `outputFolder`.
  std::string command(const std::string& outputFolder) const {
    std::string command = GetParam().command;
    for (size_t at = command.find(" IN"); at != std::string::npos; at = command.find(" IN", at))
      command.replace(++at, 2, q(stereo));
    return command + " --output " + q(outputFolder + "/out.wav");
  }
  // Runs kex with TMPDIR naming the test's own folder, files limited to
  // `limitKiB` when given (a write past it fails as on a full disk); the exit
  // status, and stderr in `error`.
  int run(const std::string& arguments, int limitKiB, std::string* error) {
    std::filesystem::create_directory(tmp);
    const std::string limit =
        limitKiB > 0 ? "trap '' XFSZ; ulimit -f " + std::to_string(limitKiB) + "; " : "";
    return runCommand(limit + "TMPDIR=" + q(tmp) + " " + q(KEX_BINARY) + " " + arguments, error);
  }
};

TEST_P(FailedRunTempTest, AMadeTempFileIsRemovedWhenTheOutputCannotBeCreated) {
  std::string error;
  EXPECT_EQ(run(command(dir.file("missing")), 0, &error), 1);
  EXPECT_NE(error.find("missing/out.wav"), std::string::npos) << error;
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_P(FailedRunTempTest, ANamedTempFileIsRemovedWhenTheOutputCannotBeCreated) {
  const std::string temp = dir.file("named-temp.wav");
  std::string error;
  EXPECT_EQ(run(command(dir.file("missing")) + " --temp " + q(temp), 0, &error), 1);
  EXPECT_NE(error.find("missing/out.wav"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_P(FailedRunTempTest, AMadeTempFileIsRemovedWhenItCannotBeWritten) {
  std::string error;
  EXPECT_EQ(run(command(dir.path()), 16, &error), 1);
  EXPECT_NE(error.find("Failed to write to"), std::string::npos) << error;
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_P(FailedRunTempTest, ANamedTempFileIsRemovedWhenItCannotBeWritten) {
  const std::string temp = dir.file("named-temp.wav");
  std::string error;
  EXPECT_EQ(run(command(dir.path()) + " --temp " + q(temp), 16, &error), 1);
  EXPECT_NE(error.find("Failed to write to " + temp), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(temp));
}

INSTANTIATE_TEST_SUITE_P(EveryNormalizingEffect, FailedRunTempTest,
                         ::testing::ValuesIn(kNormalizingRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
