/*
 * Builds one immutable plan per power-of-two size and routes the public transforms to the kernel
 * set chosen for the CPU. planFor returns an already published plan without locking, and otherwise
 * builds it under the registry mutex. Building adds the shared twiddle tables as they are needed:
 * stored floats up to 2^18 points, two-level double tables beyond that. complexFft and realFft run
 * complexForward alone or together with realSplit or realMerge.
 */
#include "dsp/Fft.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "dsp/FftInternal.h"

namespace kex::fft {
namespace {

// Stage twiddles are stored up to this length and computed from a two-level table beyond it,
// where the stages stream from memory anyway: stored tables total ~3 * 2^kMaxStoredLog2
// floats, shared by every size.
constexpr int kMaxStoredLog2 = 18;
// Largest n whose real-split twiddles are stored (n/2 + 1 complex floats).
constexpr int kMaxStoredRealLog2 = 18;
constexpr int kMaxLog2 = 30;

// exp(+2*pi*i*k/len) in double, len a power of two: reduced to the first octant with exact
// integer arithmetic so that quarter turns are exact and no large argument reaches sin/cos.
std::pair<double, double> unitRoot(uint64_t k, uint64_t len) {
  const double halfPi = 1.57079632679489661923;
  // Below length 4 the only roots are 1 and, for length 2 with odd k, -1.
  if (len < 4) {
    if (len == 2 && (k & 1)) return {-1.0, 0.0};
    return {1.0, 0.0};
  }
  k &= len - 1;
  // Example: len 16 and k 6 give quadrant 1 and rem 8, so a = pi/4 and case 1 returns (-sin, cos)
  // = exp(3pi*i/4).
  const uint64_t quadrant = (4 * k) / len;
  const uint64_t rem = 4 * k - quadrant * len;  // angle = pi/2 * (quadrant + rem / len)
  double c, s;
  // Past half a quadrant the complementary angle is used with sin and cos swapped, so every
  // argument stays within [0, pi/4].
  if (2 * rem <= len) {
    const double a = halfPi * (static_cast<double>(rem) / static_cast<double>(len));
    c = std::cos(a);
    s = std::sin(a);
  } else {
    const double a = halfPi * (static_cast<double>(len - rem) / static_cast<double>(len));
    c = std::sin(a);
    s = std::cos(a);
  }
  switch (quadrant) {
    case 0:
      return {c, s};
    case 1:
      return {-s, c};
    case 2:
      return {-c, -s};
    default:
      return {s, -c};
  }
}

std::vector<float> buildStageTable(size_t len) {
  // Each group of four j takes 24 floats, at offsets 0, 8 and 16 for w^2j, w^j and w^3j, as
  // TableTwiddles::get reads them.
  std::vector<float> t(24 * (len / 16));
  for (size_t g = 0; g < len / 16; ++g) {
    for (size_t k = 0; k < 4; ++k) {
      const size_t j = 4 * g + k;
      const size_t power[3] = {2 * j, j, 3 * j};  // the order the stage uses them
      for (int q = 0; q < 3; ++q) {
        const auto [re, im] = unitRoot(power[q], len);
        t[24 * g + 8 * q + 2 * k] = static_cast<float>(re);
        t[24 * g + 8 * q + 2 * k + 1] = static_cast<float>(im);
      }
    }
  }
  return t;
}

struct TwoLevelStore {
  std::vector<double> fine[3], coarse[3];
  TwoLevel view;
};

std::unique_ptr<TwoLevelStore> buildTwoLevel(size_t len) {
  auto s = std::make_unique<TwoLevelStore>();
  const size_t fineCount = size_t{1} << TwoLevel::kFineBits;
  // Coarse entries step by 2^kFineBits and reach j = len/4; len 2^20 gives (2^18 >> 10) + 1 = 257.
  const size_t coarseCount = (len / 4 >> TwoLevel::kFineBits) + 1;
  for (uint64_t p = 1; p <= 3; ++p) {
    std::vector<double>& fine = s->fine[p - 1];
    std::vector<double>& coarse = s->coarse[p - 1];
    fine.resize(2 * fineCount);
    for (size_t j = 0; j < fineCount; ++j)
      std::tie(fine[2 * j], fine[2 * j + 1]) = unitRoot(p * j, len);
    coarse.resize(2 * coarseCount);
    for (size_t j = 0; j < coarseCount; ++j)
      std::tie(coarse[2 * j], coarse[2 * j + 1]) =
          unitRoot(p * (static_cast<uint64_t>(j) << TwoLevel::kFineBits), len);
    s->view.fine[p - 1] = fine.data();
    s->view.coarse[p - 1] = coarse.data();
  }
  return s;
}

// Built once under the lock, read without it afterwards; never freed, so the pointers the
// plans hold stay valid for the life of the program.
struct Registry {
  std::mutex mutex;
  std::array<std::atomic<const Plan*>, kMaxLog2 + 1> plans{};
  std::array<std::vector<float>, kMaxLog2 + 1> stage;
  // This array is one longer than the others because the real split of n = 2^kMaxLog2 uses the
  // table of length 2n.
  std::array<std::unique_ptr<TwoLevelStore>, kMaxLog2 + 2> twoLevel;
  std::array<std::vector<float>, kMaxLog2 + 1> real;
  std::vector<float> root16;
  std::vector<float> radix8;
  std::vector<std::unique_ptr<Plan>> planStore;

  const TwoLevel* twoLevelFor(int log2len) {
    if (!twoLevel[log2len]) twoLevel[log2len] = buildTwoLevel(size_t{1} << log2len);
    return &twoLevel[log2len]->view;
  }

