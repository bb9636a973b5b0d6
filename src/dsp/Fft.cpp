#include "dsp/Fft.h"

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

int log2Of(int n) {
  int b = 0;
  while ((1 << b) < n) ++b;
  return b;
}

// Twiddles for one size, computed in double and rounded once to float: a float
// recurrence drifts to ~1e-2 relative error at 2^24 points.
struct Tables {
  // w[k] = exp(+2*pi*i*k/n), 0 <= k < n/2, interleaved re/im.
  std::vector<float> w;
  // r[k] = exp(+pi*i*k/n), 0 <= k <= n/2: the real-split twiddles of M = 2n points.
  std::vector<float> r;
};

std::unique_ptr<Tables> buildTables(int n) {
  auto t = std::make_unique<Tables>();
  const double pi = 3.14159265358979323846;
  t->w.resize(std::max(2, n));
  for (int k = 0; k < n / 2; ++k) {
    const double a = 2.0 * pi * k / n;
    t->w[2 * k] = static_cast<float>(std::cos(a));
    t->w[2 * k + 1] = static_cast<float>(std::sin(a));
  }
  t->r.resize(2 * (n / 2 + 1));
  for (int k = 0; k <= n / 2; ++k) {
    const double a = pi * k / n;
    t->r[2 * k] = static_cast<float>(std::cos(a));
    t->r[2 * k + 1] = static_cast<float>(std::sin(a));
  }
  return t;
}

// One slot per power of two; built once under the lock, then read without it.
std::array<std::atomic<const Tables*>, 32> gTables{};
std::mutex gTablesMutex;
std::vector<std::unique_ptr<Tables>> gTablesOwner;

const Tables& tablesFor(int n) {
  const int b = log2Of(n);
  const Tables* t = gTables[b].load(std::memory_order_acquire);
  if (t) return *t;
  std::lock_guard<std::mutex> lock(gTablesMutex);
  t = gTables[b].load(std::memory_order_relaxed);
  if (!t) {
    gTablesOwner.push_back(buildTables(n));
    t = gTablesOwner.back().get();
    gTables[b].store(t, std::memory_order_release);
  }
  return *t;
}

void radix2(float* x, int n, const Tables& t, bool forward) {
  const float sign = forward ? 1.0f : -1.0f;
  for (int half = 1; half < n; half *= 2) {
    const int stride = n / (2 * half);
    for (int blk = 0; blk < n; blk += 2 * half) {
      float* a = x + 2 * blk;
      float* b = a + 2 * half;
      for (int m = 0; m < half; ++m) {
        const float wr = t.w[2 * m * stride];
        const float wi = sign * t.w[2 * m * stride + 1];
        const float tr = wr * b[2 * m] - wi * b[2 * m + 1];
        const float ti = wr * b[2 * m + 1] + wi * b[2 * m];
        b[2 * m] = a[2 * m] - tr;
        b[2 * m + 1] = a[2 * m + 1] - ti;
        a[2 * m] += tr;
        a[2 * m + 1] += ti;
      }
    }
  }
}

void complexUnscaled(float* x, int n, const Tables& t, bool forward) {
  bitReverse(x, 2 * n);
  radix2(x, n, t, forward);
}

}  // namespace

void prepareFft(int n) {
  if (n >= 1) tablesFor(n);
}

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
  complexUnscaled(x, n, tablesFor(n), forward != 0);
  const float s = forward ? 1.0f / static_cast<float>(2 * n) : 2.0f;
  for (int i = 0; i < 2 * n; ++i) x[i] *= s;
}

void realFft(float* x, int n, int forward) {
  if (n < 1) return;
  const Tables& t = tablesFor(n);
  const float scale = 1.0f / static_cast<float>(2 * n);
  if (forward) {
    complexUnscaled(x, n, t, true);
    // X[k] = (E[k] + w^k O[k]) / M with E, O the transforms of even and odd samples:
    // E = (Z[k] + conj Z[n-k]) / 2, O = (Z[k] - conj Z[n-k]) / 2i.
    const float z0r = x[0], z0i = x[1];
    x[0] = (z0r + z0i) * scale;
    x[1] = (z0r - z0i) * scale;
    for (int k = 1; k <= n / 2; ++k) {
      const int j = n - k;
      const float ar = x[2 * k], ai = x[2 * k + 1];
      const float br = x[2 * j], bi = x[2 * j + 1];
      const float er = ar + br, ei = ai - bi;   // 2E[k]
      const float or_ = ai + bi, oi = br - ar;  // 2O[k]
      const float wr = t.r[2 * k], wi = t.r[2 * k + 1];
      const float tr = wr * or_ - wi * oi, ti = wr * oi + wi * or_;
      const float h = 0.5f * scale;
      x[2 * k] = (er + tr) * h;
      x[2 * k + 1] = (ei + ti) * h;
      // Bin n-k: E and O conjugate, w^(n-k) = -conj(w^k).
      x[2 * j] = (er - tr) * h;
      x[2 * j + 1] = (ti - ei) * h;
    }
  } else {
    // Z[k] = (X[k] + conj X[n-k]) + i w^-k (X[k] - conj X[n-k]), then an unscaled inverse.
    const float dc = x[0], ny = x[1];
    x[0] = dc + ny;
    x[1] = dc - ny;
    for (int k = 1; k <= n / 2; ++k) {
      const int j = n - k;
      const float ar = x[2 * k], ai = x[2 * k + 1];
      const float br = x[2 * j], bi = x[2 * j + 1];
      const float er = ar + br, ei = ai - bi;
      const float dr = ar - br, di = ai + bi;
      const float wr = t.r[2 * k], wi = -t.r[2 * k + 1];
      const float tr = wr * dr - wi * di, ti = wr * di + wi * dr;  // w^-k (X[k] - conj X[n-k])
      x[2 * k] = er - ti;
      x[2 * k + 1] = ei + tr;
      x[2 * j] = er + ti;
      x[2 * j + 1] = tr - ei;
    }
    complexUnscaled(x, n, t, false);
  }
}
