#pragma once

// In-place fast Fourier transforms on float arrays.
//
// Complex arrays are interleaved: element k is x[2k] (real), x[2k+1] (imaginary).
//
// Packed real spectrum of M = 2n real samples, in place, M floats:
//   x[0]            DC (real)
//   x[1]            Nyquist, bin n (real)
//   x[2k], x[2k+1]  real and imaginary parts of bin k, 1 <= k < n
//
// Forward: X[k] = (1/M) * sum_t s[t] * exp(+2*pi*i*k*t/M)  (positive exponent, carries 1/M).
// Inverse: s[t] = X[0] + X[n]*(-1)^t + 2 * sum_{1<=k<n} Re(X[k] * exp(-2*pi*i*k*t/M)),
// so forward then inverse returns the signal.
//
// Twiddle factors are computed in double precision and rounded once, so the error stays at
// float level at every size: the worst bin within ~1.2e-6 of the signal RMS (RMS error ~2e-7)
// up to 2^26 real points. Tables are built once per size and shared; every function here may
// be called from several threads at once on different arrays. Results are bit-identical on
// every x86-64 CPU: the AVX2 and baseline code paths do the same arithmetic.

// Builds the tables for n complex points (2n real points), n a power of two, so that later
// transforms of that size never allocate; otherwise the first transform of a size builds them.
void prepareFft(int n);

// Reorders m floats (m/2 complex points, a power of two) into bit-reversed order.
void bitReverse(float* x, int m);

// n complex points (2n floats), n a power of two. Forward scales by 1/(2n), inverse by 2.
void complexFft(float* x, int n, int forward);

// 2n real points, n a power of two >= 2 (up to 2^30); forward != 0 gives the packed spectrum,
// forward == 0 turns a packed spectrum back into the signal.
void realFft(float* x, int n, int forward);
