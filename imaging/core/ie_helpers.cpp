/*
 * Provides rounding, powers, colour conversion, row lengths and red/blue swapping for the rest of
 * the library. The Lab conversions pass through linear RGB and XYZ, and their curves rely on
 * IEPowerDouble. IECopySwapRB picks the widest routine the processor supports, and each routine
 * hands the bytes it cannot fill a block with to the next narrower one.
 */
#include "imaging/core/ie_helpers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cmath>

// The weights add up to 100, the divisor in IERGBToGray, so white stays at 255; a larger sum could
// push a grey level above a byte.
TIEGrayWeights IEGrayWeights{21, 71, 8};

namespace {

// Drops the fraction; saturates instead of invoking undefined behaviour on huge or NaN values.
Integer TruncToInt(long double X) {
  // NaN fails both range comparisons below and would otherwise reach the cast.
  if (std::isnan(X)) return 0;
  if (X >= 2147483647.0L) return 2147483647;
  if (X <= -2147483648.0L) return -2147483647 - 1;
  return static_cast<Integer>(X);
}

}  // namespace

Integer IECeil(long double X) {
  Integer t = TruncToInt(X);
  // Truncation goes toward zero, so only a positive remainder needs a step up: 2.1 gives 3, while
  // -2.1 gives -2.
  return (X - static_cast<long double>(t) > 0) ? t + 1 : t;
}

Integer IEFloor(long double X) {
  Integer t = TruncToInt(X);
  // The mirror case: -2.1 truncates to -2 and steps down to -3, while 2.9 stays 2.
  return (X - static_cast<long double>(t) < 0) ? t - 1 : t;
}

// Each axis is swapped on its own, so the result may pair coordinates from different corners:
// (5,1)-(2,8) becomes (2,1)-(5,8).
void IEOrderCorners(Integer& X1, Integer& Y1, Integer& X2, Integer& Y2) {
  if (X1 > X2) IESwapInt(X1, X2);
  if (Y1 > Y2) IESwapInt(Y1, Y2);
}

long double IEPowerDouble(double Base, double Exponent) {
  // Whole exponents take this path, which also accepts negative bases; the logarithm at the end
  // does not. The magnitude test keeps the cast in range.
  if (std::fabs(Exponent) < 2147483647.0 && Exponent == std::trunc(Exponent)) {
    long long n = static_cast<long long>(Exponent);
    // A zero base gives 0 even for negative exponents, instead of dividing by zero.
    if (Base == 0) return n == 0 ? 1.0L : 0.0L;
    if (n == 0) return 1.0L;
    if (n == 1) return Base;
    if (n == 2) return Base * Base;
    if (n == -1) return 1.0 / Base;
    if (n == -2) return 1.0 / (Base * Base);
    // Computed in double: results must not depend on whether the machine has a wider type.
    unsigned long long e = n < 0 ? static_cast<unsigned long long>(-n) : static_cast<unsigned long long>(n);
    double result = 1.0, b = Base;
    // Squares b once per bit of the exponent and multiplies in the set bits. For 3 to the 5th
    // (binary 101), result takes 3, b runs through 9 to 81, and result ends at 243.
    while (e) {
      if (e & 1) result *= b;
      b *= b;
      e >>= 1;
    }
    return n < 0 ? 1.0 / result : result;
  }
  if (Base == 0) return 0.0L;
  return std::exp(Exponent * std::log(Base));
}

namespace {

double LinearFromSRGB(Byte c) {
  double v = c / 255.0;
  // The sRGB curve is a straight line near black: byte 10 (0.0392) is the last one on it, and 11
  // already uses the power.
  return v <= 0.03928 ? v / 12.92 : static_cast<double>(IEPowerDouble((v + 0.055) / 1.055, 2.4));
}

double LabF(double t) {
  // The cube root is replaced by a straight line near zero, where its slope would grow without
  // limit.
  return t > 0.008856 ? static_cast<double>(IEPowerDouble(t, 1.0 / 3.0)) : 7.787 * t + 0.13793103448275862;
}

double LabFInverse(double t) {
  double cube = static_cast<double>(IEPowerDouble(t, 3));
  // The branch is chosen on the cube, because the threshold is given in terms of LabF's input, not
  // its output.
  return cube > 0.008856 ? cube : (t - 0.13793103448) / 7.787;
}

Byte SRGBFromLinear(double c) {
  double v = c <= 0.0031308 ? 12.92 * c : 1.055 * static_cast<double>(IEPowerDouble(c, 1 / 2.4)) - 0.055;
  // NaN only arises from a negative base with a fractional exponent; it ends as 0.
  double scaled = v * 255.0;
  if (std::isnan(scaled)) return 0;
  // Lab values outside the RGB range arrive here below 0 or above 255 and are clamped; the clamp
  // has to come before the cast, which would wrap.
  return static_cast<Byte>(IEClamp255(TruncToInt(std::nearbyint(scaled))));
}

}  // namespace

