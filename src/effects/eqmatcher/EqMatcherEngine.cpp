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
#include "dsp/SpectralSmear.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "framework/BlockPass.h"
#include "sound/Resampling.h"
#include "sound/SoundStream.h"

namespace {

// The spectral frames run at this nominal rate whatever the file's; only their
// frequency conversion would use it.

// The smallest multiple of N strictly above `frames`: an exact multiple gets a
// whole frame of silence more, which flushes the last spectra.
int64_t passLength(int64_t frames, int n) {
  return (frames / n + 1) * n;
}

// Adds the power of each bin of a packed spectrum (bins 0 ... N/2) to `sums`.
void addPower(const float* frame, int half, double* sums) {
  sums[0] += frame[0] * frame[0];
  for (int k = 1; k < half; ++k) {
    const float re = frame[2 * k];
    const float im = frame[2 * k + 1];
    sums[k] += re * re + im * im;
  }
  sums[half] += frame[1] * frame[1];
}

// The gains laid out as the packed spectrum they multiply: DC, Nyquist, then
// each bin's gain twice (real and imaginary part).
std::vector<double> packedGains(const std::vector<double>& gains, int n) {
  const int half = n / 2;
  std::vector<double> packed(static_cast<size_t>(n));
  packed[0] = gains[0];
  packed[1] = gains[half];
  for (int k = 1; k < half; ++k) packed[2 * k] = packed[2 * k + 1] = gains[k];
  return packed;
}

void applyGains(float* frame, const double* packed, int n) {
  for (int j = 0; j < n; ++j) frame[j] = static_cast<float>(frame[j] * packed[j]);
}

// One analysis pass over a file, read at `rate`: the mean power spectrum of
// each channel. Returns false when the user cancelled.
bool analyzeFile(const std::string& path, AtRate rate, const EqMatcherParams& params,
                 Progress& progress, WorkerPool& pool, double* leftMean, double* rightMean,
                 bool& stereo) {
  SoundStream reader(path, kReaderBlockLength, rate);
  stereo = reader.file->channels == 2;
  const int n = params.frameSize;
  const int half = n / 2;
  SpectralFrame left(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  SpectralFrame right(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  const int64_t total = passLength(reader.file->frameCount, n);
  int64_t spectra = 0;
  ProgressReporter reporter(progress, total);
  const int block = passBlockFrames(left.hop);
  PassBuffers input(block, 2);  // the channels
  double* const means[2] = {leftMean, rightMean};
  // Each channel's powers are summed in the order its spectra formed.
  const SpectralFrame::Visit sum = [&](int lane, const float* spectrum) {
    addPower(spectrum, half, means[lane]);
    if (lane == 0) ++spectra;
  };
  const bool cancelledPass = runBlockPass(
      reporter, total, block,
      [&](int64_t, int count, int slot) {
        reader.ReadFrames(input.at(slot, 0), input.at(slot, 1), count);
      },
      [&](int64_t, int count, int slot, const std::function<void()>& alongside) {
        const SpectralFrame::Lane lanes[2] = {{&left, input.at(slot, 0), nullptr},
                                              {&right, input.at(slot, 1), nullptr}};
        SpectralFrame::analyseBlock({lanes, stereo ? 2u : 1u}, count, pool, sum, alongside);
      },
      [](int64_t, int, int) {});
  if (cancelledPass) return false;
  reader.Close();
  // A pass always holds at least one spectrum: it is longer than N >= hop.
  const double count = static_cast<double>(spectra);
  for (int k = 0; k <= half; ++k) {
    leftMean[k] /= count;
    if (stereo) rightMean[k] /= count;
  }
  return true;
}

}  // namespace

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
      if (threshold >= level) p[k] = 0.0;
    }
  };
  clear(left);
  if (right) clear(right);
}

void EqMatcherEngine::toGains(double* model, const double* input, int last, float strength,
                              float gain) {
  for (int k = 0; k <= last; ++k) {
    model[k] = input[k] != 0.0 ? ((model[k] / input[k] - 1.0) * strength + 1.0) * gain : 0.0;
  }
}

