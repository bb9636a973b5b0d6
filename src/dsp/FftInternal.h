#pragma once

// Private to the FFT: the per-size plan the kernels read, and the kernel sets compiled for
// each instruction set. Not part of the public interface.

#include <cstddef>

namespace kex::fft {

// Twiddles exp(+2*pi*i*p*j/L), powers p = 1, 2, 3, for 0 <= j <= L/4 as the product of two
// double tables, coarse[p-1][j >> kFineBits] * fine[p-1][j & kFineMask]: exact to double
// rounding in O(sqrt L) memory, for lengths too long to store every twiddle.
struct TwoLevel {
  static constexpr int kFineBits = 10;
  static constexpr size_t kFineMask = (size_t{1} << kFineBits) - 1;
  const double* fine[3] = {};    // interleaved re/im, 2^kFineBits entries
  const double* coarse[3] = {};  // interleaved re/im
};

// Everything a transform of n = 2^log2n complex points reads. Immutable once built.
struct Plan {
  int log2n = 0;
  size_t n = 0;
  // By log2 L: twiddles of the radix-4 stage of length L, for each group of 4 consecutive j
  // the quads w^2j, w^j, w^3j (w = exp(+2*pi*i/L)), interleaved re/im: 24 floats per group.
  // Null where the stage is too long to store; then gen[log2 L] gives them.
  const float* stage[32] = {};
  const TwoLevel* gen[32] = {};
  // exp(+2*pi*i*k/16), 0 <= k < 16: every size below 16.
  const float* root16 = nullptr;
  // The radix-8 stage of length 32: quads w^(j * rev3 p), j = 0..3, for p = 1..7,
  // w = exp(+2*pi*i/32).
  const float* radix8 = nullptr;
  // exp(+pi*i*k/n), 0 <= k <= n/2, interleaved: the split of 2n real points. Null for long
  // transforms; then realGen (the TwoLevel of length 2n) gives them.
  const float* real = nullptr;
  const TwoLevel* realGen = nullptr;
};

// In-place transforms with the positive exponent.
struct Kernels {
  // Unscaled DFT of plan.n points, natural order in and out; the result is multiplied by
  // `scale` (a power of two, so exactly) and conjugated when `conjugate` is set.
  void (*complexForward)(float* x, const Plan& plan, float scale, bool conjugate);
  // Turns the DFT of s[2t] + i s[2t+1] into the packed spectrum of s, scaled by 1/(2n).
  void (*realSplit)(float* x, const Plan& plan);
  // Turns a packed spectrum into conj(Z), where the negative-exponent DFT of Z is
  // s[2t] + i s[2t+1].
  void (*realMerge)(float* x, const Plan& plan);
};

const Kernels& baseKernels();  // SSE2 on x86-64, plain C++ elsewhere
const Kernels& avx2Kernels();  // call only where the CPU has AVX2

enum class Isa { kBase, kAvx2 };

// The best instruction set this CPU runs.
Isa bestIsa();

// Makes the transforms use `isa` from now on (tests compare the paths). False, and nothing
// changes, if the CPU lacks it.
bool useIsa(Isa isa);

}  // namespace kex::fft