TCIELab IERGBToCIELab(TRGB Color) {
  double r = LinearFromSRGB(Color.r), g = LinearFromSRGB(Color.g), b = LinearFromSRGB(Color.b);
  // X and Z are divided by the white point, so white comes out close to 1 in all three and a and b
  // are near 0 for greys.
  double X = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  double Y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  double Z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.08883;
  double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
  double L = Y > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * Y;
  TCIELab lab;
  // Lightness runs from 0 to 100 and is stretched by 2.5 to use more of the byte: 50 is stored as
  // 125.
  lab.l = static_cast<Byte>(TruncToInt(L * 2.5));
  lab.a = static_cast<std::int8_t>(TruncToInt((fx - fy) * 500.0));
  lab.b = static_cast<std::int8_t>(TruncToInt((fy - fz) * 200.0));
  return lab;
}

TRGB IECIELabToRGB(TCIELab Lab) {
  // fy comes first because a and b are stored as offsets of fx and fz from it.
  double fy = (Lab.l * 0.39215686275 + 16.0) / 116.0;
  double fx = fy + Lab.a / 500.0;
  double fz = fy - Lab.b / 200.0;
  double X = LabFInverse(fx) * 0.95047;
  double Y = LabFInverse(fy);
  double Z = LabFInverse(fz) * 1.08883;
  double r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
  double g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
  double b = 0.0557 * X - 0.204 * Y + 1.057 * Z;
  return IECreateRGB(SRGBFromLinear(r), SRGBFromLinear(g), SRGBFromLinear(b));
}

Int64 IEBitmapRowLen(Integer Width, Integer BitsPerPixel, Integer AlignBits) {
  Int64 bits = Int64(Width) * Int64(BitsPerPixel);
  // Rounds up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) >> 5 = 8 words,
  // 32 bytes.
  if (AlignBits == 32) return ((bits + 31) >> 5) * 4;
  if (AlignBits < 8) return 0;
  return ((bits + AlignBits - 1) / AlignBits) * (AlignBits / 8);
}

TRGB IETColorToTRGB(TColor Color) {
  // System colours must be resolved first, since their raw value holds an index rather than red,
  // green and blue.
  TColor c = ColorToRGB(Color);
  return IECreateRGB(GetRValue(c), GetGValue(c), GetBValue(c));
}

namespace {

void CopySwapRBBytes(const Byte* s, Byte* d, size_t n) {
  for (size_t i = 0; i + 3 <= n; i += 3) {
    // Saved first, because with s == d the write to d[i] overwrites it.
    const Byte r = s[i];
    d[i + 1] = s[i + 1];
    d[i] = s[i + 2];
    d[i + 2] = r;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Byte k of the swapped pixels comes from byte Src(k) = 3 (k / 3) + 2 - k % 3. Sixteen pixels are
// 48 bytes, three 16-byte lanes in and out; lane Out of the result gathers from lane In with the
// mask below (0x80 clears a byte that another lane supplies). All three lanes are loaded before
// any is stored, so a row can be turned in place.
struct TSwapMasks {
  alignas(16) Byte Mask[3][3][16];
  constexpr TSwapMasks() : Mask{} {
    for (int out = 0; out < 3; ++out)
      for (int in = 0; in < 3; ++in)
        for (int k = 0; k < 16; ++k) {
          // Output byte 15 needs input byte 15 + 2 - 0 = 17, which is byte 1 of the second lane.
          // So Mask[0][1][15] is 1, and Mask[0][0][15] is 0x80.
          const int dst = out * 16 + k, src = dst / 3 * 3 + 2 - dst % 3;
          Mask[out][in][k] = src / 16 == in ? static_cast<Byte>(src % 16) : Byte(0x80);
        }
  }
};
constexpr TSwapMasks kSwapMasks;

// Must run only where SSSE3 is present. No masks are loaded for lanes 0 and 2 feeding each other,
// as a byte moves by at most two places.
__attribute__((target("ssse3"))) void CopySwapRBShuffle(const Byte* s, Byte* d, size_t n) {
  auto mask = [](int Out, int In) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kSwapMasks.Mask[Out][In])); };
  const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2),
                m21 = mask(2, 1), m22 = mask(2, 2);
  size_t i = 0;
  for (; i + 48 <= n; i += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
    const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01));
    const __m128i o1 =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)), _mm_shuffle_epi8(c, m12));
    const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), o0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), o1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), o2);
  }
  // i is a multiple of 48, so the rest starts on a pixel boundary and holds at most 15 pixels.
  CopySwapRBBytes(s + i, d + i, n - i);
}

