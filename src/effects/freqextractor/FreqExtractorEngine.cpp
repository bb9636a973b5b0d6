#include "effects/freqextractor/FreqExtractorEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "dsp/Fft.h"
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

// The signals of the extraction: left, right, in-phase, out-of-phase. I is
// resynthesized only: its analysis would be overwritten unread, and O is
// analysed from l - r.
enum Signal { kLeft, kRight, kInPhase, kOutOfPhase, kSignals };
constexpr Signal kAnalysed[] = {kLeft, kRight, kOutOfPhase};

// Each signal's frames: the analysis side keeps the phases its differences are
// taken from, the synthesis side the running phases, so the two sides of one
// signal may work on different blocks at once. Built before any output exists,
// so that a frame size they refuse touches no file.
struct SpectralFrames {
  explicit SpectralFrames(const FreqExtractorParams& params) {
    for (int s = 0; s < kSignals; ++s) {
      if (s != kInPhase) {
        analysis[s].emplace(params.frameSize, params.windowCode, params.overlap, 100,
                            kSpectralFrameRate);
      }
      synthesis[s].emplace(params.frameSize, params.windowCode, params.overlap, 100,
                           kSpectralFrameRate);
    }
  }
  std::optional<SpectralFrame> analysis[kSignals];
  std::optional<SpectralFrame> synthesis[kSignals];
};

// Samples per block, and the most floats a block's spectra of one signal take.
// Threads take long blocks, few wake-ups; one thread short ones, which keep
// the spectra in the cache between the stages.
constexpr int kBlockSamples = 65536;
constexpr int kOneThreadBlockSamples = 4096;
constexpr int64_t kMostSpectrumFloats = int64_t{1} << 20;

// The extraction pass, block by block, as a pipeline: on each step block b + 2
// is read, block b + 1 analysed (window, forward transform, polar form),
// block b split and resynthesized (cartesian form, inverse transform,
// overlap-add) and block b - 1 written, the stages' parts running as pool
// tasks. A signal's analysis is one task, and so is its synthesis: each frame's
// phases follow from the previous frame's. Every value is computed as one
// SpectralFrame per signal fed sample by sample computes it, in the same order,
// so the outputs are the same for any number of threads.
class Extraction {
 public:
  Extraction(const FreqExtractorParams& params, SpectralFrames& frames, const unsigned char* inMask,
             const unsigned char* outMask, SoundStream& reader, SoundStream& lrWriter,
             SoundStream& ioWriter)
      : params_(params),
        frames_(frames),
        inMask_(inMask),
        outMask_(outMask),
        reader_(reader),
        lrWriter_(lrWriter),
        ioWriter_(ioWriter),
        n_(params.frameSize),
        half_(n_ / 2),
        step_(std::max(frames.synthesis[kLeft]->hop, 1)),
        spectra_(static_cast<int>(std::clamp<int64_t>(
            std::min<int64_t>(
                (params.options.threadCount() > 1 ? kBlockSamples : kOneThreadBlockSamples) / step_,
                kMostSpectrumFloats / (n_ + 2)),
            1, kBlockSamples))),
        block_(spectra_ * step_),
        // Block b - 1 is read while block b adds up to n_ samples past its end.
        ring_(2 * block_ + n_),
        skip_(n_ / params.overlap),
        loop_(reader.file->frameCount + 2 * static_cast<int64_t>(n_) - skip_),
        blocks_((loop_ + block_ - 1) / block_),
        inThreshold_(params.IThresh),
        outThreshold_(params.OThresh),
        lrThreshold_(params.LRThresh) {
    for (auto& buffer : input_) {
      for (auto& channel : buffer) channel.assign(static_cast<size_t>(n_ + block_), 0.0f);
    }
    const size_t spectrumFloats = static_cast<size_t>(spectra_) * static_cast<size_t>(n_ + 2);
    for (auto& parity : polar_) {
      for (auto& signal : parity) signal.assign(spectrumFloats, 0.0f);
    }
    for (auto& signal : sums_) signal.assign(static_cast<size_t>(ring_), 0.0f);
    for (auto& signal : output_) signal.assign(static_cast<size_t>(block_), 0.0f);
  }

