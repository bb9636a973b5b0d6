/*
 * Turns measured spectra into per-bin gains and applies them to the input. gate clears weak bins
 * against the strongest bin of either channel, and toGains overwrites the model's powers with
 * gains. One constructor measures a curve first and sets cancelled when the user cancels. The
 * other reuses a given curve after checking the overlap. Both then call writeOutput, which copies
 * the curve into the members, streams the input through SpectralFrame blocks that multiply each
 * packed spectrum by its channel's gains, tracks the peak for normalizing and creates the output
 * only when its first frame is written.
 */
#include "effects/eqmatcher/EqMatcherEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "dsp/SpectralFrame.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "framework/BlockPass.h"
#include "sound/SoundStream.h"

namespace {

// The gains laid out as the packed spectrum they multiply: DC, Nyquist, then
// each bin's gain twice (real and imaginary part).
std::vector<double> packedGains(const std::vector<double>& gains, int n) {
  // For n = 8 (half 4), packed is [g0, g4, g1, g1, g2, g2, g3, g3], matching the DC, Nyquist,
  // re/im layout that addPower reads.
  const int half = n / 2;
  std::vector<double> packed(static_cast<size_t>(n));
  packed[0] = gains[0];
  packed[1] = gains[half];
  for (int k = 1; k < half; ++k) packed[2 * k] = packed[2 * k + 1] = gains[k];
  return packed;
}

void applyGains(float* frame, const double* packed, int n) {
  // Each value is multiplied in double and narrowed back to float in place; the real and imaginary
  // parts get the same factor, so phase is kept.
  for (int j = 0; j < n; ++j) frame[j] = static_cast<float>(frame[j] * packed[j]);
}

}  // namespace

// One reference serves both channels: the largest power in either. For a reference of 1.0 and
// gateDb −60, a bin at 1e-7 (−70 dB) is cleared and one at 1e-5 (−50 dB) is kept.
void EqMatcherEngine::gate(double* left, double* right, int last, int gateDb) {
  float reference = 0.0f;
  for (int k = 0; k <= last; ++k) {
    if (left[k] > reference) reference = static_cast<float>(left[k]);
    if (right && right[k] > reference) reference = static_cast<float>(right[k]);
  }
  const float threshold = static_cast<float>(gateDb);
  auto clear = [&](double* p) {
    for (int k = 0; k <= last; ++k) {
      const float level =
          p[k] > 0.0
              ? static_cast<float>(10.0 * std::log10(static_cast<double>(static_cast<float>(p[k])) /
                                                     static_cast<double>(reference)))
              : -std::numeric_limits<float>::infinity();
      // Levels at or below the threshold are cleared, and zero bins (−∞ dB) always count as below
      // it.
      if (threshold >= level) p[k] = 0.0;
    }
  };
  clear(left);
  if (right) clear(right);
}

void EqMatcherEngine::toGains(double* model, const double* input, int last, float strength,
                              float gain) {
  for (int k = 0; k <= last; ++k) {
    // For model 4, input 1, strength 0.5 and gain 1, the result is (3 × 0.5 + 1) × 1 = 2.5.
    // Strength 0 leaves only the gain factor. A bin with no input power gets 0.
    model[k] = input[k] != 0.0 ? ((model[k] / input[k] - 1.0) * strength + 1.0) * gain : 0.0;
  }
}

EqMatcherEngine::EqMatcherEngine(const EqMatcherParams& params, Progress& progress,
                                 const OutputFormat& format)
    : SampleBuffer(2) {
  const std::optional<EqMatcherCurve> curve = analyseEqMatch(params, progress);
  // On a user cancel nothing is opened for writing, so no output file exists.
  if (!curve) {
    cancelled = true;
    return;
  }
  writeOutput(params, *curve, progress, format);
}

EqMatcherEngine::EqMatcherEngine(const EqMatcherParams& params, const EqMatcherCurve& curve,
                                 Progress& progress, const OutputFormat& format)
    : SampleBuffer(2) {
  // Checked here because this path skips analyseEqMatch, which makes the same check, and the skip
  // below divides by the overlap.
  if (params.overlap < 1) throw BaseError(kOverlapBelowOne);
  writeOutput(params, curve, progress, format);
}

