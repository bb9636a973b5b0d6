#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/convolve/ConvolveEngine.h"

namespace {

constexpr int kRate = 8000;

// An impulse length that truncates to exactly l frames.
float secondsFor(int l) {
  return (static_cast<float>(l) + 0.5f) / static_cast<float>(kRate);
}

struct Setting {
  const char* label;
  int inputChannels, impulseChannels;
  int l;
  int64_t inputFrames;
  int inputBits;
  bool moving = false, scaleImpulse = false, brighten = false;
  bool normalize = false, mixBack = false;
  float value = 0.0f;
  int windowCode = FunctionTable::kRectangle;
};

// What a run leaves: the output's bytes and the engine's figures.
struct Result {
  std::string bytes;
  float peak;
  int64_t clipped;
  bool cancelled;
  std::vector<int> positions;
};

class ConvolveThreadsTest : public ::testing::Test {
 protected:
  ConvolveParams paramsFor(const Setting& s) {
    writeSound(dir.file("in.wav"), s.inputChannels, kRate, s.inputBits,
               noise(s.inputFrames * s.inputChannels, 41, 0.9f));
    // Longer than the input, so that a moving impulse has frames for every block.
    writeSound(dir.file("ir.wav"), s.impulseChannels, kRate, 32,
               noise((s.inputFrames + 3 * s.l) * s.impulseChannels, 42, 0.9f));
    ConvolveParams params;
    params.input = dir.file("in.wav");
    params.impulse = dir.file("ir.wav");
    params.temp = dir.file("temp.wav");
    params.impulseSeconds = secondsFor(s.l);
    params.windowCode = s.windowCode;
    params.moving = s.moving;
    params.scaleImpulse = s.scaleImpulse;
    params.brighten = s.brighten;
    params.normalize = s.normalize;
    params.mixBack = s.mixBack;
    params.value = s.value;
    return params;
  }

  Result run(ConvolveParams params, int threads, int cancelAtReport = 0) {
    params.options.threads = threads;
    params.output = dir.file("out" + std::to_string(threads) + ".wav");
    ScriptedProgress progress(cancelAtReport, true);
    const ConvolveEngine engine(params, progress);
    return {fileBytes(params.output), engine.peak, engine.clipped, engine.cancelled,
            progress.positions};
  }

  TempDir dir;
};

// Short blocks are grouped into batches of 65536 frames or a little more;
// longer ones (here 91073 frames fixed, 70000 moving) go one to a batch. The
// inputs span several batches, the last partial.
constexpr int64_t kManyBatches = 150000;

const Setting kSettings[] = {
    {"fixed stereo through stereo, short blocks", 2, 2, 50, kManyBatches, 32},
    {"fixed mono through mono, short blocks", 1, 1, 50, kManyBatches, 32},
    {"fixed stereo through mono, long blocks", 2, 1, 40000, 250000, 32},
    {"fixed mono through stereo, long blocks", 1, 2, 40000, 250000, 32},
    {"fixed, input shorter than a block", 2, 2, 40000, 5000, 32},
    {"moving stereo through mono (one impulse spectrum)", 2, 1, 60, kManyBatches, 32, true},
    {"moving mono through mono, long blocks", 1, 1, 70000, 250000, 32, true},
    {"moving, scaled impulse", 2, 2, 300, kManyBatches, 32, true, true, false, false, false, 0.0f,
     FunctionTable::kHamming},
    {"brighten mono through stereo", 1, 2, 100, kManyBatches, 32, false, false, true},
    {"16 bits with a gain that clips", 2, 2, 400, kManyBatches, 16, false, false, false, false,
     false, 40.0f},
    {"normalized", 2, 2, 500, kManyBatches, 32, false, false, false, true},
    {"normalized and mixed back, mono", 1, 1, 70, kManyBatches, 16, false, false, false, true, true,
     60.0f},
    {"normalized and mixed back, moving stereo through mono", 2, 1, 900, kManyBatches, 24, true,
     false, false, true, true, 30.0f, FunctionTable::kBlackman},
    // The normalization pass reads and writes in batches too: several here.
    {"normalized and mixed back, a long stereo input", 2, 1, 300, 600000, 16, false, false, false,
     true, true, 50.0f},
};

TEST_F(ConvolveThreadsTest, EveryThreadCountWritesTheSameBytes) {
  for (const Setting& s : kSettings) {
    const ConvolveParams params = paramsFor(s);
    const Result one = run(params, 1);
    ASSERT_FALSE(one.cancelled) << s.label;
    if (s.inputBits == 16 && !s.normalize) {
      EXPECT_GT(one.clipped, 0) << s.label;
    }
    for (int threads : {2, 3}) {
      const Result many = run(params, threads);
      EXPECT_TRUE(many.bytes == one.bytes) << s.label << ", " << threads << " threads";
      EXPECT_EQ(many.peak, one.peak) << s.label << ", " << threads << " threads";
      EXPECT_EQ(many.clipped, one.clipped) << s.label << ", " << threads << " threads";
      EXPECT_EQ(many.positions, one.positions) << s.label << ", " << threads << " threads";
    }
  }
}

// A cancel lands on the same step whatever the thread count, so the shorter
// output holds the same frames, and a normalized one the same peak.
TEST_F(ConvolveThreadsTest, ACancelKeepsTheSameFramesOnEveryThreadCount) {
  struct Case {
    const Setting& setting;
    std::vector<int> reports;  // the first pass makes 17 reports, the normalization the rest
  };
  const Case cases[] = {{kSettings[0], {1, 4, 9}},
                        {kSettings[3], {1, 4, 9}},
                        {kSettings[6], {1, 4, 9}},
                        {kSettings[10], {1, 9}},
                        {kSettings[13], {9, 20, 30}}};
  for (const auto& [s, reports] : cases) {
    const ConvolveParams params = paramsFor(s);
    for (int report : reports) {
      const Result one = run(params, 1, report);
      ASSERT_TRUE(one.cancelled) << s.label << ", report " << report;
      for (int threads : {2, 3}) {
        const Result many = run(params, threads, report);
        EXPECT_TRUE(many.cancelled) << s.label;
        EXPECT_TRUE(many.bytes == one.bytes)
            << s.label << ", report " << report << ", " << threads << " threads";
        EXPECT_EQ(many.peak, one.peak) << s.label << ", report " << report;
      }
    }
  }
}

}  // namespace
