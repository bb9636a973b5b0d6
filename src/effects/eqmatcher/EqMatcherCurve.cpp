#include "effects/eqmatcher/EqMatcherCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "dsp/Fft.h"
#include "dsp/SpectralFrame.h"
#include "dsp/SpectralSmear.h"
#include "effects/eqmatcher/EqMatcherEngine.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "framework/BlockPass.h"
#include "sound/Resampling.h"
#include "sound/SoundStream.h"

namespace {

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
  const int64_t total = eqMatchPassLength(reader.file->frameCount, n);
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

int64_t eqMatchPassLength(int64_t frames, int n) {
  return (frames / n + 1) * n;
}

std::optional<EqMatcherCurve> analyseEqMatch(const EqMatcherParams& params, Progress& progress) {
  // Checked before any file is touched: the output skip divides by the overlap.
  if (params.overlap < 1) throw BaseError(kOverlapBelowOne);
  const int n = params.frameSize;
  const int half = n / 2;
  const float smear = static_cast<float>(params.smearPercent) / 100.0f;
  const float gain = static_cast<float>(std::pow(10.0, params.gainDb / 10.0));
  const float strength = params.strengthPercent / 100.0f;
  const size_t bins = static_cast<size_t>(std::max(half + 1, 0));
  std::vector<double> modelLeft(bins), modelRight(bins), inputLeft(bins), inputRight(bins);

  bool modelStereo = false;
  bool inputStereo = false;
  // The model at the input's rate, so that their bins are the same frequencies:
  // converted while it is read when the rates differ. An input that cannot be
  // read leaves the model at its own rate and fails in its own pass.
  const int inputRate = readableRate(params.input).value_or(0);
  WorkerPool pool(params.options.threadCount());
  progress.setStatus(kAnalyzingModelStatus);
  if (!analyzeFile(params.model, AtRate{inputRate}, params, progress, pool, modelLeft.data(),
                   modelRight.data(), modelStereo))
    return std::nullopt;
  progress.setStatus(kAnalyzingInputStatus);
  if (!analyzeFile(params.input, AtRate{inputRate}, params, progress, pool, inputLeft.data(),
                   inputRight.data(), inputStereo))
    return std::nullopt;

  smearSpectrum(inputLeft.data(), half, smear);
  smearSpectrum(modelLeft.data(), half, smear);
  if (inputStereo) smearSpectrum(inputRight.data(), half, smear);
  if (modelStereo) smearSpectrum(modelRight.data(), half, smear);

  if (params.modelGateDb != kEqGateOff)
    EqMatcherEngine::gate(modelLeft.data(), modelStereo ? modelRight.data() : nullptr, half,
                          params.modelGateDb);
  if (params.sourceGateDb != kEqGateOff)
    EqMatcherEngine::gate(inputLeft.data(), inputStereo ? inputRight.data() : nullptr, half,
                          params.sourceGateDb);

  if (!inputStereo && modelStereo) inputRight = inputLeft;
  if (inputStereo && !modelStereo) modelRight = modelLeft;
  const bool stereoOut = modelStereo || inputStereo;

  EqMatcherEngine::toGains(modelLeft.data(), inputLeft.data(), half, strength, gain);
  if (stereoOut)
    EqMatcherEngine::toGains(modelRight.data(), inputRight.data(), half, strength, gain);

  EqMatcherCurve curve;
  curve.frameSize = n;
  curve.sampleRate = inputRate;
  curve.inputStereo = inputStereo;
  curve.gains.push_back(std::move(modelLeft));
  curve.inputPowers.push_back(std::move(inputLeft));
  if (stereoOut) {
    curve.gains.push_back(std::move(modelRight));
    curve.inputPowers.push_back(std::move(inputRight));
  }
  return curve;
}

std::vector<float> curveImpulse(const std::vector<double>& gains, int frameSize) {
  const int n = frameSize;
  const int half = n / 2;
  // The gains as a packed spectrum of real values, scaled so that the inverse
  // transform of a flat 1 is 1 at lag 0.
  std::vector<float> response(static_cast<size_t>(n), 0.0f);
  const double scale = 1.0 / n;
  response[0] = static_cast<float>(gains[0] * scale);
  response[1] = static_cast<float>(gains[half] * scale);
  for (int k = 1; k < half; ++k) response[2 * k] = static_cast<float>(gains[k] * scale);
  realFft(response.data(), half, 0);
  // response[m] is lag m, and lag -m wraps round to N - m.
  std::vector<float> impulse(static_cast<size_t>(std::max(n, kShortestCurveFrames)), 0.0f);
  impulse[half] = response[0];
  for (int m = 1; m < half; ++m) {
    // The two lags are equal but for rounding: take one for both.
    impulse[half + m] = impulse[half - m] = response[m];
  }
  return impulse;
}

void writeEqMatchCurve(const EqMatcherCurve& curve, const std::string& path) {
  std::vector<std::vector<float>> impulses;
  for (const std::vector<double>& gains : curve.gains)
    impulses.push_back(curveImpulse(gains, curve.frameSize));
  const int frames = static_cast<int>(impulses.front().size());
  const bool stereo = impulses.size() == 2;
  SoundStream writer(path, kRiffType, stereo ? 2 : 1, curve.sampleRate, 32, frames);
  writer.WriteFrames(impulses.front().data(), impulses.back().data(), frames);
  writer.Close();
}
