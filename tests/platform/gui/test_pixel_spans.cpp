#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gui/pixel_spans.h"

TEST(PixelSpans, EverySpanIsThePlainBlendOfEachPixelAndNothingAround) {
  // Lengths around the four-pixel steps, at each alignment, over pixels of every byte value
  // (fourth bytes too), with guard pixels before and after that must survive.
  constexpr uint32_t kGuard = 0x5A5A5A5Au, kColour = 0xFF13C4F0u;
  for (const uint32_t coverage : {0u, 1u, 77u, 128u, 254u, 255u}) {
    for (int offset = 0; offset < 4; ++offset) {
      for (int n = 0; n <= 19; ++n) {
        SCOPED_TRACE(testing::Message() << "coverage " << coverage << " offset " << offset << " length " << n);
        std::vector<uint32_t> row(size_t(n) + 8, kGuard), want(row.size(), kGuard);
        for (int i = 0; i < n; ++i) row[size_t(offset + i)] = uint32_t(i * 0x3B1F6D97u + coverage * 0x01010101u);
        for (int i = 0; i < n; ++i) want[size_t(offset + i)] = OverOpaque(row[size_t(offset + i)], kColour, coverage);
        BlendSpan(row.data() + offset, n, kColour, coverage);
        EXPECT_EQ(row, want);
        for (int i = 0; i < n; ++i) want[size_t(offset + i)] = kColour;
        FillSpan(row.data() + offset, n, kColour);
        EXPECT_EQ(row, want);
      }
    }
  }
  // The blend's rounding at the ends of the byte range: black and white under every coverage.
  for (uint32_t coverage = 0; coverage <= 255; ++coverage) {
    std::vector<uint32_t> row = {0x00000000u, 0xFFFFFFFFu, 0x00FF00FFu, 0xFF00FF00u, 0x80808080u};
    std::vector<uint32_t> want;
    for (const uint32_t p : row) want.push_back(OverOpaque(p, 0xFFFFFFFFu, coverage));
    BlendSpan(row.data(), int(row.size()), 0xFFFFFFFFu, coverage);
    EXPECT_EQ(row, want) << coverage;
  }
}
