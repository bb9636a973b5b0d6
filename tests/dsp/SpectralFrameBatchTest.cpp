/*
 * Checks SpectralFrame's block entry points against its per-sample protocol. For each lane, a
 * fresh frame is driven one sample at a time, optionally editing each formed spectrum with `tilt`,
 * to produce the reference output. The same inputs then go through passBlock or analyseBlock on
 * two lanes with worker pools of different sizes, and the outputs or visited spectra must match
 * exactly. Each Lane pairs a frame with input and output pointers, which are advanced by the
 * samples already done. The last two tests check that passBlock throws BaseError for lanes out of
 * step, and that an exception thrown by the edit reaches the caller.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "base/BaseError.h"
#include "base/Threads.h"
#include "dsp/FunctionTable.h"
#include "dsp/SpectralFrame.h"

namespace {

// Sample rate given to every frame built in this file.
constexpr int kRate = 44100;

// An edit that depends on the spectrum alone and on its lane: a tilt across
// the bins and a cleared band, so that a spectrum edited twice, skipped, or
// given to the wrong lane shows in the output.
void tilt(int lane, float* spectrum, int n) {
  // k % 7 cycles the gain through 1, 1.25, … 2.5 every seven slots; for example, slot 9 gives 9 %
  // 7 = 2, a gain of 1.5.
  for (int k = 0; k < n; ++k) spectrum[k] *= 1.0f + static_cast<float>(k % 7) * 0.25f;
  // For n = 512 this clears slots 128 to 169, because n / 3 = 170 is exclusive. For n = 8 both
  // bounds are 2, so nothing is cleared.
  for (int k = n / 4; k < n / 3; ++k) spectrum[k] = 0.0f;
  // Slot 0 is halved on lane 0 and doubled on lane 1, so an edit applied with the wrong lane index
  // changes the output.
  spectrum[0] *= lane == 0 ? 0.5f : 2.0f;
}

// The per-sample protocol, each spectrum edited by `tilt` when `edit`.
std::vector<float> perSample(SpectralFrame& sf, const std::vector<float>& input, int lane,
                             bool edit) {
  std::vector<float> output;
  for (float x : input) {
    // pushSample returns true only when a spectrum has formed, so the edit runs once per spectrum.
    // popSample runs on every sample and leaves the output sample in samples[0].
    if (sf.pushSample(&x) && edit) tilt(lane, sf.frame, sf.frameLength);
    sf.popSample();
    output.push_back(sf.samples[0]);
  }
  return output;
}

// One run's constructor arguments plus the input length per lane; the hop follows frameLength /
// (overlap + 1), so Hop102 is 512 / 5 and NoHop is 16 / 21 = 0.
struct BatchCase {
  const char* name;
  int frameLength;
  int overlap;
  int stretchPercent;
  int samples;
};

// Hops of several lengths, none (every sample forms a spectrum), a stretched
// output ring, and a run whose spectra overflow one batch's room.
const BatchCase kBatchCases[] = {
    {"Hop102", 512, 4, 100, 20000},
    {"HopEqualsFrame", 64, 0, 100, 3000},
    {"NoHop", 16, 20, 100, 3000},
    {"Stretched", 256, 3, 250, 9000},
    {"MoreSpectraThanOneBatchHolds", 8, 8, 100, 300000},
};

class SpectralFrameBatch : public testing::TestWithParam<BatchCase> {};

// Blocks of uneven lengths, handed over to and from per-sample calls, on pools
// of one to three threads: every output sample is the per-sample protocol's.
TEST_P(SpectralFrameBatch, PassBlockGivesThePerSampleOutputOnAnyPool) {
  const BatchCase& c = GetParam();
  // Each lane gets a different input, so output written to the other lane's buffer cannot pass.
  const std::vector<float> inputs[2] = {noise(c.samples, 7, 0.8f), noise(c.samples, 8, 0.3f)};
  // The expected outputs are rebuilt for each edit setting, since tilt changes what comes out.
  for (const bool edit : {false, true}) {
    std::vector<float> expected[2];
    for (int lane = 0; lane < 2; ++lane) {
      // A SpectralFrame carries its ring and history from sample to sample, so each reference lane
      // needs a frame of its own.
      SpectralFrame reference(c.frameLength, FunctionTable::kHamming, c.overlap, c.stretchPercent,
                              kRate);
      expected[lane] = perSample(reference, inputs[lane], lane, edit);
    }
    // The frames are rebuilt inside this loop, so every pool size starts from the same fresh state
    // as the reference.
    for (const int threads : {1, 2, 3}) {
      WorkerPool pool(threads);
      SpectralFrame left(c.frameLength, FunctionTable::kHamming, c.overlap, c.stretchPercent,
                         kRate);
      SpectralFrame right(c.frameLength, FunctionTable::kHamming, c.overlap, c.stretchPercent,
                          kRate);
      SpectralFrame* frames[2] = {&left, &right};
      std::vector<float> outputs[2] = {std::vector<float>(inputs[0].size()),
                                       std::vector<float>(inputs[1].size())};
      // tilt depends on the lane index, so matching output shows that passBlock hands each lane's
      // position in the lanes array to the edit.
      const SpectralFrame::Edit editor = [&](int lane, float* spectrum) {
        tilt(lane, spectrum, c.frameLength);
      };
      // The first samples one by one, then blocks of 1, 7, 1000 and the rest.
      int done = 0;
      // A per-sample lead of 37 leaves each frame partway through a hop (102 for Hop102, 64 for
      // HopEqualsFrame), so passBlock must resume mid-hop. The min only matters if a case had
      // fewer samples.
      const int perSampleLead = std::min(37, c.samples);
      for (int lane = 0; lane < 2; ++lane) {
        const std::vector<float> lead(inputs[lane].begin(), inputs[lane].begin() + perSampleLead);
        const std::vector<float> out = perSample(*frames[lane], lead, lane, edit);
        std::copy(out.begin(), out.end(), outputs[lane].begin());
      }
      done = perSampleLead;
      // The final length is clipped to what is left. After 37 + 1 + 7 + 1000 = 1045 samples, a
      // 3000-sample case gets a last block of 1955.
      for (const int length : {1, 7, 1000, c.samples}) {
        const int count = std::min(length, c.samples - done);
        // Both pointers are offset by `done`, so each block continues where the previous one
        // stopped.
        const SpectralFrame::Lane lanes[2] = {
            {&left, inputs[0].data() + done, outputs[0].data() + done},
            {&right, inputs[1].data() + done, outputs[1].data() + done}};
        // When not editing, an empty Edit is passed, to match the reference run that never called
        // tilt.
        SpectralFrame::passBlock(lanes, count, pool, edit ? editor : SpectralFrame::Edit{});
        done += count;
      }
      // The lead and the four blocks together must have consumed every sample.
      ASSERT_EQ(done, c.samples);
      for (int lane = 0; lane < 2; ++lane) {
        // Exact equality, not a tolerance: the block path must produce the same floats as the
        // per-sample path.
        ASSERT_EQ(outputs[lane], expected[lane])
            << "lane " << lane << ", " << threads << " threads, edit " << edit;
      }
    }
  }
}

// The spectra an analysis-only block forms are the per-sample protocol's, each
// lane's in the order they formed.
TEST_P(SpectralFrameBatch, AnalyseBlockVisitsThePerSampleSpectraInOrder) {
  const BatchCase& c = GetParam();
  const std::vector<float> inputs[2] = {noise(c.samples, 3, 0.8f), noise(c.samples, 4, 0.5f)};
  std::vector<std::vector<float>> expected[2];
  for (int lane = 0; lane < 2; ++lane) {
    // popSample is never called on the reference, so it only analyses, as analyseBlock does with
    // no output pointer.
    SpectralFrame reference(c.frameLength, FunctionTable::kKaiser, c.overlap, c.stretchPercent,
                            kRate);
    for (float x : inputs[lane]) {
      if (reference.pushSample(&x))
        expected[lane].emplace_back(reference.frame, reference.frame + c.frameLength);
    }
  }
  for (const int threads : {1, 3}) {
    WorkerPool pool(threads);
    SpectralFrame left(c.frameLength, FunctionTable::kKaiser, c.overlap, c.stretchPercent, kRate);
    SpectralFrame right(c.frameLength, FunctionTable::kKaiser, c.overlap, c.stretchPercent, kRate);
    std::vector<std::vector<float>> visited[2];
    // Copies frameLength floats from each visited spectrum into that lane's list, in the order
    // visits arrive.
    const SpectralFrame::Visit visit = [&](int lane, const float* spectrum) {
      visited[lane].emplace_back(spectrum, spectrum + c.frameLength);
    };
    for (int done = 0; done < c.samples;) {
      // Blocks of 4999: a 3000-sample case is one block, and 300000 samples take 61 blocks, the
      // last of 60.
      const int count = std::min(4999, c.samples - done);
      // The output pointers are null because analysis writes no samples.
      const SpectralFrame::Lane lanes[2] = {{&left, inputs[0].data() + done, nullptr},
                                            {&right, inputs[1].data() + done, nullptr}};
      SpectralFrame::analyseBlock(lanes, count, pool, visit);
      done += count;
    }
    for (int lane = 0; lane < 2; ++lane) {
      // The counts are compared first, so a missing or extra spectrum is reported before any
      // contents.
      ASSERT_EQ(visited[lane].size(), expected[lane].size()) << threads << " threads";
      for (size_t s = 0; s < expected[lane].size(); ++s)
        ASSERT_EQ(visited[lane][s], expected[lane][s]) << "spectrum " << s << ", lane " << lane;
    }
  }
}

// Each instance is named after its BatchCase.
INSTANTIATE_TEST_SUITE_P(Cases, SpectralFrameBatch, testing::ValuesIn(kBatchCases),
                         [](const testing::TestParamInfo<BatchCase>& info) {
                           return std::string(info.param.name);
                         });

// Frame a has a length of 64 and a hop of 16. The others differ in length (128), in hop (64 / 2 =
// 32), or in position (`late` has already taken one sample); pairing a with any of them must
// throw.
TEST(SpectralFrameBatchLanes, RefusesFramesThatDoNotRunInStep) {
  WorkerPool pool(2);
  const std::vector<float> input(100, 0.5f);
  std::vector<float> output(100);
  SpectralFrame a(64, FunctionTable::kHamming, 3, 100, kRate);
  SpectralFrame otherLength(128, FunctionTable::kHamming, 3, 100, kRate);
  SpectralFrame otherHop(64, FunctionTable::kHamming, 1, 100, kRate);
  SpectralFrame late(64, FunctionTable::kHamming, 3, 100, kRate);
  const float x = 0.25f;
  late.pushSample(&x);
  late.popSample();
  for (SpectralFrame* b : {&otherLength, &otherHop, &late}) {
    const SpectralFrame::Lane lanes[2] = {{&a, input.data(), output.data()},
                                          {b, input.data(), output.data()}};
    EXPECT_THROW(SpectralFrame::passBlock(lanes, 100, pool, {}), BaseError);
  }
}

TEST(SpectralFrameBatchLanes, AnEditsFailureReachesTheCaller) {
  WorkerPool pool(2);
  const std::vector<float> input(1000, 0.5f);
  std::vector<float> output(1000);
  SpectralFrame frame(64, FunctionTable::kHamming, 3, 100, kRate);
  const SpectralFrame::Lane lane{&frame, input.data(), output.data()};
  // With a hop of 16, a 1000-sample block forms spectra, so the throwing edit runs. The test also
  // requires that the exception keeps its own type after passing through the pool.
  EXPECT_THROW(SpectralFrame::passBlock({&lane, 1}, 1000, pool,
                                        [](int, float*) { throw std::runtime_error("edit"); }),
               std::runtime_error);
}

}  // namespace
