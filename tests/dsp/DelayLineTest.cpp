/*
 * Tests DelayLine: each output, read from samples[0] after processSample, is the input delayed by
 * the line's length, with zeros until that many samples have passed. Lengths of zero or less throw
 * BaseError.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/BaseError.h"
#include "dsp/DelayLine.h"

namespace {

std::vector<float> run(DelayLine& line, const std::vector<float>& input) {
  std::vector<float> output;
  for (float x : input) {
    line.processSample(&x);
    output.push_back(line.samples[0]);
  }
  return output;
}

TEST(DelayLine, LengthThreeOutputsZerosThenTheInput) {
  DelayLine line(3);
  EXPECT_EQ(run(line, {1, 2, 3, 4, 5}), (std::vector<float>{0, 0, 0, 1, 2}));
}

TEST(DelayLine, DelaysByItsLengthOverManyWraps) {
  std::vector<float> input(100);
  for (size_t n = 0; n < input.size(); ++n) input[n] = static_cast<float>(n + 1);
  for (int length : {1, 2, 7, 64, 99, 100, 150}) {
    DelayLine line(length);
    const std::vector<float> output = run(line, input);
    for (size_t n = 0; n < input.size(); ++n) {
      // For length 3, output 3 is input 0, which is 1. Lengths 100 and 150 give only zeros for
      // these 100 inputs.
      const float expected = n < static_cast<size_t>(length) ? 0.0f : input[n - length];
      ASSERT_EQ(output[n], expected) << "length " << length << " sample " << n;
    }
  }
}

TEST(DelayLine, RefusesLengthBelowOne) {
  EXPECT_THROW(DelayLine(0), BaseError);
  EXPECT_THROW(DelayLine(-3), BaseError);
}

}  // namespace
