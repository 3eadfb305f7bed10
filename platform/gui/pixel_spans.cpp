/*
 * Fills or blends a run of 32-bit pixels with one colour, four at a time with SSE2 and singly for
 * the rest. Blending weights the colour by Coverage and the old pixel by 255 - Coverage, byte by
 * byte.
 */
#include "platform/gui/pixel_spans.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define PIXEL_SPANS_SSE2 1
#endif

void FillSpan(uint32_t* Row, int N, uint32_t Colour) {
  int i = 0;
#ifdef PIXEL_SPANS_SSE2
  const __m128i v = _mm_set1_epi32(int(Colour));
  for (; i + 4 <= N; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + i), v);
#endif
  for (; i < N; ++i) Row[i] = Colour;
}

void BlendSpan(uint32_t* Row, int N, uint32_t Colour, uint32_t Coverage) {
  // Full coverage needs no reading of the old pixels, and zero coverage leaves them alone.
  if (Coverage >= 255) return FillSpan(Row, N, Colour);
  if (Coverage == 0) return;
  // The colour's share is the same for every pixel.
  const uint32_t ink = ScaleBytes(Colour, Coverage), keep = 255 - Coverage;
  int i = 0;
#ifdef PIXEL_SPANS_SSE2
  // Bytes widened to 16 bits: x * keep + 128 stays below 65536, as does the rounding step.
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), k = _mm_set1_epi16(short(keep));
  const __m128i inks = _mm_set1_epi32(int(ink));
  const auto scale = [&](__m128i Wide) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(Wide, k), half);
    // Divides by 255 with rounding: 200 * 155 + 128 = 31128, plus 31128 >> 8 = 121, is 31249, and
    // >> 8 gives 122.
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; i + 4 <= N; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + i));
    const __m128i kept = _mm_packus_epi16(scale(_mm_unpacklo_epi8(d, zero)), scale(_mm_unpackhi_epi8(d, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + i), _mm_add_epi32(kept, inks));
  }
#endif
  for (; i < N; ++i) Row[i] = ink + ScaleBytes(Row[i], keep);
}
