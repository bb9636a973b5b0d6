/*
 * Tests the float FFT routines (realFft, complexFft, bitReverse, prepareFft) against hand-computed
 * spectra and against references computed in double, on every instruction-set path the CPU
 * supports. The real transform writes a packed spectrum in place: slot 0 holds DC, slot 1 holds
 * Nyquist, and then come real/imaginary pairs for bins 1 to M/2-1. The forward transform uses a
 * positive exponent scaled by 1/M, and the inverse restores the signal. The FftPath fixture picks
 * a path with useIsa before each test and switches back to bestIsa afterwards, so one test's
 * choice does not reach the next test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/Fft.h"
#include "dsp/FftInternal.h"

namespace kex::fft {
// Names the path in test output.
void PrintTo(Isa isa, std::ostream* os) {
  *os << (isa == Isa::kAvx2 ? "AVX2" : "baseline");
}
}  // namespace kex::fft

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Worst error allowed against a double-precision reference, relative to the RMS of the
// reference. Float rounding (2^-24 per operation) accumulates over the log2(M) butterfly levels:
// the RMS error stays near 2e-7 and the worst bin near 1e-6 at 2^20 points. A float twiddle
// recurrence would already be at 4e-5 there.
constexpr double kSpectrumTolerance = 2e-6;
constexpr double kRoundTripTolerance = 2e-6;
// Clean tones come out within 1.5e-8 of their exact bins at 2^20 and 2^26 points.
constexpr double kToneTolerance = 1e-7;

// A fixed seed makes each size's signal reproducible. Values are uniform in [-1, 1).
std::vector<float> randomSignal(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> s(count);
  for (float& v : s) v = dist(rng);
  return s;
}

// exp(sign * 2*pi*i * k / size) for every k, exact at the quarter turns.
std::vector<cd> unitRoots(size_t size, int sign) {
  std::vector<cd> w(size);
  for (size_t k = 0; k < size; ++k) {
    // Each angle is computed from k directly rather than by repeated rotation, so the error does
    // not build up across k.
    const double a = 2.0 * kPi * static_cast<double>(k) / static_cast<double>(size);
    w[k] = cd(std::cos(a), sign * std::sin(a));
  }
  return w;
}

// Direct O(N^2) DFT with a positive exponent, unscaled.
std::vector<cd> directDft(const std::vector<cd>& in) {
  const size_t size = in.size();
  const std::vector<cd> w = unitRoots(size, +1);
  std::vector<cd> out(size);
  for (size_t k = 0; k < size; ++k) {
    cd sum = 0;
    // Powers of a root repeat with period size, so (k * t) % size indexes the table. For size 8, k
    // = 3 and t = 5, w^15 is w[7].
    for (size_t t = 0; t < size; ++t) sum += in[t] * w[(k * t) % size];
    out[k] = sum;
  }
  return out;
}

// Recursive radix-2 FFT in double with exact twiddles, positive exponent, unscaled.
void referenceFftRecursive(std::vector<cd>& a, const std::vector<cd>& w, size_t wStride) {
  const size_t size = a.size();
  // A one-point DFT is the identity. The halving only covers every sample when the length is a
  // power of two.
  if (size == 1) return;
  std::vector<cd> even(size / 2), odd(size / 2);
  for (size_t i = 0; i < size / 2; ++i) {
    even[i] = a[2 * i];
    odd[i] = a[2 * i + 1];
  }
  // Each half needs the roots of size/2, which are every (2 * wStride)-th entry of the full table.
  // This lets one table serve all levels.
  referenceFftRecursive(even, w, 2 * wStride);
  referenceFftRecursive(odd, w, 2 * wStride);
  for (size_t k = 0; k < size / 2; ++k) {
    // Because w^(size/2) = -1, the same product t gives both halves of the butterfly: E + t for
    // bin k and E - t for bin k + size/2.
    const cd t = w[k * wStride] * odd[k];
    a[k] = even[k] + t;
    a[k + size / 2] = even[k] - t;
  }
}

std::vector<cd> referenceDft(const std::vector<cd>& in) {
  // Up to 1024 points the direct sum is cheap. Above that, the O(N log N) recursion keeps
  // references at 2^20 points tractable.
  if (in.size() <= 1024) return directDft(in);
  std::vector<cd> a = in;
  referenceFftRecursive(a, unitRoots(in.size(), +1), 1);
  return a;
}

// The packed spectrum of a real signal, computed in double.
std::vector<double> referencePackedSpectrum(const std::vector<float>& s) {
  const size_t m = s.size();
  std::vector<cd> in(s.begin(), s.end());
  const std::vector<cd> full = referenceDft(in);
  std::vector<double> packed(m);
  // For a real input, DC and Nyquist are purely real, so they share the first pair of slots. Every
  // value is divided by M. For an 8-point impulse each full[k] is 1, so every real slot is 1/8.
  packed[0] = full[0].real() / m;
  packed[1] = full[m / 2].real() / m;
  for (size_t k = 1; k < m / 2; ++k) {
    packed[2 * k] = full[k].real() / m;
    packed[2 * k + 1] = full[k].imag() / m;
  }
  return packed;
}

double rms(const std::vector<double>& v) {
  double sum = 0;
  for (double e : v) sum += e * e;
  // Dividing by the size means an empty vector would give NaN, so every reference passed here is
  // nonempty.
  return std::sqrt(sum / v.size());
}

template <typename A, typename B>
double maxAbsDiff(const A& a, const B& b) {
  // The loop runs over a's length, so b must be at least as long.
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
  return worst;
}

double relativeError(const std::vector<float>& got, const std::vector<double>& want) {
  // Dividing by the reference's RMS keeps one tolerance valid whatever the signal level or size.
  return maxAbsDiff(got, want) / rms(want);
}

std::vector<double> toDouble(const std::vector<float>& v) {
  return {v.begin(), v.end()};
}

// --- Hand-computable spectra -------------------------------------------------------------

struct KnownSpectrum {
  std::string name;
  std::vector<float> signal;
  std::vector<float> packed;
};

// Takes a plain function pointer, which the captureless lambdas below convert to.
std::vector<float> sampled(int count, double (*f)(int)) {
  std::vector<float> s(count);
  for (int t = 0; t < count; ++t) s[t] = static_cast<float>(f(t));
  return s;
}

std::vector<float> zerosWith(int count, std::initializer_list<std::pair<int, float>> slots) {
  std::vector<float> v(count, 0.0f);
  // Each pair is (index, value). Every other slot stays 0.
  for (auto [i, value] : slots) v[i] = value;
  return v;
}

// Worked case: sin(2*pi*3t/16) under a positive exponent gives X[3] = +i*16/2. Dividing by 16
// gives +0.5 in slot 2*3+1 = 7. The cosine gives the real 0.5 in slot 6. For {0,1,0,0}, X[k] =
// exp(2*pi*i*k/4), so X0 = 1, X1 = i and X2 = -1. Divided by 4, these land in slots 0, 3 and 1.
const KnownSpectrum kKnownSpectra[] = {
    {"ImpulseSpreadsOneEighthOverEveryRealSlot",
     {1, 0, 0, 0, 0, 0, 0, 0},
     {0.125f, 0.125f, 0.125f, 0, 0.125f, 0, 0.125f, 0}},
    {"ConstantGoesToDcOnly", {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0}},
    {"AlternatingSignGoesToNyquistSlot", {1, -1, 1, -1, 1, -1, 1, -1}, {0, 1, 0, 0, 0, 0, 0, 0}},
    {"SineAtBinThreeHasPositiveHalfImaginary",
     sampled(16, [](int t) { return std::sin(2 * kPi * 3 * t / 16); }), zerosWith(16, {{7, 0.5f}})},
    {"CosineAtBinThreeHasHalfReal",
     sampled(16, [](int t) { return std::cos(2 * kPi * 3 * t / 16); }), zerosWith(16, {{6, 0.5f}})},
    {"ShiftedImpulseRotatesAgainstPositiveExponent",
     {0, 1, 0, 0},  // X[1] = exp(+2*pi*i/4) / 4 = i/4
     {0.25f, -0.25f, 0, 0.25f}},
    {"SmallestSizeCosineAtHalfBand", {1, 0, -1, 0}, {0, 0, 0.5f, 0}},
    {"DcAndNyquistTogether", {3, 1, 3, 1}, {2, 1, 0, 0}},
};

class FftKnownSpectrum : public testing::TestWithParam<KnownSpectrum> {};

TEST_P(FftKnownSpectrum, ForwardGivesPackedSpectrum) {
  const KnownSpectrum& c = GetParam();
  std::vector<float> x = c.signal;
  // The second argument is half the real length (M/2). The third selects forward (1) or inverse
  // (0).
  realFft(x.data(), static_cast<int>(x.size() / 2), 1);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.packed[i], 1e-7) << "slot " << i;
}

TEST_P(FftKnownSpectrum, InverseRestoresSignal) {
  const KnownSpectrum& c = GetParam();
  std::vector<float> x = c.packed;
  // The forward transform already divided by M, so the inverse of the packed spectrum gives back
  // the signal without further scaling.
  realFft(x.data(), static_cast<int>(x.size() / 2), 0);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.signal[i], 1e-6) << "sample " << i;
}

// gtest test names allow only letters, digits and underscores, which each case name respects.
INSTANTIATE_TEST_SUITE_P(Fft, FftKnownSpectrum, testing::ValuesIn(kKnownSpectra),
                         [](const auto& info) { return info.param.name; });

// --- Real transform against double-precision references ----------------------------------

// Runs a test once per instruction-set path the CPU offers (the kernels exist twice).
class FftPath : public testing::TestWithParam<kex::fft::Isa> {
 protected:
  void SetUp() override {
    // useIsa returns false when the CPU cannot run the requested path, and the test is then
    // skipped.
    if (!kex::fft::useIsa(GetParam())) GTEST_SKIP() << "CPU lacks this instruction set";
  }
  // The path choice outlives the test, so the best path is restored for later tests.
  void TearDown() override { kex::fft::useIsa(kex::fft::bestIsa()); }
};

std::string isaName(const testing::TestParamInfo<kex::fft::Isa>& info) {
  return info.param == kex::fft::Isa::kAvx2 ? "Avx2" : "Base";
}

TEST_P(FftPath, RealForwardThenInverseRestoresSignalAtEverySizeFrom4To16384) {
  for (int m = 4; m <= 16384; m *= 2) {
    const std::vector<float> s = randomSignal(m, 1000 + m);
    std::vector<float> x = s;
    realFft(x.data(), m / 2, 1);
    realFft(x.data(), m / 2, 0);
    EXPECT_LE(relativeError(x, toDouble(s)), kRoundTripTolerance) << "M = " << m;
  }
}

TEST_P(FftPath, RealForwardMatchesDoublePrecisionDft) {
  for (int m = 4; m <= (1 << 16); m *= 2) {
    const std::vector<float> s = randomSignal(m, 7 * m + 1);
    std::vector<float> x = s;
    realFft(x.data(), m / 2, 1);
    EXPECT_LE(relativeError(x, referencePackedSpectrum(s)), kSpectrumTolerance) << "M = " << m;
  }
}

// The packed input is random, so every slot, DC and Nyquist included, is exercised.
TEST_P(FftPath, RealInverseMatchesDoublePrecisionSynthesis) {
  // Synthesis from a random packed spectrum: s = M * DFT^-1, the inverse of the forward.
  for (int m = 4; m <= (1 << 14); m *= 2) {
    const std::vector<float> packed = randomSignal(m, 31 * m + 5);
    std::vector<cd> full(m);
    // DC and Nyquist go to bins 0 and M/2. Mirroring each bin as its conjugate at M-k makes the
    // spectrum Hermitian, so its transform is real.
    full[0] = packed[0];
    full[m / 2] = packed[1];
    for (int k = 1; k < m / 2; ++k) {
      full[k] = cd(packed[2 * k], packed[2 * k + 1]);
      full[m - k] = std::conj(full[k]);
    }
    // Negative exponent through conjugation: conj(DFT+(conj X)).
    for (cd& v : full) v = std::conj(v);
    std::vector<cd> t = referenceDft(full);
    std::vector<double> want(m);
    // The imaginary part is zero up to rounding and is dropped.
    for (int i = 0; i < m; ++i) want[i] = t[i].real();
    std::vector<float> x = packed;
    realFft(x.data(), m / 2, 0);
    EXPECT_LE(relativeError(x, want), kSpectrumTolerance) << "M = " << m;
  }
}

// Two transforms of equal input must agree bit for bit, so any state kept between calls must not
// change results.
TEST(FftReal, RepeatedCallsGiveIdenticalResults) {
  const std::vector<float> s = randomSignal(4096, 3);
  std::vector<float> a = s, b = s;
  realFft(a.data(), 2048, 1);
  realFft(b.data(), 2048, 1);
  EXPECT_EQ(a, b);
}

// A few tones whose packed spectrum is known exactly, forward and back, at m real points.
void expectKnownTonesAndRoundTrip(int m) {
  struct Tone {
    int bin;
    double cosAmp, sinAmp;
  };
  // The tones cover the lowest bin, a fixed mid bin, the bin just below Nyquist with mixed phase,
  // and m/3, which is not a power of two. All bins are distinct and none is 0 or m/2.
  const Tone tones[] = {{1, 0.5, 0}, {1000, 0, 0.25}, {m / 2 - 1, 0.125, -0.125}, {m / 3, 1, 0}};
  std::vector<double> want(m, 0.0);
  std::vector<float> s(m);
  for (int t = 0; t < m; ++t) {
    double v = 0;
    for (const Tone& tone : tones) {
      // The product bin * t is reduced modulo m in 64 bits before the division. At m = 2^26, bin
      // m/3 (about 2.2e7) times t (up to 6.7e7) is about 1.5e15, far beyond int. The reduction
      // also keeps the angle below 2*pi.
      const double a = 2 * kPi * static_cast<double>(static_cast<int64_t>(tone.bin) * t % m) / m;
      v += tone.cosAmp * std::cos(a) + tone.sinAmp * std::sin(a);
    }
    s[t] = static_cast<float>(v);
  }
  for (const Tone& tone : tones) {
    // A cosine of amplitude a at bin k gives full[k] = a*M/2, which is a/2 after scaling. Under
    // the positive exponent, a sine of amplitude b gives +b/2 in the imaginary slot.
    want[2 * tone.bin] = tone.cosAmp / 2;
    want[2 * tone.bin + 1] = tone.sinAmp / 2;
  }
  std::vector<float> x = s;
  realFft(x.data(), m / 2, 1);
  // Every bin, tones and silence alike, within float rounding of the signal level (RMS 0.8).
  EXPECT_LE(maxAbsDiff(x, want), kToneTolerance) << "M = " << m;
  realFft(x.data(), m / 2, 0);
  EXPECT_LE(relativeError(x, toDouble(s)), kRoundTripTolerance) << "M = " << m;
}

// Long blocks as used by convolution: a float twiddle recurrence drifts badly here.
TEST_P(FftPath, RealLargeTransformKeepsKnownTonesAndRoundTrips) {
  // 2^20 real points are 2^19 packed bins, well above the 1024-point cutoff, so the recursive
  // reference is used.
  expectKnownTonesAndRoundTrip(1 << 20);
}

// The longest convolution block (a 240 s impulse at 96 kHz); too slow for every run:
//   test_fft --gtest_also_run_disabled_tests --gtest_filter='*Huge*'
TEST_P(FftPath, DISABLED_RealHugeTransformKeepsKnownTonesAndRoundTrips) {
  expectKnownTonesAndRoundTrip(1 << 26);
}

TEST_P(FftPath, RealLargeTransformMatchesDoublePrecisionReference) {
  constexpr int kM = 1 << 20;
  const std::vector<float> s = randomSignal(kM, 99);
  std::vector<float> x = s;
  realFft(x.data(), kM / 2, 1);
  EXPECT_LE(relativeError(x, referencePackedSpectrum(s)), kSpectrumTolerance);
}

TEST(FftReal, ConcurrentFirstUseOfOneSizeAgreesWithSerialResult) {
  // Four threads transform the same size at once, each on its own copy. Every result must equal
  // the serial one exactly.
  constexpr int kM = 1 << 15;
  const std::vector<float> s = randomSignal(kM, 11);
  std::vector<std::vector<float>> results(4, s);
  std::vector<std::thread> threads;
  // Each lambda captures its own result vector by reference. The vectors outlive the threads
  // because of the join below.
  for (auto& r : results) threads.emplace_back([&r] { realFft(r.data(), kM / 2, 1); });
  for (auto& t : threads) t.join();
  std::vector<float> serial = s;
  realFft(serial.data(), kM / 2, 1);
  for (const auto& r : results) EXPECT_EQ(r, serial);
}

TEST(FftReal, PrepareLeavesResultsUnchanged) {
  constexpr int kM = 1 << 9;
  const std::vector<float> s = randomSignal(kM, 12);
  // prepareFft takes the same half length as realFft. Calling it first must not change the
  // results.
  prepareFft(kM / 2);
  std::vector<float> x = s;
  realFft(x.data(), kM / 2, 1);
  EXPECT_LE(relativeError(x, referencePackedSpectrum(s)), kSpectrumTolerance);
}

TEST_P(FftPath, ComplexForwardIsPositiveExponentDftScaledByOneOverTwoN) {
  // n = 1 is included: a one-point transform only scales the value by 1/2.
  for (int n = 1; n <= (1 << 15); n *= 2) {
    const std::vector<float> s = randomSignal(2 * n, 5 * n + 2);
    std::vector<cd> in(n);
    for (int i = 0; i < n; ++i) in[i] = cd(s[2 * i], s[2 * i + 1]);
    const std::vector<cd> full = referenceDft(in);
    std::vector<double> want(2 * n);
    for (int i = 0; i < n; ++i) {
      want[2 * i] = full[i].real() / (2 * n);
      want[2 * i + 1] = full[i].imag() / (2 * n);
    }
    std::vector<float> x = s;
    complexFft(x.data(), n, 1);
    EXPECT_LE(relativeError(x, want), kSpectrumTolerance) << "n = " << n;
  }
}

TEST_P(FftPath, ComplexInverseIsNegativeExponentDftScaledByTwo) {
  for (int n = 1; n <= (1 << 15); n *= 2) {
    const std::vector<float> s = randomSignal(2 * n, 3 * n + 4);
    std::vector<cd> in(n);
    // A negative-exponent DFT is conj(DFT+(conj x)). So the expected value is 2 * conj(full): the
    // real part is doubled and the imaginary part is doubled and negated.
    for (int i = 0; i < n; ++i) in[i] = std::conj(cd(s[2 * i], s[2 * i + 1]));
    const std::vector<cd> full = referenceDft(in);
    std::vector<double> want(2 * n);
    for (int i = 0; i < n; ++i) {
      want[2 * i] = 2 * full[i].real();
      want[2 * i + 1] = -2 * full[i].imag();
    }
    std::vector<float> x = s;
    complexFft(x.data(), n, 0);
    EXPECT_LE(relativeError(x, want), kSpectrumTolerance) << "n = " << n;
  }
}

TEST_P(FftPath, ComplexForwardThenInverseRestoresInput) {
  // The forward scale 1/(2n) and the inverse scale 2 multiply to 1/n. The round trip can only
  // restore the input if the inverse kernel supplies the remaining factor n.
  for (int n = 1; n <= (1 << 14); n *= 2) {
    const std::vector<float> s = randomSignal(2 * n, n + 77);
    std::vector<float> x = s;
    complexFft(x.data(), n, 1);
    complexFft(x.data(), n, 0);
    EXPECT_LE(relativeError(x, toDouble(s)), kRoundTripTolerance) << "n = " << n;
  }
}

// Both paths are always instantiated. SetUp skips the AVX2 one on CPUs without it.
INSTANTIATE_TEST_SUITE_P(Fft, FftPath, testing::Values(kex::fft::Isa::kBase, kex::fft::Isa::kAvx2),
                         isaName);

// Each element sees the same operations whatever the vector width, so a result does not
// depend on the machine it was computed on.
TEST(FftPaths, BaseAndAvx2GiveBitIdenticalResults) {
  // The comparison needs both paths, so it is skipped unless the best path is AVX2.
  if (kex::fft::bestIsa() != kex::fft::Isa::kAvx2) GTEST_SKIP() << "CPU lacks AVX2";
  for (int m = 4; m <= (1 << 20); m *= 2) {
    const std::vector<float> s = randomSignal(m, m + 5);
    std::vector<float> results[2][2];  // [path][real forward, complex inverse]
    const kex::fft::Isa paths[2] = {kex::fft::Isa::kBase, kex::fft::Isa::kAvx2};
    for (int p = 0; p < 2; ++p) {
      kex::fft::useIsa(paths[p]);
      results[p][0] = s;
      realFft(results[p][0].data(), m / 2, 1);
      // The second buffer chains a real inverse and a complex inverse onto the forward result, so
      // one comparison covers both the real and complex kernels.
      results[p][1] = results[p][0];
      realFft(results[p][1].data(), m / 2, 0);
      complexFft(results[p][1].data(), m / 2, 0);
    }
    // Restores the best path, since the loop leaves the last one selected.
    kex::fft::useIsa(kex::fft::bestIsa());
    EXPECT_EQ(results[0][0], results[1][0]) << "M = " << m;
    EXPECT_EQ(results[0][1], results[1][1]) << "M = " << m;
  }
}

// --- Bit reversal -------------------------------------------------------------------------

TEST(FftBitReverse, EightPointsTakeBitReversedOrder) {
  std::vector<float> x(16);
  for (int i = 0; i < 16; ++i) x[i] = static_cast<float>(i);
  // The count is in floats, so 16 floats are 8 complex points and each pair moves as a unit. Point
  // 1 (binary 001) goes to point 4 (100), so slots 2 and 3 end up holding 8 and 9.
  bitReverse(x.data(), 16);
  const std::vector<float> want = {0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15};
  EXPECT_EQ(x, want);
}

TEST(FftBitReverse, MovesEveryPairToItsBitReversedIndexAtEverySize) {
  for (int points = 1; points <= (1 << 16); points *= 2) {
    // bits is log2(points). For one point it is 0, and the order is unchanged.
    int bits = 0;
    while ((1 << bits) < points) ++bits;
    std::vector<float> x(2 * points);
    for (int i = 0; i < 2 * points; ++i) x[i] = static_cast<float>(i);
    bitReverse(x.data(), 2 * points);
    bool ok = true;
    for (int i = 0; i < points && ok; ++i) {
      int r = 0;
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      ok = x[2 * i] == 2 * r && x[2 * i + 1] == 2 * r + 1;
    }
    EXPECT_TRUE(ok) << points << " points";
    // Reversing the bits twice gives back each index, so a second call must restore the original
    // order.
    bitReverse(x.data(), 2 * points);
    for (int i = 0; i < 2 * points && ok; ++i) ok = x[i] == i;
    EXPECT_TRUE(ok) << "applying twice is not the identity at " << points << " points";
  }
}

}  // namespace