// Thirty-two pixels at a time: the two 16-byte halves of each register carry two blocks of
// sixteen pixels side by side (bytes 0-47 and 48-95), shuffled with the same masks. The whole
// 96 bytes are loaded before any is stored, as above.
#define IE_AVX2 __attribute__((target("avx2"), always_inline)) inline

IE_AVX2 __m256i WideSwapMask(int Out, int In) {
  // The AVX2 byte shuffle works within each 16-byte half, so both halves need the same mask.
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSwapMasks.Mask[Out][In])));
}
// Bytes 0-15 of At in the low half, bytes 48-63 in the high half.
IE_AVX2 __m256i WideSwapLoad(const Byte* At) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(At + 48)), 1);
}
IE_AVX2 void WideSwapStore(Byte* At, __m256i V) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(At), _mm256_castsi256_si128(V));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(At + 48), _mm256_extracti128_si256(V, 1));
}
#undef IE_AVX2

__attribute__((target("avx2"))) void CopySwapRBShuffleWide(const Byte* s, Byte* d, size_t n) {
  const __m256i m00 = WideSwapMask(0, 0), m01 = WideSwapMask(0, 1), m10 = WideSwapMask(1, 0), m11 = WideSwapMask(1, 1),
                m12 = WideSwapMask(1, 2), m21 = WideSwapMask(2, 1), m22 = WideSwapMask(2, 2);
  size_t i = 0;
  for (; i + 96 <= n; i += 96) {
    const __m256i a = WideSwapLoad(s + i), b = WideSwapLoad(s + i + 16), c = WideSwapLoad(s + i + 32);
    const __m256i o0 = _mm256_or_si256(_mm256_shuffle_epi8(a, m00), _mm256_shuffle_epi8(b, m01));
    const __m256i o1 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, m10), _mm256_shuffle_epi8(b, m11)),
                                       _mm256_shuffle_epi8(c, m12));
    const __m256i o2 = _mm256_or_si256(_mm256_shuffle_epi8(b, m21), _mm256_shuffle_epi8(c, m22));
    WideSwapStore(d + i, o0);
    WideSwapStore(d + i + 16, o1);
    WideSwapStore(d + i + 32, o2);
  }
  // For 50 pixels (150 bytes), one round here takes 96, the SSSE3 loop takes 48, and the byte loop
  // does the last 6. AVX2 processors also have SSSE3.
  CopySwapRBShuffle(s + i, d + i, n - i);
}

bool HasSSSE3() {
  // The static local asks the processor once; later calls reuse the answer.
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void IECopySwapRB(const void* Source, void* Dest, Integer Count) {
  // A negative count would turn into a huge size_t in the next step.
  if (Count <= 0) return;
  const size_t n = static_cast<size_t>(Count) * 3;
  const Byte* s = static_cast<const Byte*>(Source);
  Byte* d = static_cast<Byte*>(Dest);
#if defined(__x86_64__) || defined(__i386__)
  if (HasAVX2()) return CopySwapRBShuffleWide(s, d, n);
  if (HasSSSE3()) return CopySwapRBShuffle(s, d, n);
#endif
  CopySwapRBBytes(s, d, n);
}
