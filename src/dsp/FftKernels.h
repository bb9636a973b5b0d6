// The FFT kernels, written once over a "quad" of four complex floats and compiled once per
// instruction set: FftKernelsBase.cpp (SSE2, or plain C++ off x86) and FftKernelsAvx2.cpp
// (-mavx2). Each includes this file with its own KEX_FFT_NS so that nothing compiled for one
// instruction set can be linked in place of the other. Only this file's code may live in those
// translation units: an inline library function instantiated there could be picked by the
// linker for callers on CPUs without AVX2.
//
// Every element sees the same operations in the same order whatever the vector width, so all
// paths give bit-identical results.
//
// Forward complex DFT (positive exponent), n = 2^b >= 16 points:
//   1. radix-4 decimation-in-frequency stages of length L = n, n/4, ... down to 16 (or to 128
//      and a radix-8 stage of length 32 when b is odd), in place. The butterflies are the
//      "radix-2^2" and "radix-2^3" forms, whose outputs come in bit-reversed order, so the
//      whole result is exactly bit-reversed. Stages longer than kInnerLength run one at a time over
//      the whole array, then each quarter recurses, so the short stages work inside the cache.
//   2. one pass that does the last stage (length 4, no twiddles) on 4x4 tiles transposed in
//      registers and stores each tile at its bit-reversed place: element (h, m, l) of the
//      index split 2 | b-4 | 2 bits goes to (rev l, rev m, rev h).

#ifndef KEX_FFT_NS
#error "KEX_FFT_NS must name the instruction-set namespace"
#endif

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__) && !defined(KEX_FFT_PORTABLE)
#include <immintrin.h>
#endif

#include "dsp/Fft.h"
#include "dsp/FftInternal.h"

namespace kex::fft::KEX_FFT_NS {
namespace {

// --- Quad: four complex floats, interleaved re/im ---------------------------------------

// Generic vectors (GCC and Clang) for the double-precision twiddle products: each lane does
// the same IEEE operations on every path.
typedef float Float8 __attribute__((vector_size(32)));
typedef double Double8 __attribute__((vector_size(64)));

// KEX_FFT_PORTABLE forces the plain C++ quad (to test it on x86).
#if defined(__AVX2__) && !defined(KEX_FFT_PORTABLE)

struct Quad {
  __m256 v;
};
inline Quad fromFloat8(const Float8& f) {
  return {f};
}
inline Quad load(const float* p) {
  return {_mm256_loadu_ps(p)};
}
inline void store(float* p, Quad a) {
  _mm256_storeu_ps(p, a.v);
}
inline Quad operator+(Quad a, Quad b) {
  return {_mm256_add_ps(a.v, b.v)};
}
inline Quad operator-(Quad a, Quad b) {
  return {_mm256_sub_ps(a.v, b.v)};
}
inline Quad operator*(Quad a, Quad b) {
  return {_mm256_mul_ps(a.v, b.v)};
}
inline Quad pairs(float re, float im) {
  return {_mm256_setr_ps(re, im, re, im, re, im, re, im)};
}
inline Quad negRe(Quad a) {
  return {_mm256_xor_ps(a.v, pairs(-0.0f, 0.0f).v)};
}
inline Quad negIm(Quad a) {
  return {_mm256_xor_ps(a.v, pairs(0.0f, -0.0f).v)};
}
inline Quad swapReIm(Quad a) {
  return {_mm256_permute_ps(a.v, 0xB1)};
}
inline Quad dupRe(Quad a) {
  return {_mm256_moveldup_ps(a.v)};
}
inline Quad dupIm(Quad a) {
  return {_mm256_movehdup_ps(a.v)};
}
// Real lanes a - b, imaginary lanes a + b.
inline Quad addSub(Quad a, Quad b) {
  return {_mm256_addsub_ps(a.v, b.v)};
}
// The four complex values in reverse order.
inline Quad reverse(Quad a) {
  return {_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(a.v), 0x1B))};
}
// Rows in, columns out: afterwards r<c> holds complex c of each row, in row order.
inline void transpose(Quad& r0, Quad& r1, Quad& r2, Quad& r3) {
  const __m256d a = _mm256_castps_pd(r0.v), b = _mm256_castps_pd(r1.v);
  const __m256d c = _mm256_castps_pd(r2.v), d = _mm256_castps_pd(r3.v);
  const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
  const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
  r0.v = _mm256_castpd_ps(_mm256_permute2f128_pd(ab0, cd0, 0x20));
  r1.v = _mm256_castpd_ps(_mm256_permute2f128_pd(ab1, cd1, 0x20));
  r2.v = _mm256_castpd_ps(_mm256_permute2f128_pd(ab0, cd0, 0x31));
  r3.v = _mm256_castpd_ps(_mm256_permute2f128_pd(ab1, cd1, 0x31));
}