EqMatcherEngine::EqMatcherEngine(const EqMatcherParams& params, Progress& progress,
                                 const OutputFormat& format)
    : SampleBuffer(2) {
  // Checked before any file is touched: the output skip divides by the overlap.
  if (params.overlap < 1) throw BaseError(kOverlapBelowOne);
  const int n = params.frameSize;
  const int half = n / 2;
  const float smear = static_cast<float>(params.smearPercent) / 100.0f;
  const float gain = static_cast<float>(std::pow(10.0, params.gainDb / 10.0));
  const float strength = params.strengthPercent / 100.0f;
  for (auto* spectrum : {&modelLeft, &modelRight, &inputLeft, &inputRight})
    spectrum->assign(static_cast<size_t>(std::max(n, 0)), 0.0);

  bool modelStereo = false;
  bool inputStereo = false;
  // The model at the input's rate, so that their bins are the same frequencies:
  // converted while it is read when the rates differ. An input that cannot be
  // read leaves the model at its own rate and fails in its own pass.
  const AtRate inputRate{readableRate(params.input).value_or(0)};
  WorkerPool pool(params.options.threadCount());
  progress.setStatus(kAnalyzingModelStatus);
  if (!analyzeFile(params.model, inputRate, params, progress, pool, modelLeft.data(),
                   modelRight.data(), modelStereo)) {
    cancelled = true;
    return;
  }
  progress.setStatus(kAnalyzingInputStatus);
  if (!analyzeFile(params.input, inputRate, params, progress, pool, inputLeft.data(),
                   inputRight.data(), inputStereo)) {
    cancelled = true;
    return;
  }

  smearSpectrum(inputLeft.data(), half, smear);
  smearSpectrum(modelLeft.data(), half, smear);
  if (inputStereo) smearSpectrum(inputRight.data(), half, smear);
  if (modelStereo) smearSpectrum(modelRight.data(), half, smear);

  if (params.modelGateDb != kEqGateOff)
    gate(modelLeft.data(), modelStereo ? modelRight.data() : nullptr, half, params.modelGateDb);
  if (params.sourceGateDb != kEqGateOff)
    gate(inputLeft.data(), inputStereo ? inputRight.data() : nullptr, half, params.sourceGateDb);

  if (!inputStereo && modelStereo) inputRight = inputLeft;
  if (inputStereo && !modelStereo) modelRight = modelLeft;
  const bool stereoOut = modelStereo || inputStereo;

  toGains(modelLeft.data(), inputLeft.data(), half, strength, gain);
  if (stereoOut) toGains(modelRight.data(), inputRight.data(), half, strength, gain);

  // Output pass. The output is created with its first frame, so that a cancel
  // before anything was computed leaves no output, as in the analysis passes.
  progress.setStatus(kWritingOutputStatus);
  SoundStream reader(params.input, kRiffType, kReaderBlockLength);
  inputBits = reader.file->bitsPerSample;
  const int rate = reader.file->sampleRate;
  std::optional<SoundStream> writer;
  SpectralFrame left(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  SpectralFrame right(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  const std::vector<double> leftGains = packedGains(modelLeft, n);
  const std::vector<double> rightGains = packedGains(modelRight, n);
  const int64_t total = passLength(reader.file->frameCount, n);
  const int skip = n / params.overlap;
  const int64_t loop = total + 2 * static_cast<int64_t>(n) - skip;
  // A mono input feeding a stereo output goes into both frames.
  const int rightChannel = inputStereo ? 1 : 0;
  const bool track = params.normalize;
  // Reported against the whole loop, so the percentage ends at 100.
  ProgressReporter reporter(progress, loop);
  const int block = passBlockFrames(left.hop);
  // Arrays: the input's channels, then the output's.
  PassBuffers buffers(block, 4);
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
        const int from = blockOffset(skip, first, count);
        if (from == count) return;
        if (!writer) [[unlikely]] {
          writer.emplace(params.normalize ? params.temp : params.output,
                         params.normalize ? OutputFormat{} : format, stereoOut ? 2 : 1, rate,
                         params.normalize ? 32 : inputBits, n);
          outputCreated = true;
        }
        writer->WriteFrames(outLeft + from, outRight + from, count - from);
      });
  if (writer) {
    writer->Close();
    clipped = writer->clippedSamples();
  }
  reader.Close();
}