  const Plan* build(int log2n) {
    auto plan = std::make_unique<Plan>();
    const size_t n = size_t{1} << log2n;
    plan->log2n = log2n;
    plan->n = n;
    // root16 and radix8 are the same for every size and are built with the first plan.
    if (root16.empty()) {
      root16.resize(32);
      for (int k = 0; k < 16; ++k)
        std::tie(root16[2 * k], root16[2 * k + 1]) = [](std::pair<double, double> w) {
          return std::pair<float, float>(static_cast<float>(w.first), static_cast<float>(w.second));
        }(unitRoot(k, 16));
    }
    plan->root16 = root16.data();
    if (radix8.empty()) {
      radix8.resize(56);
      for (int p = 1; p < 8; ++p) {
        // rev is p with its three bits reversed, e.g. p 1 gives 4 and p 3 gives 6.
        const int rev = ((p & 1) << 2) | (p & 2) | (p >> 2);
        for (int j = 0; j < 4; ++j) {
          const auto [re, im] = unitRoot(static_cast<uint64_t>(j * rev), 32);
          radix8[8 * (p - 1) + 2 * j] = static_cast<float>(re);
          radix8[8 * (p - 1) + 2 * j + 1] = static_cast<float>(im);
        }
      }
    }
    plan->radix8 = radix8.data();
    // Matches difStages: log2n 9 uses lengths 9 and 7, then breaks at 5; log2n 8 uses 8, 6 and 4.
    for (int lg = log2n; lg >= 4; lg -= 2) {
      if (lg == 5) break;  // the radix-8 stage
      if (lg <= kMaxStoredLog2) {
        if (stage[lg].empty()) stage[lg] = buildStageTable(size_t{1} << lg);
        plan->stage[lg] = stage[lg].data();
      } else {
        plan->gen[lg] = twoLevelFor(lg);
      }
    }
    if (log2n <= kMaxStoredRealLog2) {
      if (real[log2n].empty()) {
        real[log2n].resize(2 * (n / 2 + 1));
        for (size_t k = 0; k <= n / 2; ++k) {
          const auto [re, im] = unitRoot(k, 2 * n);
          real[log2n][2 * k] = static_cast<float>(re);
          real[log2n][2 * k + 1] = static_cast<float>(im);
        }
      }
      plan->real = real[log2n].data();
    } else {
      // realGen must give exp(+pi*i*k/n), which is a root of length 2n, hence log2n + 1.
      plan->realGen = twoLevelFor(log2n + 1);
    }
    planStore.push_back(std::move(plan));
    return planStore.back().get();
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

const Plan& planFor(int n) {
  assert(n > 0 && (n & (n - 1)) == 0 && "FFT sizes are powers of two");
  int log2n = 0;
  while ((1 << log2n) < n) ++log2n;
  Registry& r = registry();
  // The acquire load pairs with the release store below, so the plan's contents are visible along
  // with its pointer.
  if (const Plan* p = r.plans[log2n].load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> lock(r.mutex);
  const Plan* p = r.plans[log2n].load(std::memory_order_relaxed);
  if (!p) {
    p = r.build(log2n);
    r.plans[log2n].store(p, std::memory_order_release);
  }
  return *p;
}

bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::atomic<const Kernels*>& activeKernels() {
  static std::atomic<const Kernels*> k{cpuHasAvx2() ? &avx2Kernels() : &baseKernels()};
  return k;
}

const Kernels& kernels() {
  return *activeKernels().load(std::memory_order_relaxed);
}

}  // namespace

Isa bestIsa() {
  return cpuHasAvx2() ? Isa::kAvx2 : Isa::kBase;
}

bool useIsa(Isa isa) {
  if (isa == Isa::kAvx2 && !cpuHasAvx2()) return false;
  activeKernels().store(isa == Isa::kAvx2 ? &avx2Kernels() : &baseKernels());
  return true;
}

}  // namespace kex::fft

using kex::fft::kernels;
using kex::fft::planFor;

void prepareFft(int n) {
  if (n >= 1) planFor(n);
}

// j tracks the bit-reversed float index of i through an increment in reversed binary. Swapping
// only when j > i moves each pair once; e.g. m 8 pairs i 0, 2, 4, 6 with j 0, 4, 2, 6.
void bitReverse(float* x, int m) {
  int j = 0;
  for (int i = 0; i < m; i += 2) {
    if (j > i) {
      std::swap(x[i], x[j]);
      std::swap(x[i + 1], x[j + 1]);
    }
    int b = m / 2;
    while (b >= 2 && j >= b) {
      j -= b;
      b /= 2;
    }
    j += b;
  }
}

void complexFft(float* x, int n, int forward) {
  if (n < 1) return;
  const kex::fft::Plan& plan = planFor(n);
  if (forward) {
    kernels().complexForward(x, plan, 1.0f / static_cast<float>(2 * n), false);
  } else {
    // The negative exponent as conj(DFT+(conj x)).
    for (int i = 1; i < 2 * n; i += 2) x[i] = -x[i];
    // With scale 2 after the forward 1/(2n), a round trip is scaled by 1/n, which cancels the n
    // that two unscaled transforms give.
    kernels().complexForward(x, plan, 2.0f, true);
  }
}

void realFft(float* x, int n, int forward) {
  if (n < 1) return;
  const kex::fft::Plan& plan = planFor(n);
  const kex::fft::Kernels& k = kernels();
  if (forward) {
    // The 2n reals are read as n complex values s[2t] + i s[2t+1]; realSplit applies the 1/(2n).
    k.complexForward(x, plan, 1.0f, false);
    k.realSplit(x, plan);
  } else {
    k.realMerge(x, plan);
    // realMerge leaves conj Z, so the conjugating transform yields conj(DFT+(conj Z)), the
    // negative-exponent DFT of Z: the interleaved samples.
    k.complexForward(x, plan, 1.0f, true);
  }
}
