/*
 * Checks that FilterCascade, in its stereo and mono forms, gives bit-identical output to nine
 * ButterworthFilter sections chained one sample at a time. Seeded noise is fed through the cascade
 * in place, in uneven blocks that include a single sample and an empty block, so that filter state
 * must carry across every block boundary. The mono cascade is fed the left channel and must match
 * the left reference. Four cases vary the rate, cutoff and mode, among them a cutoff at half the
 * rate and a 1 Hz cutoff at 8000.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dsp/ButterworthFilter.h"
#include "effects/decimate/FilterCascade.h"

namespace {

// The plain cascade: nine sections, each fed the previous one's output slot.
std::vector<float> plainCascade(const std::vector<float>& input, int rate, float cutoff, int mode) {
  std::vector<std::unique_ptr<ButterworthFilter>> sections;
  for (int k = 0; k < 9; ++k)
    sections.push_back(std::make_unique<ButterworthFilter>(rate, cutoff, mode));
  std::vector<float> output;
  for (float x : input) {
    // The first section reads the input sample; each later one reads samples[0] of the section
    // before it, and the last section's slot is the output.
    const float* in = &x;
    for (auto& section : sections) {
      section->processSample(in);
      in = &section->samples[0];
    }
    output.push_back(*in);
  }
  return output;
}

struct CascadeCase {
  const char* name;
  int rate;
  float cutoff;
  int mode;
};

class FilterCascadeTest : public ::testing::TestWithParam<CascadeCase> {};

TEST_P(FilterCascadeTest, MatchesThePlainCascadeBitForBitAcrossBlocks) {
  const CascadeCase& c = GetParam();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> left(5000), right(5000);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = noise(random);
    // The right channel is half as loud and drawn separately, so a cascade that mixed up its
    // channels would fail.
    right[i] = 0.5f * noise(random);
  }
  const std::vector<float> expectedLeft = plainCascade(left, c.rate, c.cutoff, c.mode);
  const std::vector<float> expectedRight = plainCascade(right, c.rate, c.cutoff, c.mode);

  FilterCascade<2> stereo(c.rate, c.cutoff, c.mode);
  FilterCascade<1> mono(c.rate, c.cutoff, c.mode);
  // Copies, because process overwrites its buffers in place and the originals are still needed.
  std::vector<float> l = left, r = right, m = left;
  // Uneven blocks, a single sample and an empty block among them.
  const int blocks[] = {256, 1, 0, 7, 300, 2, 4434};
  size_t at = 0;
  for (int n : blocks) {
    stereo.process(&l[at], &r[at], n);
    // A null second pointer is how the one-channel cascade is called.
    mono.process(&m[at], nullptr, n);
    at += n;
  }
  ASSERT_EQ(at, left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    // Exact equality, not a tolerance: the cascade must round the same way as the plain chain at
    // every step.
    ASSERT_EQ(l[i], expectedLeft[i]) << i;
    ASSERT_EQ(r[i], expectedRight[i]) << i;
    ASSERT_EQ(m[i], expectedLeft[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, FilterCascadeTest,
    ::testing::Values(CascadeCase{"LowPass1k", 44100, 1000.0f, ButterworthFilter::LowPass},
                      CascadeCase{"HighPass300", 44100, 300.0f, ButterworthFilter::HighPass},
                      CascadeCase{"LowPassAtHalfRate", 44100, 22050.0f, ButterworthFilter::LowPass},
                      CascadeCase{"LowPassLowCutoff", 8000, 1.0f, ButterworthFilter::LowPass}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) { return std::string(info.param.name); });

}  // namespace