#elif defined(__SSE2__) && !defined(KEX_FFT_PORTABLE)

struct Quad {
  __m128 lo, hi;
};
inline Quad fromFloat8(const Float8& f) {
  return {__builtin_shufflevector(f, f, 0, 1, 2, 3), __builtin_shufflevector(f, f, 4, 5, 6, 7)};
}
inline Quad load(const float* p) {
  return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)};
}
inline void store(float* p, Quad a) {
  _mm_storeu_ps(p, a.lo);
  _mm_storeu_ps(p + 4, a.hi);
}
inline Quad operator+(Quad a, Quad b) {
  return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)};
}
inline Quad operator-(Quad a, Quad b) {
  return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)};
}
inline Quad operator*(Quad a, Quad b) {
  return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)};
}
inline Quad pairs(float re, float im) {
  const __m128 v = _mm_setr_ps(re, im, re, im);
  return {v, v};
}
inline Quad xorBoth(Quad a, __m128 m) {
  return {_mm_xor_ps(a.lo, m), _mm_xor_ps(a.hi, m)};
}
inline Quad negRe(Quad a) {
  return xorBoth(a, _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f));
}
inline Quad negIm(Quad a) {
  return xorBoth(a, _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f));
}
inline Quad swapReIm(Quad a) {
  return {_mm_shuffle_ps(a.lo, a.lo, 0xB1), _mm_shuffle_ps(a.hi, a.hi, 0xB1)};
}
inline Quad dupRe(Quad a) {
  return {_mm_shuffle_ps(a.lo, a.lo, 0xA0), _mm_shuffle_ps(a.hi, a.hi, 0xA0)};
}
inline Quad dupIm(Quad a) {
  return {_mm_shuffle_ps(a.lo, a.lo, 0xF5), _mm_shuffle_ps(a.hi, a.hi, 0xF5)};
}
// a - b is exactly a + (-b), so this matches the AVX addsub bit for bit.
inline Quad addSub(Quad a, Quad b) {
  return a + negRe(b);
}
inline Quad reverse(Quad a) {
  return {_mm_shuffle_ps(a.hi, a.hi, 0x4E), _mm_shuffle_ps(a.lo, a.lo, 0x4E)};
}
inline void transpose(Quad& r0, Quad& r1, Quad& r2, Quad& r3) {
  const Quad a = r0, b = r1, c = r2, d = r3;
  r0 = {_mm_movelh_ps(a.lo, b.lo), _mm_movelh_ps(c.lo, d.lo)};
  r1 = {_mm_movehl_ps(b.lo, a.lo), _mm_movehl_ps(d.lo, c.lo)};
  r2 = {_mm_movelh_ps(a.hi, b.hi), _mm_movelh_ps(c.hi, d.hi)};
  r3 = {_mm_movehl_ps(b.hi, a.hi), _mm_movehl_ps(d.hi, c.hi)};
}

#else

