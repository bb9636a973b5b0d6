// The kernels for CPUs with AVX2; this file alone is compiled with -mavx2 and runs only after
// the CPU check in Fft.cpp. No fused multiply-add: results match the other paths bit for bit.
#define KEX_FFT_NS avx2
#include "dsp/FftKernels.h"

namespace kex::fft {
const Kernels& avx2Kernels() {
  return avx2::kKernels;
}
}  // namespace kex::fft
