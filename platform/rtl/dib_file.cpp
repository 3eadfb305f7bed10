/*
 * Builds the opening bytes of a bitmap file field by field, low byte first, so the result depends
 * on neither struct padding nor the machine's byte order. The row size and the pixel offset are
 * worked out first, because the size fields are derived from them.
 */
#include "platform/rtl/dib_file.h"

#include <algorithm>

namespace {

void Put16(std::vector<std::uint8_t>& Out, unsigned Value) {
  Out.push_back(std::uint8_t(Value));
  Out.push_back(std::uint8_t(Value >> 8));
}

void Put32(std::vector<std::uint8_t>& Out, Cardinal Value) {
  for (int i = 0; i < 4; ++i) Out.push_back(std::uint8_t(Value >> (8 * i)));
}

constexpr Cardinal FileHeaderBytes = 14;
constexpr Cardinal InfoHeaderBytes = 40;
constexpr Cardinal BiRgb = 0;
constexpr Cardinal BiBitFields = 3;

}  // namespace

// Negative arguments count as zero and the product is taken in 64 bits. Five pixels of 24 bits are
// 120 bits, which round up to 4 words, so 16 bytes.
Integer RowBytes(Integer Width, Integer Bits) {
  const Int64 bits = Int64(std::max(0, Width)) * std::max(0, Bits);
  return Integer(((bits + 31) / 32) * 4);
}

// An 8-bit picture with 256 table entries and no masks starts its pixels at 14 + 40 + 1024 = 1078.
Cardinal DibPixelOffset(const TDibLayout& Layout) {
  return FileHeaderBytes + InfoHeaderBytes + (Layout.BitFields ? 12 : 0) + Layout.TableEntries * 4;
}

void AppendDibHeaders(std::vector<std::uint8_t>& Out, const TDibLayout& Layout) {
  const Cardinal offset = DibPixelOffset(Layout);
  const Int64 imageBytes = Int64(RowBytes(Layout.Width, Layout.Bits)) * std::max(0, Layout.Height);
  Out.push_back('B');
  Out.push_back('M');
  Put32(Out, Cardinal(offset + imageBytes));
  Put32(Out, 0);
  Put32(Out, offset);
  Put32(Out, InfoHeaderBytes);
  Put32(Out, Cardinal(Layout.Width));
  Put32(Out, Cardinal(Layout.Height));
  Put16(Out, 1);
  Put16(Out, unsigned(Layout.Bits));
  Put32(Out, Layout.BitFields ? BiBitFields : BiRgb);
  Put32(Out, Cardinal(imageBytes));
  Put32(Out, 0);
  Put32(Out, 0);
  Put32(Out, Layout.TableEntries);
  Put32(Out, 0);
}