struct Quad {
  float f[8];
};
inline Quad fromFloat8(const Float8& f) {
  Quad q;
  __builtin_memcpy(q.f, &f, sizeof q.f);
  return q;
}
inline Quad load(const float* p) {
  Quad q;
  for (int i = 0; i < 8; ++i) q.f[i] = p[i];
  return q;
}
inline void store(float* p, Quad a) {
  for (int i = 0; i < 8; ++i) p[i] = a.f[i];
}
template <typename F>
inline Quad lanes(F f) {
  Quad q;
  for (int i = 0; i < 8; ++i) q.f[i] = f(i);
  return q;
}
inline Quad operator+(Quad a, Quad b) {
  return lanes([&](int i) { return a.f[i] + b.f[i]; });
}
inline Quad operator-(Quad a, Quad b) {
  return lanes([&](int i) { return a.f[i] - b.f[i]; });
}
inline Quad operator*(Quad a, Quad b) {
  return lanes([&](int i) { return a.f[i] * b.f[i]; });
}
inline Quad pairs(float re, float im) {
  return lanes([&](int i) { return i % 2 ? im : re; });
}
inline Quad negRe(Quad a) {
  return lanes([&](int i) { return i % 2 ? a.f[i] : -a.f[i]; });
}
inline Quad negIm(Quad a) {
  return lanes([&](int i) { return i % 2 ? -a.f[i] : a.f[i]; });
}
inline Quad swapReIm(Quad a) {
  return lanes([&](int i) { return a.f[i ^ 1]; });
}
inline Quad dupRe(Quad a) {
  return lanes([&](int i) { return a.f[i & ~1]; });
}
inline Quad dupIm(Quad a) {
  return lanes([&](int i) { return a.f[i | 1]; });
}
inline Quad addSub(Quad a, Quad b) {
  return a + negRe(b);
}
inline Quad reverse(Quad a) {
  return lanes([&](int i) { return a.f[(6 - (i & ~1)) | (i & 1)]; });
}
inline void transpose(Quad& r0, Quad& r1, Quad& r2, Quad& r3) {
  Quad* rows[4] = {&r0, &r1, &r2, &r3};
  Quad in[4] = {r0, r1, r2, r3};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      rows[c]->f[2 * r] = in[r].f[2 * c];
      rows[c]->f[2 * r + 1] = in[r].f[2 * c + 1];
    }
}

#endif

// --- Shared arithmetic ---------------------------------------------------------------------

// a * w with w split into its duplicated real and imaginary parts.
inline Quad cmul(Quad a, Quad wr, Quad wi) {
  return addSub(a * wr, swapReIm(a) * wi);
}
inline Quad mulI(Quad a) {
  return negRe(swapReIm(a));
}

struct Twiddle {
  Quad re, im;
};
inline Twiddle split(Quad w) {
  return {dupRe(w), dupIm(w)};
}
inline Quad cmul(Quad a, Twiddle w) {
  return cmul(a, w.re, w.im);
}

// Scalar complex arithmetic in the same operation order as the quads.
struct Cf {
  float re, im;
};
inline Cf cmulScalar(Cf a, float wr, float wi) {
  return {a.re * wr - a.im * wi, a.im * wr + a.re * wi};
}

// --- Twiddle sources for the radix-4 stages ------------------------------------------------

struct TableTwiddles {
  const float* t;
  void get(size_t group, Twiddle& w2, Twiddle& w1, Twiddle& w3) const {
    const float* p = t + 24 * group;
    w2 = split(load(p));
    w1 = split(load(p + 8));
    w3 = split(load(p + 16));
  }
};

// exp(+2*pi*i*p*j/L) for j..j+3 (j a multiple of 4), computed in double from the two-level
// table, then rounded once: the same floats a stored table would hold.
inline Quad twoLevelQuad(const TwoLevel& g, int power, size_t j) {
  const double* c = g.coarse[power - 1] + 2 * (j >> TwoLevel::kFineBits);
  Double8 f;
  __builtin_memcpy(&f, g.fine[power - 1] + 2 * (j & TwoLevel::kFineMask), sizeof f);
  const Double8 cr = {c[0], c[0], c[0], c[0], c[0], c[0], c[0], c[0]};
  const Double8 ci = {c[1], c[1], c[1], c[1], c[1], c[1], c[1], c[1]};
  const Double8 sign = {-1, 1, -1, 1, -1, 1, -1, 1};
  const Double8 swapped = __builtin_shufflevector(f, f, 1, 0, 3, 2, 5, 4, 7, 6);
  return fromFloat8(__builtin_convertvector(f * cr + swapped * ci * sign, Float8));
}

