#include "dsp/FunctionTable.h"

#include <cmath>
#include <utility>

#include "base/BaseError.h"
#include "dsp/DspConstants.h"

namespace {

constexpr float kKaiserBeta = 6.8f;

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

template <size_t Count>
std::optional<int> codeFromName(std::string_view name,
                                const std::array<int, Count>& codes) noexcept {
  for (int code : codes) {
    if (equalsIgnoringCase(name, functionName(code))) return code;
  }
  return std::nullopt;
}

}  // namespace

FunctionTable::FunctionTable(int code, int size, int normalizeLength, int synthesis, int sumStep)
    : size_(size) {
  if (size < 2) throw BaseError(formatText("Function table size %d is below 2.", size));
  if (sumStep < 1) throw BaseError(formatText("Function table sum step %d is below 1.", sumStep));
  data_ = std::make_unique<float[]>(static_cast<size_t>(size) + 1);  // zero-filled
  fill(code);
  normalize(normalizeLength, synthesis, sumStep);
}

FunctionTable::FunctionTable(FunctionTable&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

FunctionTable& FunctionTable::operator=(FunctionTable&& other) noexcept {
  data_ = std::move(other.data_);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void FunctionTable::fill(int code) {
  float* t = data_.get();
  const int s = size_;
  // Window steps held in float: stored tables depend on it. The cosines take
  // l times that float step in double precision.
  const float w = static_cast<float>(kTwoPi / (s - 1));
  const double w1 = w;
  const double w2 = 2.0f * w;
  const double w3 = 3.0f * w;

  switch (code) {
    case kSine: {
      // One full period plus the guard point, which an interpolating reader uses.
      const double step = static_cast<float>(kTwoPi / s);
      for (int l = 0; l <= s; ++l) t[l] = static_cast<float>(std::sin(l * step));
      break;
    }
    case kSquare: {
      const int h = s / 2;
      for (int l = 0; l < s; ++l) t[l] = l < h ? 1.0f : -1.0f;
      t[s] = 1.0f;
      break;
    }
    case kSawtooth: {
      // Accumulated in float, guard included: the ramp ends near +1, not exactly.
      const float step = static_cast<float>(2.0 / s);
      float value = -1.0f;
      for (int l = 0; l <= s; ++l) {
        t[l] = value;
        value += step;
      }
      break;
    }
    case kHamming:
      for (int l = 0; l < s; ++l) t[l] = static_cast<float>(0.54 - 0.46 * std::cos(l * w1));
      break;
    case kVonHann:
      for (int l = 0; l < s; ++l) t[l] = static_cast<float>(0.5 - 0.5 * std::cos(l * w1));
      break;
    case kBlackman:
      for (int l = 0; l < s; ++l) {
        t[l] = static_cast<float>(0.42 - 0.5 * std::cos(l * w1) + 0.08 * std::cos(l * w2));
      }
      break;
    case kBlackmanHarris:
      for (int l = 0; l < s; ++l) {
        t[l] = static_cast<float>(0.35875 - 0.48829 * std::cos(l * w1) +
                                  0.14128 * std::cos(l * w2) - 0.01168 * std::cos(l * w3));
      }
      break;
    case kTriangle: {
      // Rising part up to (S - 1) / 2 inclusive; an even S gives a flat top of two points.
      const float step = static_cast<float>(2.0 / (s - 1));
      const int top = (s - 1) / 2;
      for (int l = 0; l < s; ++l) {
        t[l] = l <= top ? static_cast<float>(l) * step : 2.0f - static_cast<float>(l) * step;
      }
      break;
    }
    case kRectangle:
      for (int l = 0; l < s; ++l) t[l] = 1.0f;
      break;
    case kKaiser: {
      // Filled outwards from the peak at S / 2; both ends forced to 0 afterwards,
      // so an even S is not symmetric (t[1] keeps its value, t[S - 1] is 0).
      const int h = s / 2;
      const float g = besselI0(kKaiserBeta);
      const double span = s - 1.0;
      for (int l = 0; l < h; ++l) {
        const double r = 1.0 - (4.0 * l * l) / (span * span);
        const float x = static_cast<float>(6.8 * std::sqrt(r));
        const float v = besselI0(x) / g;
        t[h + l] = v;
        t[h - l] = v;
      }
      t[0] = 0.0f;
      t[s - 1] = 0.0f;
      break;
    }
    default:
      break;  // unknown codes leave the zeros
  }
}

void FunctionTable::normalize(int normalizeLength, int synthesis, int sumStep) {
  if (normalizeLength < 0) return;
  float* t = data_.get();
  const int s = size_;

  float s1 = 0.0f;
  for (int l = 0; l < s; ++l) s1 += t[l];
  // A table without area (an unknown code) stays as it is rather than turning into NaN.
  if (s1 == 0.0f) return;
  float f = 2.0f / s1;
  if (synthesis == 1 && s > normalizeLength) f = 1.0f / f;
  for (int l = 0; l < s; ++l) t[l] *= f;

  if (synthesis == 1 && s <= normalizeLength) {
    // Overlap-add of analysis times synthesis window at stride I sums to s1 / 2.
    float s2 = 0.0f;
    for (int l = 0; l < s; l += sumStep) s2 += t[l] * t[l];
    if (s2 == 0.0f) return;
    const float inverse = 1.0f / s2;
    for (int l = 0; l < s; ++l) t[l] *= inverse;
  }
}

float besselI0(float x) {
  const float half = x / 2.0f;
  float sum = 1.0f;
  float term = 1.0f;
  for (int k = 1; k <= 25; ++k) {
    term = term * half / static_cast<float>(k);
    const float t2 = term * term;
    sum += t2;
    if (t2 < sum * 1e-8f) break;
  }
  return sum;
}

std::string_view functionName(int code) noexcept {
  switch (code) {
    case FunctionTable::kSine:
      return "SINE";
    case FunctionTable::kSquare:
      return "SQUARE";
    case FunctionTable::kSawtooth:
      return "SAWTOOTH";
    case FunctionTable::kHamming:
      return "HAMMING";
    case FunctionTable::kVonHann:
      return "VON_HANN";
    case FunctionTable::kBlackman:
      return "BLACKMAN";
    case FunctionTable::kBlackmanHarris:
      return "BLACKMAN_HARRIS";
    case FunctionTable::kTriangle:
      return "TRIANGLE";
    case FunctionTable::kRectangle:
      return "RECTANGLE";
    case FunctionTable::kKaiser:
      return "KAISER";
    default:
      return {};
  }
}

std::optional<int> windowCodeFromName(std::string_view name) noexcept {
  return codeFromName(name, kWindowListOrder);
}

std::optional<int> waveformCodeFromName(std::string_view name) noexcept {
  return codeFromName(name, kWaveformListOrder);
}
