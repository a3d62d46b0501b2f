// The algorithms and coefficients are those of fdlibm as carried on by
// FreeBSD's msun and musl (hypot is musl's own), under these notices:
//
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
// Developed at SunPro, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this software is freely
// granted, provided that this notice is preserved.
//
// musl: Copyright © 2005-2020 Rich Felker, et al. Permission is hereby
// granted, free of charge, to any person obtaining a copy of this software and
// associated documentation files (the "Software"), to deal in the Software
// without restriction, including without limitation the rights to use, copy,
// modify, merge, publish, distribute, sublicense, and/or sell copies of the
// Software, and to permit persons to whom the Software is furnished to do so,
// subject to the following conditions: The above copyright notice and this
// permission notice shall be included in all copies or substantial portions of
// the Software. THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND.
//
// Changed here: C++ instead of C; no floating-point exception flags are
// raised on purpose; arguments of sin and cos beyond 2^20 * pi/2 radians are
// reduced by a multiplication with 2/pi in 64-bit integers of our own
// (rem_pio2_large) in place of the original's floating-point kernel.
#include "core/dmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace kelo::dmath {

namespace {

std::uint64_t bits_of(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double from_bits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

std::uint32_t high_word(double x) {
  return static_cast<std::uint32_t>(bits_of(x) >> 32);
}
std::uint32_t low_word(double x) {
  return static_cast<std::uint32_t>(bits_of(x));
}

// ---- sin and cos on [-pi/4, pi/4]: x + y is the argument, y its tail.

double kernel_sin(double x, double y, bool with_tail) {
  constexpr double S1 = -1.66666666666666324348e-01;
  constexpr double S2 = 8.33333333332248946124e-03;
  constexpr double S3 = -1.98412698298579493134e-04;
  constexpr double S4 = 2.75573137070700676789e-06;
  constexpr double S5 = -2.50507602534068634195e-08;
  constexpr double S6 = 1.58969099521155010221e-10;
  const double z = x * x;
  const double w = z * z;
  const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
  const double v = z * x;
  if (!with_tail) return x + v * (S1 + z * r);
  return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double kernel_cos(double x, double y) {
  constexpr double C1 = 4.16666666666666019037e-02;
  constexpr double C2 = -1.38888888888741095749e-03;
  constexpr double C3 = 2.48015872894767294178e-05;
  constexpr double C4 = -2.75573143513906633035e-07;
  constexpr double C5 = 2.08757232129817482790e-09;
  constexpr double C6 = -1.13596475577881948265e-11;
  const double z = x * x;
  double w = z * z;
  const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
  const double hz = 0.5 * z;
  w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// 2/pi in 24-bit pieces, most significant first: 2/pi = sum of
// kTwoOverPi[k] * 2^(-24 (k + 1)). 1440 bits: enough for the largest double.
constexpr std::uint32_t kTwoOverPi[] = {
    0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62, 0x95993C, 0x439041, 0xFE5163,
    0xABDEBB, 0xC561B7, 0x246E3A, 0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C, 0xFE1DEB, 0x1CB129,
    0xA73EE8, 0x8235F5, 0x2EBB44, 0x84E99C, 0x7026B4, 0x5F7E41, 0x3991D6, 0x398353, 0x39F49C,
    0x845F8B, 0xBDF928, 0x3B1FF8, 0x97FFDE, 0x05980F, 0xEF2F11, 0x8B5A0A, 0x6D1F6D, 0x367ECF,
    0x27CB09, 0xB74F46, 0x3F669E, 0x5FEA2D, 0x7527BA, 0xC7EBE5, 0xF17B3D, 0x0739F7, 0x8A5292,
    0xEA6BFB, 0x5FB11F, 0x8D5D08, 0x560330, 0x46FC7B, 0x6BABF0, 0xCFBC20, 0x9AF436, 0x1DA9E3,
    0x91615E, 0xE61B08, 0x659985, 0x5F14A0, 0x68408D, 0xFFD880,
};

// a * b exactly as hi + lo (Dekker's product: splitting each factor in two
// halves of 26 bits makes every partial product exact).
void two_product(double a, double b, double& hi, double& lo) {
  constexpr double split = 0x1p27 + 1;
  const double ac = a * split;
  const double ah = ac - (ac - a);
  const double al = a - ah;
  const double bc = b * split;
  const double bh = bc - (bc - b);
  const double bl = b - bh;
  hi = a * b;
  lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

// x (finite, |x| >= 2^20 pi/2) reduced by a multiple n of pi/2 into
// y[0] + y[1], |y| <= pi/4; returns n mod 4 (with the sign of x). x times
// 2/pi is computed in integers: x's 53-bit significand times the 240 bits of
// 2/pi that matter at its exponent (the bits before them give multiples of 4,
// which change nothing; those after them, less than 2^-160 of a turn). A
// double can lie within 2^-61 of a multiple of pi/2, so the fraction keeps
// about 100 good bits even then.
int rem_pio2_large(double x, double y[2]) {
  constexpr int kPieces = 10;
  const bool negative = (bits_of(x) >> 63) != 0;
  const std::uint64_t bits = bits_of(x) & (~0ULL >> 1);
  const std::uint64_t m = (bits & ((1ULL << 52) - 1)) | (1ULL << 52);
  const int e = static_cast<int>(bits >> 52) - 1075;  // |x| = m * 2^e, e >= -32
  // Pieces first..first+9 of 2/pi: 24 * first > e - 2.
  const int first = e >= 2 ? (e - 2) / 24 + 1 : 1;
  // The significand and the pieces, least significant first.
  const std::uint64_t mp[3] = {m & 0xffffff, (m >> 24) & 0xffffff, m >> 48};
  std::uint64_t c[kPieces];
  for (int j = 0; j < kPieces; ++j) c[j] = kTwoOverPi[first + kPieces - 2 - j];
  // Their product in 24-bit limbs; the binary point lies s bits up.
  constexpr int kLimbs = kPieces + 3;
  std::uint64_t p[kLimbs] = {};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < kPieces; ++b) p[a + b] += mp[a] * c[b];
  for (int i = 0; i + 1 < kLimbs; ++i) {
    p[i + 1] += p[i] >> 24;
    p[i] &= 0xffffff;
  }
  const int s = 24 * (first + kPieces - 1) - e;  // s >= 24 * (kPieces - 1) - 1
  const int point = s / 24;
  const int shift = s % 24;
  // Quarter turns: the two bits above the point.
  const std::uint64_t above =
      (p[point] >> shift) | (point + 1 < kLimbs ? p[point + 1] << (24 - shift) : 0);
  int n = static_cast<int>(above & 3);
  // The fraction: the bits below the point, as limbs f[0..point].
  std::uint64_t f[kLimbs] = {};
  for (int i = 0; i < point; ++i) f[i] = p[i];
  f[point] = p[point] & ((1ULL << shift) - 1);
  // At half a quarter or more, the nearest multiple is the next one and the
  // rest is negative: its size is 1 - fraction.
  const bool half =
      shift > 0 ? ((f[point] >> (shift - 1)) & 1) != 0 : ((f[point - 1] >> 23) & 1) != 0;
  if (half) {
    ++n;
    std::uint64_t borrow = 0;
    for (int i = 0; i < point; ++i) {
      const std::uint64_t d = (1ULL << 24) - f[i] - borrow;
      f[i] = d & 0xffffff;
      borrow = d >> 24 == 0 ? 1 : 0;
    }
    f[point] = ((1ULL << shift) - f[point] - borrow) & ((1ULL << shift) - 1);
    // shift == 0: the limb above the point is 1 - borrow = nothing below it
    // when the fraction is exactly one half, which a product with pi never is.
  }
  // The top six limbs from the first one that is not zero, as double-double.
  int top = point;
  while (top >= 0 && f[top] == 0) --top;
  if (top < 0) {
    y[0] = y[1] = 0.0;
  } else {
    auto limb = [&](int i) {
      return i >= 0 ? std::ldexp(static_cast<double>(f[i]), 24 * i - s) : 0.0;
    };
    const double a = limb(top) + limb(top - 1);  // 48 bits: exact
    const double b = limb(top - 2) + limb(top - 3);
    const double c2 = limb(top - 4) + limb(top - 5);
    const double rest = b + c2;
    const double fh = a + rest;
    const double fl = rest - (fh - a);
    // times pi/2 = pio2_hi + pio2_lo
    constexpr double pio2_hi = 0x1.921fb54442d18p0;
    constexpr double pio2_lo = 0x1.1a62633145c07p-54;
    double hi, lo;
    two_product(fh, pio2_hi, hi, lo);
    const double t = lo + (fh * pio2_lo + fl * pio2_hi);
    y[0] = hi + t;
    y[1] = t - (y[0] - hi);
    if (half) {
      y[0] = -y[0];
      y[1] = -y[1];
    }
  }
  if (negative) {
    y[0] = -y[0];
    y[1] = -y[1];
    n = -n;
  }
  return n & 3;
}

// pi/2 as a first part of 33 bits and the rest.
constexpr double kPio2_1 = 1.57079632673412561417e+00;
constexpr double kPio2_1t = 6.07710050650619224932e-11;

// x reduced by a multiple n of pi/2 into y[0] + y[1] with |y| <= pi/4;
// returns n. The caller handles |x| <= pi/4 itself.
int rem_pio2_any(double x, double y[2]) {
  constexpr double toint = 1.5 / std::numeric_limits<double>::epsilon();
  constexpr double pio4 = 0x1.921fb54442d18p-1;
  constexpr double invpio2 = 6.36619772367581382433e-01;
  constexpr double pio2_1 = kPio2_1;
  constexpr double pio2_1t = kPio2_1t;
  constexpr double pio2_2 = 6.07710050630396597660e-11;
  constexpr double pio2_2t = 2.02226624879595063154e-21;
  constexpr double pio2_3 = 2.02226624871116645580e-21;
  constexpr double pio2_3t = 8.47842766036889956997e-32;

  const bool negative = (bits_of(x) >> 63) != 0;
  const std::uint32_t ix = high_word(x) & 0x7fffffff;

  // Near 1 to 4 times pi/2: one step, unless x lies so close to a multiple
  // of pi/2 that the general case below is needed.
  auto near = [&](int k) {
    const double z = negative ? x + k * pio2_1 : x - k * pio2_1;
    const double t = k * pio2_1t;
    if (negative) {
      y[0] = z + t;
      y[1] = (z - y[0]) + t;
      return -k;
    }
    y[0] = z - t;
    y[1] = (z - y[0]) - t;
    return k;
  };
  bool medium = false;
  if (ix <= 0x400f6a7a) {  // |x| ~<= 5pi/4
    if ((ix & 0xfffff) == 0x921fb)
      medium = true;
    else
      return near(ix <= 0x4002d97c ? 1 : 2);
  } else if (ix <= 0x401c463b) {  // |x| ~<= 9pi/4
    if (ix <= 0x4015fdbc) {
      if (ix == 0x4012d97c)
        medium = true;
      else
        return near(3);
    } else {
      if (ix == 0x401921fb)
        medium = true;
      else
        return near(4);
    }
  } else {
    medium = ix < 0x413921fb;  // |x| ~< 2^20 * pi/2
  }

  if (medium) {
    double fn = x * invpio2 + toint - toint;
    int n = static_cast<std::int32_t>(fn);
    double r = x - fn * pio2_1;
    double w = fn * pio2_1t;
    if (r - w < -pio4) {
      --n;
      fn -= 1.0;
      r = x - fn * pio2_1;
      w = fn * pio2_1t;
    } else if (r - w > pio4) {
      ++n;
      fn += 1.0;
      r = x - fn * pio2_1;
      w = fn * pio2_1t;
    }
    y[0] = r - w;
    const int ex = static_cast<int>(ix >> 20);
    int ey = static_cast<int>((bits_of(y[0]) >> 52) & 0x7ff);
    if (ex - ey > 16) {
      double t = r;
      w = fn * pio2_2;
      r = t - w;
      w = fn * pio2_2t - ((t - r) - w);
      y[0] = r - w;
      ey = static_cast<int>((bits_of(y[0]) >> 52) & 0x7ff);
      if (ex - ey > 49) {
        t = r;
        w = fn * pio2_3;
        r = t - w;
        w = fn * pio2_3t - ((t - r) - w);
        y[0] = r - w;
      }
    }
    y[1] = (r - y[0]) - w;
    return n;
  }

  if (ix >= 0x7ff00000) {  // inf or NaN
    y[0] = y[1] = x - x;
    return 0;
  }
  return rem_pio2_large(x, y);
}

// The same, the one step for |x| up to about 3pi/4 (latitudes up to 135
// degrees, so every cosine of a latitude above 45) written where it is used;
// the arithmetic is that of rem_pio2_any's first case, and every other x is
// reduced there.
inline int rem_pio2(double x, double y[2]) {
  const std::uint32_t ix = high_word(x) & 0x7fffffff;
  if (ix > 0x4002d97c || (ix & 0xfffff) == 0x921fb) return rem_pio2_any(x, y);
  if ((bits_of(x) >> 63) != 0) {
    const double z = x + kPio2_1;
    y[0] = z + kPio2_1t;
    y[1] = (z - y[0]) + kPio2_1t;
    return -1;
  }
  const double z = x - kPio2_1;
  y[0] = z - kPio2_1t;
  y[1] = (z - y[0]) - kPio2_1t;
  return 1;
}

// ---- asin

double asin_ratio(double z) {
  constexpr double pS0 = 1.66666666666666657415e-01;
  constexpr double pS1 = -3.25565818622400915405e-01;
  constexpr double pS2 = 2.01212532134862925881e-01;
  constexpr double pS3 = -4.00555345006794114027e-02;
  constexpr double pS4 = 7.91534994289814532176e-04;
  constexpr double pS5 = 3.47933107596021167570e-05;
  constexpr double qS1 = -2.40339491173441421878e+00;
  constexpr double qS2 = 2.02094576023350569471e+00;
  constexpr double qS3 = -6.88283971605453293030e-01;
  constexpr double qS4 = 7.70381505559019352791e-02;
  const double p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
  const double q = 1.0 + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
  return p / q;
}

// ---- atan

// atan(x) + tail, tail a correction far below x's last place (the rounding
// error of a quotient atan2 takes the arc tangent of).
double atan(double x, double tail = 0.0) {
  static constexpr double atanhi[] = {
      4.63647609000806093515e-01,
      7.85398163397448278999e-01,
      9.82793723247329054082e-01,
      1.57079632679489655800e+00,
  };
  static constexpr double atanlo[] = {
      2.26987774529616870924e-17,
      3.06161699786838301793e-17,
      1.39033110312309984516e-17,
      6.12323399573676603587e-17,
  };
  static constexpr double aT[] = {
      3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
      -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
      6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
      -3.65315727442169155270e-02, 1.62858201153657823623e-02,
  };
  std::uint32_t ix = high_word(x);
  const bool negative = (ix >> 31) != 0;
  ix &= 0x7fffffff;
  int id;
  if (ix >= 0x44100000) {  // |x| >= 2^66
    if (x != x) return x;
    return negative ? -atanhi[3] : atanhi[3];
  }
  if (ix < 0x3fdc0000) {                                   // |x| < 0.4375
    if (ix < 0x3e400000) return tail != 0 ? x + tail : x;  // |x| < 2^-27 (x may be -0)
    id = -1;
  } else {
    x = std::fabs(x);
    if (ix < 0x3ff30000) {    // |x| < 1.1875
      if (ix < 0x3fe60000) {  // 7/16 <= |x| < 11/16
        id = 0;
        x = (2.0 * x - 1.0) / (2.0 + x);
      } else {  // 11/16 <= |x| < 19/16
        id = 1;
        x = (x - 1.0) / (x + 1.0);
      }
    } else if (ix < 0x40038000) {  // |x| < 2.4375
      id = 2;
      x = (x - 1.5) / (1.0 + 1.5 * x);
    } else {  // 2.4375 <= |x| < 2^66
      id = 3;
      x = -1.0 / x;
    }
  }
  const double z = x * x;
  const double w = z * z;
  const double s1 =
      z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
  const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
  if (id < 0) return x - (x * (s1 + s2) - tail);
  const double r = atanhi[id] - (x * (s1 + s2) - atanlo[id] - tail - x);
  return negative ? -r : r;
}

// ---- hypot: x*x exactly as hi + lo.

void square(double x, double& hi, double& lo) {
  constexpr double split = 0x1p27 + 1;
  const double xc = x * split;
  const double xh = x - xc + xc;
  const double xl = x - xh;
  hi = x * x;
  lo = xh * xh - hi + 2 * xh * xl + xl * xl;
}

}  // namespace

double sin(double x) {
  const std::uint32_t ix = high_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) {           // |x| ~< pi/4
    if (ix < 0x3e500000) return x;  // |x| < 2^-26
    return kernel_sin(x, 0.0, false);
  }
  if (ix >= 0x7ff00000) return x - x;  // inf or NaN
  double y[2];
  const unsigned n = static_cast<unsigned>(rem_pio2(x, y));
  switch (n & 3) {
    case 0:
      return kernel_sin(y[0], y[1], true);
    case 1:
      return kernel_cos(y[0], y[1]);
    case 2:
      return -kernel_sin(y[0], y[1], true);
    default:
      return -kernel_cos(y[0], y[1]);
  }
}

double cos(double x) {
  const std::uint32_t ix = high_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) {             // |x| ~< pi/4
    if (ix < 0x3e46a09e) return 1.0;  // |x| < 2^-27 * sqrt(2)
    return kernel_cos(x, 0.0);
  }
  if (ix >= 0x7ff00000) return x - x;  // inf or NaN
  double y[2];
  const unsigned n = static_cast<unsigned>(rem_pio2(x, y));
  switch (n & 3) {
    case 0:
      return kernel_cos(y[0], y[1]);
    case 1:
      return -kernel_sin(y[0], y[1], true);
    case 2:
      return -kernel_cos(y[0], y[1]);
    default:
      return kernel_sin(y[0], y[1], true);
  }
}

double asin(double x) {
  constexpr double pio2_hi = 1.57079632679489655800e+00;
  constexpr double pio2_lo = 6.12323399573676603587e-17;
  const std::uint32_t hx = high_word(x);
  const std::uint32_t ix = hx & 0x7fffffff;
  if (ix >= 0x3ff00000) {  // |x| >= 1 or NaN
    if (((ix - 0x3ff00000) | low_word(x)) == 0) return x * pio2_hi;
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (ix < 0x3fe00000) {  // |x| < 0.5
    if (ix < 0x3e500000 && ix >= 0x00100000) return x;
    return x + x * asin_ratio(x * x);
  }
  // 0.5 <= |x| < 1
  const double z = (1 - std::fabs(x)) * 0.5;
  const double s = std::sqrt(z);
  const double r = asin_ratio(z);
  double result;
  if (ix >= 0x3fef3333) {  // |x| > 0.975
    result = pio2_hi - (2 * (s + s * r) - pio2_lo);
  } else {
    // f + c = sqrt(z)
    const double f = from_bits(bits_of(s) & 0xffffffff00000000ULL);
    const double c = (z - f * f) / (s + f);
    result = 0.5 * pio2_hi - (2 * s * r - (pio2_lo - 2 * c) - (0.5 * pio2_hi - 2 * f));
  }
  return (hx >> 31) != 0 ? -result : result;
}

// atan(y / x) for y, x > 0 with the rounding of the quotient taken into
// account: atan(y / x) = atan(q) + (y / x - q) / (1 + q^2) to first order, and
// y / x - q is found exactly from q * x as a sum of two doubles. Without it
// the result can be off by more than one unit in the last place.
double quotient_atan(double y, double x) {
  const double q = y / x;
  const std::uint32_t iy = high_word(y) & 0x7fffffff;
  const std::uint32_t ix = high_word(x) & 0x7fffffff;
  const std::uint32_t iq = high_word(q) & 0x7fffffff;
  // Away from overflow and underflow in the products (and beyond 2^60 or
  // below 2^-60 the correction is below the last place anyway).
  if (iy < 0x5ff00000 && iy > 0x20000000 && ix < 0x5ff00000 && ix > 0x20000000 && iq < 0x43b00000 &&
      iq > 0x3c300000) {
    double hi, lo;
    two_product(q, x, hi, lo);
    const double rest = ((y - hi) - lo) / x;
    return atan(q, rest / (1.0 + q * q));
  }
  return atan(q);
}

double atan2(double y, double x) {
  constexpr double pi = 3.1415926535897931160E+00;
  constexpr double pi_lo = 1.2246467991473531772E-16;
  if (x != x || y != y) return x + y;
  std::uint32_t ix = high_word(x);
  const std::uint32_t lx = low_word(x);
  std::uint32_t iy = high_word(y);
  const std::uint32_t ly = low_word(y);
  if (((ix - 0x3ff00000) | lx) == 0) return atan(y);            // x = 1.0
  const std::uint32_t m = ((iy >> 31) & 1) | ((ix >> 30) & 2);  // 2 * sign(x) + sign(y)
  ix &= 0x7fffffff;
  iy &= 0x7fffffff;

  if ((iy | ly) == 0) {  // y = 0
    switch (m) {
      case 0:
      case 1:
        return y;
      case 2:
        return pi;
      default:
        return -pi;
    }
  }
  if ((ix | lx) == 0) return (m & 1) != 0 ? -pi / 2 : pi / 2;  // x = 0
  if (ix == 0x7ff00000) {                                      // x = inf
    if (iy == 0x7ff00000) {
      switch (m) {
        case 0:
          return pi / 4;
        case 1:
          return -pi / 4;
        case 2:
          return 3 * pi / 4;
        default:
          return -3 * pi / 4;
      }
    }
    switch (m) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      case 2:
        return pi;
      default:
        return -pi;
    }
  }
  if (ix + (64 << 20) < iy || iy == 0x7ff00000)  // |y/x| > 2^64
    return (m & 1) != 0 ? -pi / 2 : pi / 2;

  double z;
  if ((m & 2) != 0 && iy + (64 << 20) < ix)  // |y/x| < 2^-64, x < 0
    z = 0;
  else
    z = quotient_atan(std::fabs(y), std::fabs(x));
  switch (m) {
    case 0:
      return z;
    case 1:
      return -z;
    case 2:
      return pi - (z - pi_lo);
    default:
      return (z - pi_lo) - pi;
  }
}

double hypot(double x, double y) {
  std::uint64_t ux = bits_of(x) & (~0ULL >> 1);
  std::uint64_t uy = bits_of(y) & (~0ULL >> 1);
  if (ux < uy) std::swap(ux, uy);
  const int ex = static_cast<int>(ux >> 52);
  const int ey = static_cast<int>(uy >> 52);
  x = from_bits(ux);
  y = from_bits(uy);
  if (ey == 0x7ff) return y;  // hypot(inf, NaN) is inf
  if (ex == 0x7ff || uy == 0) return x;
  if (ex - ey > 64) return x + y;

  double z = 1;
  if (ex > 0x3ff + 510) {
    z = 0x1p700;
    x *= 0x1p-700;
    y *= 0x1p-700;
  } else if (ey < 0x3ff - 450) {
    z = 0x1p-700;
    x *= 0x1p700;
    y *= 0x1p700;
  }
  double hx, lx, hy, ly;
  square(x, hx, lx);
  square(y, hy, ly);
  return z * std::sqrt(ly + lx + hy + hx);
}

}  // namespace kelo::dmath
