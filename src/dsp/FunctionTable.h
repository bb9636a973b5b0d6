#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

// A tabulated function filled once from a type code: the oscillator waveforms
// and the analysis/synthesis windows. Holds size() + 1 floats; the last one is a
// guard point that only the waveforms (codes 1-3) fill, so that an interpolating
// reader may look one point past the end. Windows may be normalized for
// overlap-add resynthesis. Immutable after construction; move-only.
class FunctionTable {
 public:
  // Type codes; dialogs attach them to list items and settings store them.
  static constexpr int kSine = 1;
  static constexpr int kSquare = 2;
  static constexpr int kSawtooth = 3;
  static constexpr int kHamming = 21;
  static constexpr int kVonHann = 22;
  static constexpr int kBlackman = 23;
  static constexpr int kBlackmanHarris = 24;
  static constexpr int kTriangle = 25;
  static constexpr int kRectangle = 26;
  static constexpr int kKaiser = 27;

  // code: a type code above; any other code gives a table of zeros.
  // size: number of points S (>= 2), guard point not counted.
  // normalizeLength: frame length N for normalization; negative leaves the raw values.
  // synthesis: 1 selects the synthesis-window rule (scale by 1 / sum of squares).
  // sumStep: stride I (>= 1) of that sum of squares.
  // Throws BaseError for a size below 2 or a step below 1.
  FunctionTable(int code, int size, int normalizeLength, int synthesis, int sumStep);

  FunctionTable(FunctionTable&& other) noexcept;
  FunctionTable& operator=(FunctionTable&& other) noexcept;
  FunctionTable(const FunctionTable&) = delete;
  FunctionTable& operator=(const FunctionTable&) = delete;
  ~FunctionTable() = default;

  int size() const noexcept { return size_; }

  // size() + 1 values, the guard point last.
  const float* data() const noexcept { return data_.get(); }

  // The value at any integer index, taken modulo size().
  float valueAt(int index) const noexcept {
    int wrapped = index % size_;
    if (wrapped < 0) wrapped += size_;
    return data_[wrapped];
  }

 private:
  void fill(int code);
  void normalize(int normalizeLength, int synthesis, int sumStep);

  std::unique_ptr<float[]> data_;
  int size_;
};

// Zeroth-order modified Bessel function of the first kind, by its power series
// in 32-bit floats (at most 25 terms); the Kaiser window is built from it.
float besselI0(float x);

// The dialogs' window list, in display order.
inline constexpr std::array<int, 7> kWindowListOrder = {
    FunctionTable::kRectangle, FunctionTable::kTriangle, FunctionTable::kHamming,
    FunctionTable::kVonHann,   FunctionTable::kBlackman, FunctionTable::kBlackmanHarris,
    FunctionTable::kKaiser};

// The oscillator waveform list, in display order.
inline constexpr std::array<int, 3> kWaveformListOrder = {
    FunctionTable::kSine, FunctionTable::kSawtooth, FunctionTable::kSquare};

// The name shown for a type code ("HAMMING", "SINE" ...); empty for an unknown code.
std::string_view functionName(int code) noexcept;

// Window code for a name as the dialogs show it, case-insensitive
// ("hamming" -> 21); nullopt for anything that is not one of the seven windows.
std::optional<int> windowCodeFromName(std::string_view name) noexcept;

// Waveform code for "SINE", "SAWTOOTH" or "SQUARE", case-insensitive.
std::optional<int> waveformCodeFromName(std::string_view name) noexcept;
