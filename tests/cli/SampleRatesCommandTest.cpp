#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandTesting.h"

namespace {

// `seconds` of a sum of sines (frequency, amplitude) at `rate`, the same on every channel.
std::vector<float> tones(int rate, double seconds, int channels,
                         const std::vector<std::pair<double, double>>& parts) {
  const auto frames = static_cast<int64_t>(std::llround(seconds * rate));
  std::vector<float> samples;
  for (int64_t i = 0; i < frames; ++i) {
    double v = 0;
    for (const auto& [frequency, amplitude] : parts)
      v += amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c) samples.push_back(static_cast<float>(v));
  }
  return samples;
}

// Energy of one channel at `frequency` (Goertzel), normalised by the length.
double energyAt(const Sound& sound, int channel, double frequency) {
  const double w = 2 * M_PI * frequency / sound.rate;
  double re = 0, im = 0;
  for (int64_t i = 0; i < sound.frames(); ++i) {
    re += sound.at(i, channel) * std::cos(w * static_cast<double>(i));
    im += sound.at(i, channel) * std::sin(w * static_cast<double>(i));
  }
  return (re * re + im * im) / static_cast<double>(sound.frames());
}

class SampleRatesCommandTest : public CommandTest {
 protected:
  SampleRatesCommandTest() : CommandTest(Tmp::Own) {}

  void SetUp() override {
    writeSound(mono44, 1, 44100, 16, tones(44100, 1.0, 1, {{440, 0.3}, {2500, 0.2}}));
    writeSound(stereo44, 2, 44100, 16, tones(44100, 1.0, 2, {{700, 0.3}, {3100, 0.2}}));
    writeSound(mono48, 1, 48000, 16, tones(48000, 0.5, 1, {{1000, 0.4}, {5000, 0.1}}));
    writeSound(stereo22, 2, 22050, 24, tones(22050, 0.7, 2, {{300, 0.5}}));
  }

  std::string mono44 = dir.file("mono44.wav");
  std::string stereo44 = dir.file("stereo44.wav");
  std::string mono48 = dir.file("mono48.wav");
  std::string stereo22 = dir.file("stereo22.wav");
  std::string lr = dir.file("lr.wav");
  std::string io = dir.file("io.wav");
};

// One two-input run: its arguments (the reference file first among its
// inputs), the file converted, the outputs and the length the first one has.
struct MixedRun {
  std::string name;
  std::string arguments;
  std::vector<std::string> converted;  // each with its own rate
  std::vector<int> convertedRates;
  std::vector<std::string> outputs;
  int rate;        // the reference's, which every output takes
  int64_t frames;  // of the first output; -1 when the effect's length is not simple
};

TEST_F(SampleRatesCommandTest, EveryTwoInputEffectConvertsToTheReferenceRate) {
  // Lengths: Ring Modulate is as long as the shorter file, the converted one
  // counted at the reference rate (0.5 s of 48 kHz is 22050 frames at 44.1 kHz).
  const std::vector<MixedRun> runs = {
      {"ringmod",
       "ringmod --input1 " + q(mono44) + " --input2 " + q(mono48) + " --output " + q(out),
       {mono48},
       {48000},
       {out},
       44100,
       22050},
      {"ringmod oscillator input stays as it is",
       "ringmod --input1 " + q(mono48) + " --mode oscillator --frequency 1000 --output " + q(out),
       {},
       {},
       {out},
       48000,
       24000},
      {"convolve",
       "convolve --input " + q(mono44) + " --impulse " + q(stereo22) +
           " --length 0.05 --normalize --output " + q(out),
       {stereo22},
       {22050},
       {out},
       44100,
       44100 + 2205 - 1},
      {"eqmatch",
       "eqmatch --model " + q(mono48) + " --input " + q(stereo44) + " --output " + q(out),
       {mono48},
       {48000},
       {out},
       44100,
       -1},
      {"vocoder",
       "vocoder --carrier " + q(mono48) + " --modulator " + q(mono44) + " --output " + q(out),
       {mono48},
       {48000},
       {out},
       44100,
       -1},
      {"extract",
       "extract --input " + q(stereo44) + " --in-profile " + q(mono48) + " --out-profile " +
           q(stereo22) + " --lr " + q(lr) + " --io " + q(io),
       {mono48, stereo22},
       {48000, 22050},
       {io, lr},
       44100,
       -1},
  };
  for (const MixedRun& run : runs) {
    for (const std::string& output : run.outputs) std::filesystem::remove(output);
    std::string errorText;
    ASSERT_EQ(kex(run.arguments, &errorText), 0) << run.name << ": " << errorText;
    std::string notices;
    for (size_t i = 0; i < run.converted.size(); ++i) {
      notices += "kex: converting " + run.converted[i] + " from " +
                 std::to_string(run.convertedRates[i]) + " Hz to " + std::to_string(run.rate) +
                 " Hz\n";
    }
    EXPECT_EQ(errorText, notices) << run.name;
    for (const std::string& output : run.outputs) {
      const Sound sound = readSound(output);
      EXPECT_EQ(sound.rate, run.rate) << run.name;
    }
    // Equal channels: all in phase, so the first output (I/O for the extractor) holds it all.
    EXPECT_GT(largestMagnitude(readSound(run.outputs[0])), 0.0f) << run.name;
    if (run.frames >= 0) {
      EXPECT_EQ(readSound(run.outputs[0]).frames(), run.frames) << run.name;
    }
    EXPECT_TRUE(tmpIsEmpty()) << run.name;
  }
}