struct GeneratedTwiddles {
  const TwoLevel* g;
  void get(size_t group, Twiddle& w2, Twiddle& w1, Twiddle& w3) const {
    w2 = split(twoLevelQuad(*g, 2, 4 * group));
    w1 = split(twoLevelQuad(*g, 1, 4 * group));
    w3 = split(twoLevelQuad(*g, 3, 4 * group));
  }
};

// --- Decimation-in-frequency stages --------------------------------------------------------

// The radix-2^2 butterfly: outputs in bit-reversed order, twiddled.
inline void radix4Butterfly(Quad& a, Quad& b, Quad& c, Quad& d, const Twiddle& w2,
                            const Twiddle& w1, const Twiddle& w3) {
  const Quad apc = a + c, amc = a - c, bpd = b + d, ibmd = mulI(b - d);
  a = apc + bpd;
  b = cmul(apc - bpd, w2);
  c = cmul(amc + ibmd, w1);
  d = cmul(amc - ibmd, w3);
}

// One radix-4 stage of length len (complex) on `blocks` consecutive blocks. The group loop is
// outside so each group's twiddles are loaded once for all blocks.
template <typename Tw>
void radix4Stage(float* x, size_t len, size_t blocks, const Tw& tw) {
  const size_t q = len / 2;  // a quarter, in floats
  for (size_t g = 0; g < len / 16; ++g) {
    Twiddle w2, w1, w3;
    tw.get(g, w2, w1, w3);
    for (size_t b = 0; b < blocks; ++b) {
      float* p = x + b * 2 * len + 8 * g;
      Quad a = load(p), bq = load(p + q), c = load(p + 2 * q), d = load(p + 3 * q);
      radix4Butterfly(a, bq, c, d, w2, w1, w3);
      store(p, a);
      store(p + q, bq);
      store(p + 2 * q, c);
      store(p + 3 * q, d);
    }
  }
}

// (z + iz) / sqrt 2 and (iz - z) / sqrt 2: z times exp(+2*pi*i/8) and exp(+6*pi*i/8).
inline Quad mulW8(Quad z, Quad c) {
  return (z + mulI(z)) * c;
}
inline Quad mulW83(Quad z, Quad c) {
  return (mulI(z) - z) * c;
}

// The radix-8 ("radix-2^3") stage of length 32 on `blocks` blocks: three radix-2 levels in
// registers, outputs in bit-reversed order, output p twiddled by w^(j * rev3 p),
// w = exp(+2*pi*i/32). The twiddles (tw: 7 quads, p = 1..7) are the same for every block.
void radix8Stage32(float* x, size_t blocks, const float* tw) {
  Twiddle w[7];
  for (int p = 0; p < 7; ++p) w[p] = split(load(tw + 8 * p));
  const float r = 0.70710678118654752f;
  const Quad c = pairs(r, r);
  for (size_t b = 0; b < blocks; ++b) {
    float* p = x + 64 * b;
    const Quad d0 = load(p), d1 = load(p + 8), d2 = load(p + 16), d3 = load(p + 24);
    const Quad d4 = load(p + 32), d5 = load(p + 40), d6 = load(p + 48), d7 = load(p + 56);
    const Quad u0 = d0 + d4, u1 = d1 + d5, u2 = d2 + d6, u3 = d3 + d7;
    const Quad v0 = d0 - d4, v1 = mulW8(d1 - d5, c), v2 = mulI(d2 - d6), v3 = mulW83(d3 - d7, c);
    const Quad a0 = u0 + u2, a1 = u1 + u3, a2 = u0 - u2, a3 = mulI(u1 - u3);
    const Quad b0 = v0 + v2, b1 = v1 + v3, b2 = v0 - v2, b3 = mulI(v1 - v3);
    store(p, a0 + a1);
    store(p + 8, cmul(a0 - a1, w[0]));
    store(p + 16, cmul(a2 + a3, w[1]));
    store(p + 24, cmul(a2 - a3, w[2]));
    store(p + 32, cmul(b0 + b1, w[3]));
    store(p + 40, cmul(b0 - b1, w[4]));
    store(p + 48, cmul(b2 + b3, w[5]));
    store(p + 56, cmul(b2 - b3, w[6]));
  }
}

