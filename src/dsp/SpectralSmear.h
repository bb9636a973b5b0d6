#pragma once

// Smears a spectrum across frequency in place, bins 0 ... last: every bin is
// raised to at least a geometrically decaying copy of each stronger neighbour.
// For 0 <= s <= 1 and non-negative values the result is, per bin k, the maximum
// over all bins m of s^|k - m| * p[m]; s = 0 leaves the spectrum unchanged.
//
// One loop carries a rising value up from bin 0 and a falling one down from the
// last bin, interleaved in place; past the middle each reads what the other has
// already raised, which is what makes one loop enough. The carries are held in
// the spectrum's own type, and s multiplies as a float.
template <typename T>
void smearSpectrum(T* p, int last, float s) {
  T rising = 0;
  T falling = 0;
  for (int i = 0; i <= last; ++i) {
    const int j = last - i;
    if (p[i] < rising) p[i] = rising;
    if (p[j] < falling) p[j] = falling;
    rising = s * p[i];
    falling = s * p[j];
  }
}