TEST_F(SampleRatesCommandTest, NoResampleRefusesBeforeWritingAnything) {
  struct Refusal {
    std::string arguments;
    std::string reference;
    int referenceRate;
    std::string other;
    int otherRate;
  };
  const std::vector<Refusal> refusals = {
      {"ringmod --input1 " + q(mono44) + " --input2 " + q(mono48) + " --output " + q(out), mono44,
       44100, mono48, 48000},
      {"convolve --input " + q(mono48) + " --impulse " + q(mono44) + " --normalize --temp " +
           q(dir.file("temp.wav")) + " --output " + q(out),
       mono48, 48000, mono44, 44100},
      {"eqmatch --model " + q(stereo22) + " --input " + q(mono44) + " --output " + q(out), mono44,
       44100, stereo22, 22050},
      {"vocoder --carrier " + q(mono44) + " --modulator " + q(mono48) + " --output " + q(out),
       mono48, 48000, mono44, 44100},
      {"extract --input " + q(stereo44) + " --out-profile " + q(mono48) + " --lr " + q(lr) +
           " --io " + q(io),
       stereo44, 44100, mono48, 48000},
  };
  for (const Refusal& r : refusals) {
    // An output that exists keeps every byte; one that does not is not made.
    writeSound(out, 1, 8000, 8, {0.25f, -0.25f});
    const std::string before = fileBytes(out);
    std::filesystem::remove(lr);
    std::filesystem::remove(io);
    std::string errorText;
    EXPECT_EQ(kex(r.arguments + " --no-resample", &errorText), 1) << r.arguments;
    EXPECT_EQ(errorText, r.reference + " is at " + std::to_string(r.referenceRate) + " Hz but " +
                             r.other + " is at " + std::to_string(r.otherRate) +
                             " Hz, and resampling is off.\n")
        << r.arguments;
    EXPECT_EQ(fileBytes(out), before) << r.arguments;
    EXPECT_FALSE(std::filesystem::exists(lr)) << r.arguments;
    EXPECT_FALSE(std::filesystem::exists(io)) << r.arguments;
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp.wav"))) << r.arguments;
    EXPECT_TRUE(tmpIsEmpty()) << r.arguments;
  }
  // Equal rates run as they always did, with nothing said.
  std::string errorText;
  EXPECT_EQ(kex("ringmod --no-resample --input1 " + q(stereo44) + " --input2 " + q(mono44) +
                    " --output " + q(out),
                &errorText),
            0);
  EXPECT_EQ(errorText, "");
}

// Error energy of `mine` against `theirs`, relative to theirs, in dB.
double errorDb(const Sound& mine, const Sound& theirs) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < theirs.samples.size(); ++i) {
    const double d = mine.samples[i] - theirs.samples[i];
    signal += static_cast<double>(theirs.samples[i]) * theirs.samples[i];
    error += d * d;
  }
  return signal > 0 ? 10 * std::log10(error / signal) : 0.0;
}

