#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommandTesting.h"

namespace {

// Ten minutes of stereo: long enough that every run is still going when the signal comes.
constexpr int64_t kLongFrames = 44100LL * 600;

class StopSignalTest : public CommandTest {
 protected:
  StopSignalTest() : CommandTest(Tmp::Own) { std::filesystem::create_directory(outs); }

  static void SetUpTestSuite() {
    inputs = std::make_unique<TempDir>();
    writeLongSaw(longInput(), kLongFrames);
    writeLongSaw(shortInput(), 44100);
  }
  static void TearDownTestSuite() { inputs.reset(); }
  static std::string longInput() { return inputs->file("long.wav"); }
  static std::string shortInput() { return inputs->file("short.wav"); }

  // True once a file in the outputs' folder or the temp folder has passed 1 MiB:
  // the run is writing (a temp file, or its output).
  std::function<bool()> writing() const {
    return [this] {
      std::error_code error;
      for (const std::string& folder : {outs, tmp}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
          if (entry.file_size(error) > (1u << 20) && !error) return true;
        }
      }
      return false;
    };
  }

  // The frames of a finished output as KEX and sox read it; they must agree.
  static int64_t finishedFrames(const std::string& path) {
    SoundStream reader(path, kRiffType, 8000);
    const int64_t frames = reader.file->frameCount;
    std::string soxFrames;
    EXPECT_EQ(runCommand("soxi -s " + shellQuote(path), nullptr, &soxFrames), 0) << path;
    EXPECT_EQ(soxFrames, std::to_string(frames) + "\n") << path;
    return frames;
  }

  // The files left in the outputs' folder, by name.
  std::vector<std::string> outputsLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outs))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::unique_ptr<TempDir> inputs;
  std::string outs = dir.file("outs");
  std::string a = outs + "/a.wav";
  std::string b = outs + "/b.wav";
};

std::unique_ptr<TempDir> StopSignalTest::inputs;

struct EffectRun {
  const char* name;
  std::vector<std::string> arguments;
};

// Every effect command, each writing a.wav (extract also b.wav), normalizing
// runs through a temp file in the test's own folder.
std::vector<EffectRun> everyEffect(const std::string& in, const std::string& shortIn,
                                   const std::string& a, const std::string& b) {
  return {
      {"convolve", {"convolve", "--input", in, "--impulse", shortIn, "--output", a, "--normalize"}},
      {"eqmatch", {"eqmatch", "--model", shortIn, "--input", in, "--output", a}},
      {"extract", {"extract", "--input", in, "--lr", a, "--io", b}},
      {"ringmod", {"ringmod", "--input1", in, "--input2", in, "--output", a}},
      {"decimate",
       {"decimate", "--input", in, "--output", a, "--pre-filter", "lpf", "--pre-cutoff", "8000",
        "--downsample", "16000", "--post-filter", "lpf", "--post-cutoff", "8000"}},
      {"vocoder", {"vocoder", "--carrier", in, "--modulator", in, "--output", a}},
      {"microscope", {"microscope", "--input", in, "--output", a}},
      {"phasevocoder", {"phasevocoder", "--input", in, "--output", a}},
  };
}

// SIGINT, SIGTERM and SIGHUP each end a run as a cancel: the command exits by
// itself with 128 + the signal's number, its outputs complete and shorter, and
// no temp file or partial file left behind.
TEST_F(StopSignalTest, EverySignalEndsEveryEffectAsACancel) {
  for (const EffectRun& run : everyEffect(longInput(), shortInput(), a, b)) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      const std::string what = std::string(run.name) + " " + strsignal(signal);
      std::filesystem::remove_all(outs);
      std::filesystem::create_directory(outs);
      const int status = interruptWhen(run.arguments, writing(), 100000, tmp, signal);
      ASSERT_TRUE(WIFEXITED(status)) << what << ": ended by the signal itself";
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << what;
      const bool twoOutputs = std::string(run.name) == "extract";
      const std::vector<std::string> expectedOutputs =
          twoOutputs ? std::vector<std::string>{"a.wav", "b.wav"}
                     : std::vector<std::string>{"a.wav"};
      EXPECT_EQ(outputsLeft(), expectedOutputs) << what;
      const int64_t frames = finishedFrames(a);
      EXPECT_GT(frames, 0) << what;
      EXPECT_LT(frames, kLongFrames) << what;
      if (twoOutputs) {
        EXPECT_EQ(finishedFrames(b), frames) << what;
      }
      EXPECT_TRUE(tmpIsEmpty()) << what;
    }
  }
}

// The slowest effects at their default settings: after a Ctrl-C the run goes
// on for far less than the sixteenth of the pass after which it used to look.
TEST_F(StopSignalTest, CtrlCIsAnsweredLongBeforeTheNextProgressReport) {
  const std::vector<EffectRun> runs = {
      {"extract", {"extract", "--input", longInput(), "--lr", a, "--io", b}},
      {"vocoder", {"vocoder", "--carrier", longInput(), "--modulator", longInput(), "--output", a}},
  };
  for (const EffectRun& run : runs) {
    std::filesystem::remove_all(outs);
    std::filesystem::create_directory(outs);
    // Both write 16-bit stereo, 4 bytes a frame, into the part file that
    // becomes a.wav; its header is under 100 bytes.
    int64_t framesAtSignal = -1;
    auto pastOneMebibyte = [&] {
      const uintmax_t size = partOrOutputSize(a);
      if (size <= (1u << 20)) return false;
      framesAtSignal = static_cast<int64_t>(size) / 4;
      return true;
    };
    EXPECT_EQ(exitCode(interruptWhen(run.arguments, pastOneMebibyte, 100000, tmp)), 130)
        << run.name;
    ASSERT_GE(framesAtSignal, 0) << run.name << ": the signal came before the run wrote 1 MiB";
    const int64_t after = finishedFrames(a) - framesAtSignal;
    EXPECT_LT(after, kLongFrames / 32)
        << run.name << ": a sixteenth of the pass is " << kLongFrames / 16 << " frames";
  }
}

}  // namespace
