// The kernels for every x86-64 CPU (SSE2), or plain C++ elsewhere.
#define KEX_FFT_NS base
#include "dsp/FftKernels.h"

namespace kex::fft {
const Kernels& baseKernels() {
  return base::kKernels;
}
}  // namespace kex::fft