void EqMatcherEngine::writeOutput(const EqMatcherParams& params, const EqMatcherCurve& curve,
                                  Progress& progress, const OutputFormat& format) {
  const int n = curve.frameSize;
  const size_t bins = static_cast<size_t>(n / 2 + 1);
  modelLeft = curve.gains[0];
  inputLeft = curve.inputPowers[0];
  const bool stereoCurve = curve.channels() == 2;
  // A mono curve leaves the right members at zero; the right lane then uses the left gains.
  modelRight = stereoCurve ? curve.gains[1] : std::vector<double>(bins, 0.0);
  inputRight = stereoCurve ? curve.inputPowers[1] : std::vector<double>(bins, 0.0);

  // Output pass. The output is created with its first frame, so that a cancel
  // before anything was computed leaves no output, as in the analysis passes.
  progress.setStatus(kWritingOutputStatus);
  // Read at the file's own rate with no conversion, so it must match the rate the curve was
  // measured at.
  SoundStream reader(params.input, kRiffType, kReaderBlockLength);
  inputBits = reader.file->bitsPerSample;
  const int rate = reader.file->sampleRate;
  if (rate != curve.sampleRate) throw BaseError(kCurveRateDiffers, params.input);
  const bool inputStereo = reader.file->channels == 2;
  const bool stereoOut = stereoCurve || inputStereo;
  std::optional<SoundStream> writer;
  WorkerPool pool(params.options.threadCount());
  SpectralFrame left(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  SpectralFrame right(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  const std::vector<double> leftGains = packedGains(modelLeft, n);
  // A mono curve serves both channels of a stereo input.
  const std::vector<double> rightGains = packedGains(stereoCurve ? modelRight : modelLeft, n);
  const int64_t total = eqMatchPassLength(reader.file->frameCount, n);
  // For n = 2048 and overlap 4, the first 512 output frames are dropped.
  const int skip = n / params.overlap;
  // For a 1000-frame input at n = 2048, total is 2048, and loop is 2048 + 4096 − 512 = 5632.
  const int64_t loop = total + 2 * static_cast<int64_t>(n) - skip;
  // A mono input feeding a stereo output goes into both frames.
  const int rightChannel = inputStereo ? 1 : 0;
  const bool track = params.normalize;
  // Reported against the whole loop, so the percentage ends at 100.
  ProgressReporter reporter(progress, loop);
  const int block = passBlockFrames(left.hop);
  // Arrays: the input's channels, then the output's.
  PassBuffers buffers(block, 4);
  // Indexed by lane: 0 is left and 1 is right.
  const double* const gains[2] = {leftGains.data(), rightGains.data()};
  const SpectralFrame::Edit equalize = [&](int lane, float* spectrum) {
    applyGains(spectrum, gains[lane], n);
  };
  cancelled = runBlockPass(
      reporter, loop, block,
      [&](int64_t, int count, int slot) {
        reader.ReadFrames(buffers.at(slot, 0), buffers.at(slot, 1), count);
      },
      [&](int64_t, int count, int slot, const std::function<void()>& alongside) {
        const SpectralFrame::Lane lanes[2] = {
            {&left, buffers.at(slot, 0), buffers.at(slot, 2)},
            {&right, buffers.at(slot, rightChannel), buffers.at(slot, 3)}};
        SpectralFrame::passBlock({lanes, stereoOut ? 2u : 1u}, count, pool, equalize, alongside);
      },
      [&](int64_t first, int count, int slot) {
        const float* outLeft = buffers.at(slot, 2);
        const float* outRight = buffers.at(slot, 3);
        // Every popped sample counts, also the skipped ones.
        if (track) {
          for (int j = 0; j < count; ++j) {
            peak = std::max(peak, std::fabs(outLeft[j]));
            if (stereoOut) peak = std::max(peak, std::fabs(outRight[j]));
          }
        }
        // from == count means the whole block lies within the skipped frames.
        const int from = blockOffset(skip, first, count);
        if (from == count) return;
        if (!writer) [[unlikely]] {
          // Normalizing writes 32-bit floats to the temp file with a default format. Otherwise the
          // output gets the caller's format at the input's bit depth.
          writer.emplace(params.normalize ? params.temp : params.output,
                         params.normalize ? OutputFormat{} : format, stereoOut ? 2 : 1, rate,
                         params.normalize ? 32 : inputBits, n);
          outputCreated = true;
        }
        writer->WriteFrames(outLeft + from, outRight + from, count - from);
      });
  // A run cancelled before its first written frame has no writer; clippedSamples is read only
  // after Close.
  if (writer) {
    writer->Close();
    clipped = writer->clippedSamples();
  }
  reader.Close();
}