  // Runs the pass; true when it was cancelled.
  bool run(Progress& progress) {
    WorkerPool pool(params_.options.threadCount());
    // Reported against the whole loop, so the percentage ends at 100.
    ProgressReporter reporter(progress, loop_);
    std::vector<std::function<void()>> tasks;
    for (int64_t b = -2; b <= blocks_; ++b) {
      int64_t stop = -1;
      int first = 0;
      int end = 0;
      if (b - 1 >= 0) {
        const int64_t start = (b - 1) * block_;
        stop = reporter.cancelledWithin(start, start + count(b - 1) - 1);
        end = stop >= 0 ? static_cast<int>(stop - start) + 1 : count(b - 1);
        collect(b - 1, end);
        first = static_cast<int>(std::clamp<int64_t>(skip_ - start, 0, end));
      }
      if (stop >= 0) {
        write(lrWriter_, kLeft, kRight, first, end);
        write(ioWriter_, kInPhase, kOutOfPhase, first, end);
        return true;
      }
      tasks.clear();
      if (b >= 0 && b < blocks_) {
        split(b);
        for (int s = 0; s < kSignals; ++s) tasks.emplace_back([=, this] { synthesize(b, s); });
      }
      if (b + 1 >= 0 && b + 1 < blocks_) {
        for (Signal s : kAnalysed) tasks.emplace_back([=, this] { analyse(b + 1, s); });
      }
      if (b + 2 < blocks_) tasks.emplace_back([=, this] { read(b + 2); });
      if (end > first) {
        tasks.emplace_back([=, this] { write(lrWriter_, kLeft, kRight, first, end); });
        tasks.emplace_back([=, this] { write(ioWriter_, kInPhase, kOutOfPhase, first, end); });
      }
      pool.run(static_cast<int>(tasks.size()), [&](int i) { tasks[static_cast<size_t>(i)](); });
    }
    return false;
  }

 private:
  // Samples of block b: whole blocks, the last cut at the loop's end.
  int count(int64_t b) const {
    return static_cast<int>(std::min<int64_t>(block_, loop_ - b * block_));
  }
  // Frames formed in block b: one after every step_ samples.
  int spectraIn(int64_t b) const { return count(b) / step_; }

  // Reads block b after the last n_ samples before it; past the data the reader gives zeros.
  void read(int64_t b) {
    auto& buffer = input_[b % 3];
    if (b > 0) {
      const auto& previous = input_[(b - 1) % 3];
      for (int c = 0; c < 3; ++c) {
        std::copy_n(previous[c].begin() + block_, n_, buffer[c].begin());
      }
    }
    float* left = buffer[kLeft].data() + n_;
    float* right = buffer[kRight].data() + n_;
    float* difference = buffer[2].data() + n_;
    const int samples = count(b);
    reader_.ReadFrames(left, right, samples);
    for (int j = 0; j < samples; ++j) difference[j] = left[j] - right[j];
  }

  // Window, transform and polar form of signal s's frames in block b.
  void analyse(int64_t b, Signal s) {
    SpectralFrame& frame = *frames_.analysis[s];
    const float* x = input_[b % 3][s == kOutOfPhase ? 2 : s].data();
    const float* window = frame.analysisWindow.data();
    float* polar = polar_[b % 2][s].data();
    for (int j = 0; j < spectraIn(b); ++j) {
      // Frame j closes on sample (j + 1) * step_ of the block: the n_ samples before.
      const float* oldest = x + (j + 1) * step_;
      for (int t = 0; t < n_; ++t) frame.frame[t] = window[t] * oldest[t];
      realFft(frame.frame, half_, 1);
      frame.toPolar(SpectralFrame::kPhaseDifferences);
      std::copy_n(frame.spectrum, n_ + 2, polar + static_cast<size_t>(j) * (n_ + 2));
    }
  }

  void split(int64_t b) {
    auto& polar = polar_[b % 2];
    for (int j = 0; j < spectraIn(b); ++j) {
      const size_t at = static_cast<size_t>(j) * (n_ + 2);
      splitBins(polar[kLeft].data() + at, polar[kRight].data() + at, polar[kInPhase].data() + at,
                polar[kOutOfPhase].data() + at, inMask_, outMask_, half_ + 1, inThreshold_.value(),
                outThreshold_.value(), lrThreshold_.value());
    }
  }