void radix4Any(float* x, size_t len, int log2len, size_t blocks, const Plan& plan) {
  if (plan.stage[log2len]) {
    radix4Stage(x, len, blocks, TableTwiddles{plan.stage[log2len]});
  } else {
    radix4Stage(x, len, blocks, GeneratedTwiddles{plan.gen[log2len]});
  }
}

// Beyond this many points the stages go one at a time, then recurse into quarters; at and
// below it every stage runs on the whole block, which then stays in the L1 cache.
constexpr size_t kInnerLength = size_t{1} << 11;

void difStages(float* x, size_t len, int log2len, const Plan& plan) {
  if (len > kInnerLength) {
    radix4Any(x, len, log2len, 1, plan);
    for (int k = 0; k < 4; ++k) difStages(x + k * len / 2, len / 4, log2len - 2, plan);
    return;
  }
  // Radix-4 down to 16 points, or down to 128 and a radix-8 stage when log2 len is odd.
  size_t l = len;
  int lg = log2len;
  for (; l >= 64; l /= 4, lg -= 2) radix4Any(x, l, lg, len / l, plan);
  if (l == 32) radix8Stage32(x, len / 32, plan.radix8);
  if (l == 16) radix4Any(x, l, lg, len / l, plan);
}

// From this size on, the bit reversal moves rows of 2^kBlockedBitReverseBits quads.
constexpr int kBlockedBitReverseLog2 = 12;
constexpr int kBlockedBitReverseBits = 2;

// The length-4 stage on a 4x4 tile read from rows at `p` (row stride `rs` floats), leaving in
// out[r] the quad that belongs to destination row r.
inline void lastStageTile(const float* p, size_t rs, Quad sc, Quad out[4]) {
  // Reading rows 0, 2, 1, 3 puts each column in bit-reversed row order.
  Quad a = load(p), b = load(p + 2 * rs), c = load(p + rs), d = load(p + 3 * rs);
  transpose(a, b, c, d);
  const Quad apc = a + c, amc = a - c, bpd = b + d, ibmd = mulI(b - d);
  out[0] = (apc + bpd) * sc;
  out[2] = (apc - bpd) * sc;
  out[1] = (amc + ibmd) * sc;
  out[3] = (amc - ibmd) * sc;
}

inline size_t reverseBits(size_t v, int bits) {
  size_t r = 0;
  for (int i = 0; i < bits; ++i, v >>= 1) r = (r << 1) | (v & 1);
  return r;
}

