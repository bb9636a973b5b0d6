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

// Builds the twiddle tables of n complex points (2n real points) so that later transforms of
// that size never allocate; transforms build them on first use otherwise. Thread-safe.
void prepareFft(int n);

// Reorders m floats (m/2 complex points) into bit-reversed order.
void bitReverse(float* x, int m);

// n complex points (2n floats), n a power of two. Forward scales by 1/(2n), inverse by 2.
void complexFft(float* x, int n, int forward);

// 2n real points, n a power of two >= 2; forward != 0 gives the packed spectrum,
// forward == 0 turns a packed spectrum back into the signal.
void realFft(float* x, int n, int forward);