  // Cartesian form, inverse transform and overlap-add of signal s's frames in
  // block b: a frame closed on sample i comes out on samples i + 1 ... i + n_.
  void synthesize(int64_t b, int s) {
    SpectralFrame& frame = *frames_.synthesis[s];
    const float* window = frame.synthesisWindow.data();
    const float* polar = polar_[b % 2][s].data();
    float* sums = sums_[s].data();
    for (int j = 0; j < spectraIn(b); ++j) {
      std::copy_n(polar + static_cast<size_t>(j) * (n_ + 2), n_ + 2, frame.spectrum);
      frame.fromPolar(SpectralFrame::kPhaseDifferences);
      realFft(frame.frame, half_, 0);
      const int64_t next = b * block_ + static_cast<int64_t>(j + 1) * step_;
      const int at = static_cast<int>(next % ring_);
      const int first = std::min(n_, ring_ - at);
      for (int t = 0; t < first; ++t) sums[at + t] += window[t] * frame.frame[t];
      for (int t = first; t < n_; ++t) sums[t - first] += window[t] * frame.frame[t];
    }
  }

  // The first `end` output samples of block b, emptying their slots for
  // later frames; a component not extracted goes back where it came from.
  void collect(int64_t b, int end) {
    const int at = static_cast<int>(b * block_ % ring_);
    for (int j = 0; j < end; ++j) {
      const int slot = at + j < ring_ ? at + j : at + j - ring_;
      float lr[2] = {sums_[kLeft][slot], sums_[kRight][slot]};
      float io[2] = {sums_[kInPhase][slot], sums_[kOutOfPhase][slot]};
      for (auto& signal : sums_) signal[slot] = 0.0f;
      if (!params_.DoInPhase) {
        lr[0] += io[0];
        lr[1] += io[0];
        io[0] = 0.0f;
      }
      if (!params_.DoOutPhase) {
        lr[0] += io[1];
        lr[1] -= io[1];
        io[1] = 0.0f;
      }
      output_[kLeft][j] = lr[0];
      output_[kRight][j] = lr[1];
      output_[kInPhase][j] = io[0];
      output_[kOutOfPhase][j] = io[1];
    }
  }

  void write(SoundStream& writer, int left, int right, int first, int end) {
    writer.WriteFrames(output_[left].data() + first, output_[right].data() + first, end - first);
  }

  const FreqExtractorParams& params_;
  SpectralFrames& frames_;
  const unsigned char* const inMask_;
  const unsigned char* const outMask_;
  SoundStream& reader_;
  SoundStream& lrWriter_;
  SoundStream& ioWriter_;
  const int n_;
  const int half_;
  const int step_;     // samples between frames
  const int spectra_;  // frames a whole block forms
  const int block_;    // samples a block holds: spectra_ * step_
  const int ring_;     // overlap-add slots per signal
  const int skip_;
  const int64_t loop_;
  const int64_t blocks_;
  const Threshold inThreshold_;
  const Threshold outThreshold_;
  const Threshold lrThreshold_;
  // Three blocks' inputs (left, right, l - r), each after the n_ samples before
  // it; two blocks' polar spectra per signal; overlap-add sums; one block's output.
  std::vector<float> input_[3][3];
  std::vector<float> polar_[2][kSignals];
  std::vector<float> sums_[kSignals];
  std::vector<float> output_[kSignals];
};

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
  SpectralFrames frames(params);
  const int rate = reader.file->sampleRate;
  const int bits = reader.file->bitsPerSample;
  inputBits = bits;
  SoundStream lrWriter(params.lrPath, lrFormat, 2, rate, bits, kWriteBlock);
  SoundStream ioWriter(params.ioPath, ioFormat, 2, rate, bits, kWriteBlock);

  inPhaseMask.assign(static_cast<size_t>(n), 1);
  outPhaseMask.assign(static_cast<size_t>(n), 1);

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
  Extraction extraction(params, frames, inPhaseMask.data(), outPhaseMask.data(), reader, lrWriter,
                        ioWriter);
  cancelled = extraction.run(progress);
  lrWriter.Close();
  ioWriter.Close();
  clipped = lrWriter.clippedSamples() + ioWriter.clippedSamples();
  reader.Close();
}
