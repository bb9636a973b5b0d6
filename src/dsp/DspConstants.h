#pragma once

// Circle constants shared by all DSP code, in double precision. kPi has the
// value of 4 * atan(1); it is written out so that it is a constant expression
// and no static initialisation order is involved.
inline constexpr double kPi = 3.141592653589793238462643383279502884;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kOneOverTwoPi = 1.0 / kTwoPi;
