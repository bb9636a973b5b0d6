#include "effects/freqextractor/FreqExtractorEngine.h"

#include <cmath>
#include <optional>
#include <vector>

#include "base/BaseError.h"
#include "dsp/SpectralFrame.h"
#include "dsp/SpectralSmear.h"
#include "sound/SoundStream.h"

namespace {

constexpr int kReadAhead = 8000;
constexpr int kWriteBlock = 2048;

// A magnitude threshold from dB. The bottom of the range is off (-1, below any
// magnitude); otherwise 10^(dB/10), compared with magnitudes as they are.
class Threshold {
 public:
  explicit Threshold(float db)
      : value_(db == -240.0f ? -1.0f : static_cast<float>(std::pow(10.0, db / 10.0))) {}
  float value() const { return value_; }

 private:
  float value_;
};

// The split of one spectrum, bin by bin, on the (magnitude, phase difference)
// pairs of L, R, I and O, in this order: the in-phase part is the weaker
// channel (with its phase), the stronger keeps the rest; the out-of-phase part
// is half of what |l - r| holds beyond that rest; each part is taken from the
// other and dropped below its threshold; a masked part goes back into L and R;
// then the L/R threshold. Thresholds that are off are -1, below any magnitude.
// Written without branches, every pair stored whole, so that the loop
// vectorises; the arithmetic of each bin is that of the rule step by step.
__attribute__((target_clones("avx2", "default"))) void splitBins(
    float* __restrict l, float* __restrict r, float* __restrict in, float* __restrict out,
    const unsigned char* __restrict inMask, const unsigned char* __restrict outMask, int bins,
    float inThreshold, float outThreshold, float lrThreshold) {
  // Every operation runs on every bin and only values are selected, with the
  // quiet comparisons (isless: the same answers, NaN included, but no trap):
  // arithmetic whose result is used under a condition keeps the loop scalar.
  for (int k = 0; k < bins; ++k) {
    const float ml0 = l[2 * k], dl = l[2 * k + 1];
    const float mr0 = r[2 * k], dr = r[2 * k + 1];
    const float mo0 = out[2 * k], dout = out[2 * k + 1];
    const bool leftWeaker = std::isless(ml0, mr0);
    float mi = leftWeaker ? ml0 : mr0;
    const float di = leftWeaker ? dl : dr;
    // The stronger channel less the weaker: |l - r| is exactly that difference.
    float rest = std::fabs(ml0 - mr0);
    rest = std::isgreater(rest, 0.0f) ? rest : 0.0f;
    float ml = leftWeaker ? 0.0f : rest;
    float mr = leftWeaker ? rest : 0.0f;
    // (|O| - |L| - |R|) / 2 with one of the two 0.
    float mo = (mo0 - rest) / 2.0f;
    mo = std::isgreater(mo, 0.0f) ? mo : 0.0f;
    mo = std::isless(mo, outThreshold) ? 0.0f : mo;
    mi = mi - mo;
    mi = std::isgreater(mi, 0.0f) ? mi : 0.0f;
    mi = std::isless(mi, inThreshold) ? 0.0f : mi;
    // A masked part goes back into both channels; adding 0 changes nothing.
    const float inBack = inMask[k] != 0 ? 0.0f : mi;
    ml = ml + inBack;
    mr = mr + inBack;
    mi = inMask[k] != 0 ? mi : 0.0f;
    const float outBack = outMask[k] != 0 ? 0.0f : mo;
    ml = ml + outBack;
    mr = mr + outBack;
    mo = outMask[k] != 0 ? mo : 0.0f;
    ml = std::isless(ml, lrThreshold) ? 0.0f : ml;
    mr = std::isless(mr, lrThreshold) ? 0.0f : mr;
    l[2 * k] = ml;
    l[2 * k + 1] = dl;
    r[2 * k] = mr;
    r[2 * k + 1] = dr;
    in[2 * k] = mi;
    in[2 * k + 1] = di;
    out[2 * k] = mo;
    out[2 * k + 1] = dout;
  }
}

// Builds one profile mask: the profile's mean magnitude per bin and channel,
// smeared across frequency, against the trigger threshold; 1 where the mean
// reaches it (or, inverted, where it does not).
void analyzeProfile(SoundStream& reader, const FreqExtractorParams& params, Progress& progress,
                    std::vector<unsigned char>& mask, float triggerDb, bool invert,
                    float smearPercent) {
  const int n = params.frameSize;
  const int half = n / 2;
  const bool stereo = reader.file->channels == 2;
  const int64_t total = (reader.file->frameCount / n + 1) * n;
  std::vector<float> sums(static_cast<size_t>(n), 0.0f);
  SpectralFrame left(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  SpectralFrame right(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  int64_t spectra = 0;
  ProgressReporter reporter(progress, total);
  for (int64_t j = 0; j < total; ++j) {
    reader.ReadFrame();
    if (stereo) right.pushSample(&reader.samples[1]);
    if (left.pushSample(&reader.samples[0])) {
      ++spectra;
      left.toPolar(SpectralFrame::kFrequencies);
      for (int k = 0; k <= half; ++k) sums[k] += left.spectrum[2 * k];
      if (stereo) {
        right.toPolar(SpectralFrame::kFrequencies);
        for (int k = 0; k <= half; ++k) sums[k] += right.spectrum[2 * k];
      }
    }
    // A cancel cuts the profile short; the mask comes from what was summed.
    if (reporter.cancelledAfter(j)) break;
  }
  smearSpectrum(sums.data(), half, smearPercent / 100.0f);
  // A pass cancelled before its first spectrum counts as a silent profile.
  const float count = static_cast<float>(spectra * (stereo ? 2 : 1));
  const Threshold trigger(triggerDb);
  for (int k = 0; k <= half; ++k) {
    const float mean = spectra > 0 ? sums[k] / count : 0.0f;
    const bool reached = mean >= trigger.value();
    mask[k] = reached != invert ? 1 : 0;
  }
}

}  // namespace

FreqExtractorEngine::FreqExtractorEngine(const FreqExtractorParams& params, Progress& progress,
                                         const OutputFormat& lrFormat, const OutputFormat& ioFormat)
    : SampleBuffer(4) {
  // Checked before any file is touched: the output skip divides by the overlap.
  if (params.overlap < 1) throw BaseError(kOverlapBelowOne);
  SoundStream reader(params.inputPath, kRiffType, kReadAhead);
  if (reader.file->channels != 2) throw BaseError(kInputMustBeStereo);
  // The profiles are opened before the outputs are created, so that a profile
  // that cannot be read leaves the outputs as they were.
  std::optional<SoundStream> inProfile;
  std::optional<SoundStream> outProfile;
  // A profile's mask is per bin of the input's spectrum, so the profile is read
  // at the input's rate (converted when it differs): bin k is then the same
  // frequency, k * rate / N, in both.
  const AtRate inputRate{reader.file->sampleRate};
  if (params.UseI) inProfile.emplace(params.inProfilePath, kReadAhead, inputRate);
  if (params.UseO) outProfile.emplace(params.outProfilePath, kReadAhead, inputRate);
  // The frames refuse a frame size they cannot run, also before any output exists.
  const int n = params.frameSize;
  const int half = n / 2;
  SpectralFrame frameL(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  SpectralFrame frameR(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  SpectralFrame frameI(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  SpectralFrame frameO(n, params.windowCode, params.overlap, 100, kSpectralFrameRate);
  const int rate = reader.file->sampleRate;
  const int bits = reader.file->bitsPerSample;
  inputBits = bits;
  SoundStream lrWriter(params.lrPath, lrFormat, 2, rate, bits, kWriteBlock);
  SoundStream ioWriter(params.ioPath, ioFormat, 2, rate, bits, kWriteBlock);

  inPhaseMask.assign(static_cast<size_t>(n), 1);
  outPhaseMask.assign(static_cast<size_t>(n), 1);

  const Threshold inThreshold(params.IThresh);
  const Threshold outThreshold(params.OThresh);
  const Threshold lrThreshold(params.LRThresh);
  if (params.UseI) {
    progress.setStatus(kAnalyzingInPhaseStatus);
    analyzeProfile(*inProfile, params, progress, inPhaseMask, params.ITThresh, params.IExclude,
                   params.ISmear);
    inProfile->Close();
  }
  if (params.UseO) {
    progress.setStatus(kAnalyzingOutOfPhaseStatus);
    analyzeProfile(*outProfile, params, progress, outPhaseMask, params.OTThresh, params.OExclude,
                   params.OSmear);
    outProfile->Close();
  }

  progress.setStatus(kExtractingStatus);
  const int64_t frames = reader.file->frameCount;
  const int skip = n / params.overlap;
  const int64_t loop = frames + 2 * static_cast<int64_t>(n) - skip;
  float* l = frameL.spectrum;
  float* r = frameR.spectrum;
  float* in = frameI.spectrum;
  float* out = frameO.spectrum;
  const unsigned char* inMask = inPhaseMask.data();
  const unsigned char* outMask = outPhaseMask.data();
  // Reported against the whole loop, so the percentage ends at 100.
  ProgressReporter reporter(progress, loop);
  for (int64_t i = 0; i < loop; ++i) {
    reader.ReadFrame();
    const float difference = reader.samples[0] - reader.samples[1];
    frameI.pushSample(&reader.samples[0]);
    frameO.pushSample(&difference);
    frameL.pushSample(&reader.samples[0]);
    if (frameR.pushSample(&reader.samples[1])) {
      frameL.toPolar(SpectralFrame::kPhaseDifferences);
      frameR.toPolar(SpectralFrame::kPhaseDifferences);
      frameO.toPolar(SpectralFrame::kPhaseDifferences);
      splitBins(l, r, in, out, inMask, outMask, half + 1, inThreshold.value(), outThreshold.value(),
                lrThreshold.value());
      frameL.fromPolar(SpectralFrame::kPhaseDifferences);
      frameR.fromPolar(SpectralFrame::kPhaseDifferences);
      frameI.fromPolar(SpectralFrame::kPhaseDifferences);
      frameO.fromPolar(SpectralFrame::kPhaseDifferences);
    }
    frameL.popSample();
    frameR.popSample();
    frameI.popSample();
    frameO.popSample();
    float* lr = samples;      // slots 0, 1: left, right
    float* io = samples + 2;  // slots 2, 3: in-phase, out-of-phase
    lr[0] = frameL.samples[0];
    lr[1] = frameR.samples[0];
    io[0] = frameI.samples[0];
    io[1] = frameO.samples[0];
    // A component not extracted goes back where it came from.
    if (!params.DoInPhase) {
      lr[0] += io[0];
      lr[1] += io[0];
      io[0] = 0.0f;
    }
    if (!params.DoOutPhase) {
      lr[0] += io[1];
      lr[1] -= io[1];
      io[1] = 0.0f;
    }
    if (i >= skip) {
      lrWriter.WriteFrame(&lr[0], &lr[1]);
      ioWriter.WriteFrame(&io[0], &io[1]);
    }
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  lrWriter.Close();
  ioWriter.Close();
  clipped = lrWriter.clippedSamples() + ioWriter.clippedSamples();
  reader.Close();
}