// The last stage and the bit reversal, in one pass. The index splits into bits
//   h (2) | hl (e) | m (rest) | lh (e) | l (2),
// a tile is the 4x4 block of fixed (hl, m, lh), and it swaps with the tile at
// (rev lh, rev m, rev hl). Handling every tile of m together with its partners in rev m makes
// the rows read and written runs of 2^e quads: whole cache lines, fewer pages, for long
// transforms.
void lastStageBitReverse(float* x, size_t n, int log2n, float scale, bool conjugate) {
  const int e = log2n >= kBlockedBitReverseLog2 ? kBlockedBitReverseBits : 0;
  const size_t mids = n >> (4 + 2 * e);
  const size_t rs = n / 2;                // floats between the four rows of a tile
  const size_t hlStep = n >> (1 + e);     // floats per step of hl
  const size_t midStep = size_t{8} << e;  // floats per step of m
  size_t rev[1 << kBlockedBitReverseBits];
  for (size_t v = 0; v < (size_t{1} << e); ++v) rev[v] = reverseBits(v, e);
  const Quad sc = pairs(scale, conjugate ? -scale : scale);
  size_t mr = 0;
  for (size_t m = 0; m < mids; ++m) {
    if (mr >= m) {
      for (size_t hl = 0; hl < (size_t{1} << e); ++hl) {
        for (size_t lh = 0; lh < (size_t{1} << e); ++lh) {
          const size_t s = hl * hlStep + m * midStep + 8 * lh;
          const size_t d = rev[lh] * hlStep + mr * midStep + 8 * rev[hl];
          if (mr == m && d < s) continue;  // done as the partner of d
          Quad a[4], b[4];
          lastStageTile(x + s, rs, sc, a);
          if (d == s) {
            for (int r = 0; r < 4; ++r) store(x + s + r * rs, a[r]);
          } else {
            lastStageTile(x + d, rs, sc, b);
            for (int r = 0; r < 4; ++r) {
              store(x + d + r * rs, a[r]);
              store(x + s + r * rs, b[r]);
            }
          }
        }
      }
    }
    // Advance mr as the bit reverse of m + 1.
    size_t bit = mids >> 1;
    while (mr & bit) {
      mr ^= bit;
      bit >>= 1;
    }
    mr |= bit;
  }
}

// Below 16 points: bit reversal, then radix-2 decimation in time.
void complexSmall(float* x, const Plan& plan, float scale, bool conjugate) {
  const int n = static_cast<int>(plan.n);
  bitReverse(x, 2 * n);
  for (int half = 1; half < n; half *= 2) {
    const int step = 8 / half;  // exp(2*pi*i*m/(2*half)) = root16[m * step]
    for (int blk = 0; blk < n; blk += 2 * half) {
      float* a = x + 2 * blk;
      float* b = a + 2 * half;
      for (int m = 0; m < half; ++m) {
        const Cf t = cmulScalar({b[2 * m], b[2 * m + 1]}, plan.root16[2 * m * step],
                                plan.root16[2 * m * step + 1]);
        b[2 * m] = a[2 * m] - t.re;
        b[2 * m + 1] = a[2 * m + 1] - t.im;
        a[2 * m] += t.re;
        a[2 * m + 1] += t.im;
      }
    }
  }
  const float si = conjugate ? -scale : scale;
  for (int i = 0; i < n; ++i) {
    x[2 * i] *= scale;
    x[2 * i + 1] *= si;
  }
}

void complexForward(float* x, const Plan& plan, float scale, bool conjugate) {
  if (plan.n < 16) {
    complexSmall(x, plan, scale, conjugate);
    return;
  }
  difStages(x, plan.n, plan.log2n, plan);
  lastStageBitReverse(x, plan.n, plan.log2n, scale, conjugate);
}

// --- Real split and merge --------------------------------------------------------------------

// exp(+pi*i*k/n) for k..k+3 (k a multiple of 4), or the one value k.
inline Quad realTwiddles(const Plan& plan, size_t k) {
  if (plan.real) return load(plan.real + 2 * k);
  return twoLevelQuad(*plan.realGen, 1, k);
}
inline void realTwiddle(const Plan& plan, size_t k, float& wr, float& wi) {
  if (plan.real) {
    wr = plan.real[2 * k];
    wi = plan.real[2 * k + 1];
    return;
  }
  alignas(32) float t[8];
  store(t, twoLevelQuad(*plan.realGen, 1, k & ~size_t{3}));
  wr = t[2 * (k & 3)];
  wi = t[2 * (k & 3) + 1];
}