// The job done by the peers' rate converter first (sox rate -v), then on two
// files of one rate, matches the job done by kex on the two rates to -60 dB:
// Ring Modulate, and Convolve's scaled moving impulse, which skips about in
// the converted file.
TEST_F(SampleRatesCommandTest, ResultsMatchSoxConversionFirst) {
  const std::string a = dir.file("a48.wav");
  const std::string b = dir.file("b44.wav");
  const std::string b48 = dir.file("b48.wav");
  // 16-bit files written as float (--depth float), so that no rounding hides a fault.
  writeSound(a, 1, 48000, 16, tones(48000, 2.0, 1, {{220, 0.4}, {3000, 0.3}, {9000, 0.2}}));
  writeSound(b, 1, 44100, 16, tones(44100, 2.5, 1, {{440, 0.3}, {1700, 0.3}, {12000, 0.2}}));
  ASSERT_EQ(runCommand("sox " + q(b) + " -e floating-point -b 32 -r 48000 " + q(b48) + " rate -v"),
            0);
  struct Job {
    std::string name;
    std::string arguments;  // {B} stands for the second file
  };
  const std::vector<Job> jobs = {
      {"ringmod", "ringmod --no-normalize --depth float --input1 " + q(a) + " --input2 {B}"},
      {"convolve", "convolve --depth float --input " + q(a) +
                       " --impulse {B} --length 0.01 --moving --scale-impulse --gain 20"},
  };
  for (const Job& job : jobs) {
    const auto with = [&](const std::string& second) {
      std::string arguments = job.arguments;
      arguments.replace(arguments.find("{B}"), 3, q(second));
      return arguments;
    };
    const std::string viaSox = dir.file("via-sox.wav");
    std::string errorText;
    ASSERT_EQ(kex(with(b48) + " --output " + q(viaSox), &errorText), 0) << errorText;
    ASSERT_EQ(kex(with(b) + " --output " + q(out), &errorText), 0) << errorText;
    const Sound mine = readSound(out);
    const Sound theirs = readSound(viaSox);
    EXPECT_EQ(mine.rate, 48000) << job.name;
    EXPECT_EQ(mine.bits, 32) << job.name;
    ASSERT_EQ(mine.frames(), theirs.frames()) << job.name;
    EXPECT_GT(largestMagnitude(theirs), 0.01f) << job.name;
    EXPECT_LT(errorDb(mine, theirs), -60.0) << job.name;
  }
}

// A profile's mask is per bin of the input's spectrum: a 3 kHz profile at
// 22.05 kHz marks the 3 kHz bins of a 44.1 kHz input (read at its own rate it
// would mark the 6 kHz ones), and gives what the same profile at 44.1 kHz gives.
TEST_F(SampleRatesCommandTest, ExtractorProfileMarksTheSameFrequenciesAtAnyRate) {
  const std::string input = dir.file("input.wav");
  writeSound(input, 2, 44100, 16, tones(44100, 1.0, 2, {{3000, 0.3}, {6000, 0.3}}));
  const std::string profile22 = dir.file("profile22.wav");
  const std::string profile44 = dir.file("profile44.wav");
  writeSound(profile22, 1, 22050, 16, tones(22050, 1.0, 1, {{3000, 0.5}}));
  writeSound(profile44, 1, 44100, 16, tones(44100, 1.0, 1, {{3000, 0.5}}));
  std::vector<Sound> extracted;
  for (const std::string& profile : {profile22, profile44}) {
    std::string errorText;
    ASSERT_EQ(kex("extract --quiet --input " + q(input) + " --in-profile " + q(profile) +
                      " --in-trigger -30 --lr " + q(lr) + " --io " + q(io),
                  &errorText),
              0)
        << errorText;
    extracted.push_back(readSound(io));
  }
  for (const Sound& inPhase : extracted) {
    // Left of I/O is the in-phase part: 3 kHz is taken, 6 kHz left in L/R.
    EXPECT_GT(energyAt(inPhase, 0, 3000), 1000 * energyAt(inPhase, 0, 6000));
  }
  EXPECT_NEAR(energyAt(extracted[0], 0, 3000), energyAt(extracted[1], 0, 3000),
              0.01 * energyAt(extracted[1], 0, 3000));
}

TEST_F(SampleRatesCommandTest, OscillatorGoesUpToHalfTheInputsRate) {
  const std::string mono96 = dir.file("mono96.wav");
  const std::string mono8 = dir.file("mono8.wav");
  writeSound(mono96, 1, 96000, 16, tones(96000, 0.1, 1, {{100, 0.5}}));
  writeSound(mono8, 1, 8000, 16, tones(8000, 0.1, 1, {{100, 0.5}}));
  struct Case {
    std::string input;
    std::string frequency;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {mono96, "30000", 0, ""},
      {mono96, "48000", 0, ""},
      {mono44, "22050", 0, ""},
      {mono44, "22050.01", 2,
       "kex ringmod: --frequency 22050.01 is above 22050, half the rate of " + mono44 +
           " (44100 Hz)\nRun 'kex ringmod --help' for usage.\n"},
      {mono8, "4001", 2,
       "kex ringmod: --frequency 4001 is above 4000, half the rate of " + mono8 +
           " (8000 Hz)\nRun 'kex ringmod --help' for usage.\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    std::string errorText;
    EXPECT_EQ(kex("ringmod --quiet --mode oscillator --input1 " + q(c.input) + " --frequency " +
                      c.frequency + " --output " + q(out),
                  &errorText),
              c.status)
        << c.frequency;
    EXPECT_EQ(errorText, c.error);
    EXPECT_EQ(std::filesystem::exists(out), c.status == 0) << c.frequency;
  }
  // Another mode ignores the oscillator's frequency, whatever it is.
  std::string errorText;
  EXPECT_EQ(kex("ringmod --quiet --input1 " + q(mono8) + " --input2 " + q(mono8) +
                    " --frequency 30000 --output " + q(out),
                &errorText),
            0)
      << errorText;
}

}  // namespace
