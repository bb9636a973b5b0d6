/*
 * Runs each kex command on long generated sound files with --threads 1, 2 and 3, and checks that
 * every run exits 0, writes byte-identical output files and prints the same messages. SetUp writes
 * the three inputs. Each case supplies a base command line and its output options. The loop gives
 * every output option its own file per thread count, so each run writes fresh files that are read
 * back and compared with the single-thread run.
 */
#include <string>
#include <vector>

#include "CommandTesting.h"

namespace {

// Inputs long enough for several of the engines' blocks (up to 65536 frames).
class ThreadsCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    writeLongSaw(saw, 100000);
    // Two interleaved channels, so 2 * 90000 samples make 90000 frames.
    writeSound(noiseStereo, 2, 44100, 16, noise(2 * 90000, 3, 0.5f));
    writeSound(noiseMono48k, 1, 48000, 24, noise(110000, 10, 0.9f));
  }
  const std::string saw = dir.file("long-saw.wav");
  const std::string noiseStereo = dir.file("long-noise.wav");
  const std::string noiseMono48k = dir.file("mono-48k.wav");
};

struct ThreadsCase {
  const char* name;
  std::string arguments;             // the command line without its outputs
  std::vector<std::string> outputs;  // output options, each given a file per run
};

// Every effect and the paths that differ between one thread and several: the
// same bytes and the same messages whatever the thread count.
TEST_F(ThreadsCommandTest, EveryThreadCountWritesTheSameFilesAndMessages) {
  const std::vector<ThreadsCase> cases = {
      {"eqmatch", "eqmatch --model " + q(noiseStereo) + " --input " + q(saw), {"--output"}},
      {"vocoder", "vocoder --carrier " + q(saw) + " --modulator " + q(noiseStereo), {"--output"}},
      {"vocoder, mono modulator",
       "vocoder --carrier " + q(saw) + " --modulator " + q(noiseMono48k),
       {"--output"}},
      {"microscope", "microscope --input " + q(saw), {"--output"}},
      {"phasevocoder", "phasevocoder --input " + q(saw) + " --time-ratio 200", {"--output"}},
      {"extract",
       "extract --input " + q(noiseStereo) + " --in-threshold -50 --lr-threshold -70",
       {"--lr", "--io"}},
      {"ringmod, normalized",
       "ringmod --input1 " + q(noiseStereo) + " --input2 " + q(noiseMono48k) + " --normalize",
       {"--output"}},
      {"ringmod, gain",
       "ringmod --input1 " + q(noiseStereo) + " --input2 " + q(noiseMono48k) +
           " --no-normalize --gain 4",
       {"--output"}},
      {"ringmod, oscillator", "ringmod --input1 " + q(saw) + " --mode oscillator", {"--output"}},
      {"decimate, every stage",
       "decimate --input " + q(noiseStereo) +
           " --bits 10 --justify negative --pre-filter lpf --pre-cutoff 3000"
           " --downsample 8000 --post-filter hpf --post-cutoff 100",
       {"--output"}},
      {"convolve",
       "convolve --input " + q(saw) + " --impulse " + q(noiseMono48k) + " --length 0.05",
       {"--output"}},
  };
  for (const ThreadsCase& c : cases) {
    std::vector<std::string> bytes, messages;
    for (const int threads : {1, 2, 3}) {
      std::string arguments = c.arguments + " --threads " + std::to_string(threads);
      for (const std::string& option : c.outputs) {
        // substr(2) drops the leading "--", so "--lr" at 2 threads writes to a file named "lr2"
        // and no run reuses another run's file.
        arguments += " " + option + " " + q(dir.file(option.substr(2) + std::to_string(threads)));
      }
      std::string errorText;
      ASSERT_EQ(kex(arguments, &errorText), 0) << c.name << ": " << errorText;
      messages.push_back(errorText);
      std::string written;
      for (const std::string& option : c.outputs) {
        // Concatenating the outputs in option order lets one comparison cover commands with two
        // outputs, such as extract with --lr and --io.
        written += recordlessBytes(dir.file(option.substr(2) + std::to_string(threads)));
      }
      bytes.push_back(written);
    }
    // The lower bound of 360000 bytes catches runs that all write the same tiny or empty output,
    // which the equality checks below would otherwise accept.
    EXPECT_GT(bytes[0].size(), 4u * 90000) << c.name;
    for (size_t k = 1; k < bytes.size(); ++k) {
      // EXPECT_TRUE on == instead of EXPECT_EQ keeps a failure from printing both strings, each
      // several hundred kilobytes long.
      EXPECT_TRUE(bytes[k] == bytes[0]) << c.name << ": " << k + 1 << " threads";
      EXPECT_EQ(messages[k], messages[0]) << c.name << ": " << k + 1 << " threads";
    }
  }
}

}  // namespace