// With Z = DFT(s[2t] + i s[2t+1]), E and O the DFTs of the even and odd samples:
//   2E[k] = Z[k] + conj Z[n-k],  2O[k] = (Z[k] - conj Z[n-k]) / i,
//   X[k] = (E[k] + w^k O[k]) / M,  X[n-k] = conj(E[k] - w^k O[k]) / M,  w = exp(+pi*i/n).
// Bins k and n-k in one step, scalar; the vector loop below does the same per lane.
inline void splitPair(float* x, const Plan& plan, size_t k, float h) {
  const size_t j = plan.n - k;
  const float ar = x[2 * k], ai = x[2 * k + 1];
  const float br = x[2 * j], bi = -x[2 * j + 1];
  const float er = ar + br, ei = ai + bi;
  const float dr = ar - br, di = ai - bi;
  float wr, wi;
  realTwiddle(plan, k, wr, wi);
  const Cf t = cmulScalar({di, -dr}, wr, wi);
  x[2 * k] = (er + t.re) * h;
  x[2 * k + 1] = (ei + t.im) * h;
  x[2 * j] = (er - t.re) * h;
  x[2 * j + 1] = -(ei - t.im) * h;
}

void realSplit(float* x, const Plan& plan) {
  const size_t n = plan.n;
  const float scale = 1.0f / static_cast<float>(2 * n);
  const float h = 0.5f * scale;
  const float z0r = x[0], z0i = x[1];
  x[0] = (z0r + z0i) * scale;
  x[1] = (z0r - z0i) * scale;
  size_t k = 1;
  for (; k < 4 && k <= n / 2; ++k) splitPair(x, plan, k, h);
  const Quad hq = pairs(h, h);
  for (; k + 4 <= n / 2; k += 4) {
    float* pk = x + 2 * k;
    float* pj = x + 2 * (n - k - 3);
    const Quad a = load(pk), b = negIm(reverse(load(pj)));
    const Quad e = a + b, o = negIm(swapReIm(a - b));
    const Quad t = cmul(o, split(realTwiddles(plan, k)));
    store(pk, (e + t) * hq);
    store(pj, reverse(negIm(e - t) * hq));
  }
  for (; k <= n / 2; ++k) splitPair(x, plan, k, h);
}

// The inverse of realSplit, unscaled and conjugated for the positive-exponent transform:
//   Z[k] = (X[k] + conj X[n-k]) + i conj(w^k) (X[k] - conj X[n-k]),  Z[n-k] likewise.
inline void mergePair(float* x, const Plan& plan, size_t k) {
  const size_t j = plan.n - k;
  const float ar = x[2 * k], ai = x[2 * k + 1];
  const float br = x[2 * j], bi = -x[2 * j + 1];
  const float er = ar + br, ei = ai + bi;
  const float dr = ar - br, di = ai - bi;
  float wr, wi;
  realTwiddle(plan, k, wr, wi);
  const Cf t = cmulScalar({dr, di}, wr, -wi);
  const float itr = -t.im, iti = t.re;
  x[2 * k] = er + itr;
  x[2 * k + 1] = -(ei + iti);
  x[2 * j] = er - itr;
  x[2 * j + 1] = ei - iti;
}

void realMerge(float* x, const Plan& plan) {
  const size_t n = plan.n;
  const float dc = x[0], ny = x[1];
  x[0] = dc + ny;
  x[1] = -(dc - ny);
  size_t k = 1;
  for (; k < 4 && k <= n / 2; ++k) mergePair(x, plan, k);
  const Quad minus = pairs(-1.0f, -1.0f);
  for (; k + 4 <= n / 2; k += 4) {
    float* pk = x + 2 * k;
    float* pj = x + 2 * (n - k - 3);
    const Quad a = load(pk), b = negIm(reverse(load(pj)));
    const Quad e = a + b, d = a - b;
    const Twiddle w = split(realTwiddles(plan, k));
    const Quad it = mulI(cmul(d, w.re, w.im * minus));
    store(pk, negIm(e + it));
    store(pj, reverse(e - it));
  }
  for (; k <= n / 2; ++k) mergePair(x, plan, k);
}

}  // namespace

const Kernels kKernels = {complexForward, realSplit, realMerge};

}  // namespace kex::fft::KEX_FFT_NS
