// A normalizing run that fails after its 32-bit pass leaves no temp file,
// whether the temp file was made for it or named with --temp.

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

void PrintTo(const NormalizingRun& run, std::ostream* out) { *out << run.name; }

const NormalizingRun kNormalizingRuns[] = {
    {"Convolve", "convolve -q --input IN --impulse IN --length 0.01 --normalize"},
    {"EqMatch", "eqmatch -q --model IN --input IN"},
    {"RingModulate", "ringmod -q --input1 IN --mode oscillator"},
    {"Vocoder", "vocoder -q --carrier IN --modulator IN --bands 64 --normalize"},
};

class FailedRunTempTest : public StereoInputCommandTest,
                          public ::testing::WithParamInterface<NormalizingRun> {
 protected:
  // The command with its input, failing to create its output: the folder is missing.
  std::string failingCommand() const {
    std::string command = GetParam().command;
    for (size_t at = command.find(" IN"); at != std::string::npos; at = command.find(" IN", at))
      command.replace(++at, 2, q(stereo));
    return command + " --output " + q(dir.file("missing/out.wav"));
  }
};

TEST_P(FailedRunTempTest, AMadeTempFileIsRemoved) {
  std::filesystem::create_directory(tmp);
  std::string error;
  EXPECT_EQ(runCommand("TMPDIR=" + q(tmp) + " " + q(KEX_BINARY) + " " + failingCommand(), &error),
            1);
  EXPECT_NE(error.find("missing/out.wav"), std::string::npos) << error;
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_P(FailedRunTempTest, ANamedTempFileIsRemoved) {
  const std::string temp = dir.file("named-temp.wav");
  std::string error;
  EXPECT_EQ(kex(failingCommand() + " --temp " + q(temp), &error), 1);
  EXPECT_NE(error.find("missing/out.wav"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(temp));
}

INSTANTIATE_TEST_SUITE_P(EveryNormalizingEffect, FailedRunTempTest,
                         ::testing::ValuesIn(kNormalizingRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
