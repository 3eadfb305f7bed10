/*
 * Checks that a bitmap's raw rows, its canvas and its BMP file form agree on the same pixels, for
 * formats from one to 32 bits. The pixel tests draw through the canvas and read the bytes at
 * ScanLine, or write those bytes and ask the canvas. The file tests fill rows with a pattern, turn
 * the bitmap into a byte vector through a memory stream, load it back and compare rows without
 * their padding. Some tests run ImageMagick's convert and identify, which the shell must be able
 * to find.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/graphics.h"
#include "platform/rtl/streams.h"
#include "tests/platform/exception_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/full_disk.h"

namespace {

// Copies straight from the row's address with no bounds check, so count must not exceed the bytes
// the row really has.
std::vector<Byte> RowBytesOf(TBitmap& b, int row, int count) {
  const Byte* p = static_cast<const Byte*>(b.ScanLine(row));
  return std::vector<Byte>(p, p + count);
}

// The bytes of every row (without padding, and without the unused fourth byte of 32-bit pixels).
std::vector<Byte> PixelBytes(TBitmap& b) {
  std::vector<Byte> all;
  // Rounds the row's bits up to whole bytes: 5 pixels of 1 bit give (5 + 7) / 8 = 1 byte.
  const int used = (b.Width() * b.BitsPerPixel() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) {
    const Byte* p = static_cast<const Byte*>(b.ScanLine(y));
    for (int i = 0; i < used; ++i) {
      if (b.BitsPerPixel() == 32 && i % 4 == 3) continue;
      if (b.PixelFormat() == pf1bit && i == used - 1 && b.Width() % 8) {
        // The last byte of a 1-bit row can hold bits past the right edge, which are masked off. At
        // width 5 the shift is 3, so the mask keeps the top five bits, 0xF8.
        all.push_back(Byte(p[i] & (0xFF << (8 - b.Width() % 8))));
        continue;
      }
      all.push_back(p[i]);
    }
  }
  return all;
}

// Fills a bitmap's rows with a byte pattern that is valid for its format.
void FillPattern(TBitmap& b) {
  const int used = (b.Width() * b.BitsPerPixel() + 7) / 8;
  const int bpp = b.PixelFormat() == pf4bit ? 1 : b.BitsPerPixel();
  for (int y = 0; y < b.Height(); ++y) {
    Byte* p = static_cast<Byte*>(b.ScanLine(y));
    // In memory a pf4bit row takes one byte per pixel here, so the count is the width and not the
    // packed size.
    const int bytes = b.PixelFormat() == pf4bit ? b.Width() : used;
    for (int i = 0; i < bytes; ++i) {
      // Row and column use different factors, so shifted or swapped rows show up. Row 1, byte 2
      // gets 37 + 22 + 5 = 64.
      Byte v = Byte(y * 37 + i * 11 + 5);
      // The byte is a colour index and the table has 16 entries, so it must stay in 0..15.
      if (b.PixelFormat() == pf4bit) v &= 0x0F;
      // Odd bytes are the high halves of the 16-bit pixels. Their top bit belongs to no channel,
      // so it is kept 0.
      if (b.PixelFormat() == pf15bit && i % 2 == 1) v &= 0x7F;
      p[i] = v;
    }
    (void)bpp;
  }
}

// The vector is built before the stream goes out of scope, so the result does not depend on the
// stream's memory.
std::vector<Byte> Saved(TBitmap& b) {
  TMemoryStream m;
  b.SaveToStream(&m);
  const Byte* p = static_cast<const Byte*>(m.Memory());
  return std::vector<Byte>(p, p + m.Size());
}

// An exception from LoadFromStream passes through to the caller; the tests with damaged files
// depend on that.
void LoadBytes(TBitmap& b, const std::vector<Byte>& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), Int64(bytes.size()));
  // Writing leaves the position at the end, so without this step the load would find nothing to
  // read.
  m.SetPosition(0);
  b.LoadFromStream(&m);
}

}  // namespace

TEST(BitmapPixels, ScanLineBytesForEachFormat) {
  // One pixel drawn at (1, 0) in a colour each format can hold exactly.
  const TColor c = RGB(0xF8, 0x80, 0x08);
  // The offset is where pixel 1 starts in its row, and stride3 is the length of a three-pixel row
  // rounded up to four bytes: 9 becomes 12 at 24 bits, 6 becomes 8 at 16 bits.
  struct Case { TPixelFormat f; int offset; std::vector<Byte> want; int stride3; } cases[] = {
      {pf24bit, 3, {0x08, 0x80, 0xF8}, 12},
      {pf32bit, 4, {0x08, 0x80, 0xF8, 0xFF}, 12},
      {pf15bit, 2, {0x01, 0x7E}, 8},   // 0 11111 10000 00001
      {pf16bit, 2, {0x01, 0xFC}, 8},   // 11111 100000 00001
  };
  for (const Case& k : cases) {
    TBitmap b;
    b.SetPixelFormat(k.f);
    b.SetSize(3, 2);
    b.Canvas()->SetPixel(1, 0, c);
    const std::vector<Byte> row = RowBytesOf(b, 0, k.offset + int(k.want.size()));
    EXPECT_EQ(std::vector<Byte>(row.begin() + k.offset, row.end()), k.want) << k.f;
    EXPECT_EQ(b.BytesPerScanline(), k.stride3) << k.f;
    // Rows lie top-down in memory: the next row is at a higher address, exactly one stride on.
    EXPECT_EQ(static_cast<Byte*>(b.ScanLine(1)) - static_cast<Byte*>(b.ScanLine(0)), k.stride3);
    if (k.f == pf24bit || k.f == pf32bit) {
      EXPECT_EQ(b.PixelColor(1, 0), c);
    }
  }

  // pf8bit: the byte is the colour-table index.
  TBitmap p8;
  p8.SetPixelFormat(pf8bit);
  p8.SetSize(5, 2);
  p8.SetColorTable({clBlack, clRed, clLime, clBlue});
  p8.Canvas()->SetPixel(2, 1, clLime);
  p8.Canvas()->SetPixel(3, 1, RGB(10, 10, 240));  // nearest: blue
  // Lime is entry 2 of the table. RGB(10, 10, 240) is not in it and is stored as entry 3.
  EXPECT_EQ(RowBytesOf(p8, 1, 4)[2], 2);
  EXPECT_EQ(RowBytesOf(p8, 1, 4)[3], 3);
  EXPECT_EQ(p8.BytesPerScanline(), 8);

  // pf1bit: the leftmost pixel is the most significant bit.
  TBitmap p1;
  p1.SetPixelFormat(pf1bit);
  p1.SetSize(10, 2);
  // New pixels are white, which is a set bit, so the rows are blackened first to make the two
  // white pixels stand out.
  p1.Canvas()->Brush()->SetColor(clBlack);
  p1.Canvas()->FillRect(Rect(0, 0, 10, 2));
  p1.Canvas()->SetPixel(1, 0, clWhite);
  p1.Canvas()->SetPixel(8, 0, clWhite);
  // Pixel 1 is 0x80 >> 1 = 0x40 in the first byte, and pixel 8 is the top bit of the second.
  EXPECT_EQ(RowBytesOf(p1, 0, 2), (std::vector<Byte>{0x40, 0x80}));
  EXPECT_EQ(p1.BytesPerScanline(), 4);

  // With two rows the valid indexes are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(MessageOf<EInvalidGraphicOperation>([&] { p1.ScanLine(2); }), "Scan line index out of range");
}

TEST(BitmapPixels, DrawingOnIndexedFormatsGoesThroughTheProxy) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(20, 20);
  b.SetColorTable({clWhite, clBlack, clRed, clGreen});
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(Rect(0, 0, 20, 20));
  b.Canvas()->Pen()->SetColor(clBlack);
  b.Canvas()->Brush()->SetColor(RGB(250, 5, 5));  // stored as red, the nearest entry
  b.Canvas()->Rectangle(2, 2, 12, 12);
  // Row 2 is the top border: black, index 1, in columns 2 to 11. Column 12 is outside because the
  // right edge is exclusive.
  EXPECT_EQ(RowBytesOf(b, 2, 13), (std::vector<Byte>{0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
  // Row 5 cuts through the middle, with the border in columns 2 and 11 and the red fill, index 2,
  // between them.
  EXPECT_EQ(RowBytesOf(b, 5, 13), (std::vector<Byte>{0, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0}));
  // Pixels written through ScanLine are what the canvas sees next.
  static_cast<Byte*>(b.ScanLine(15))[15] = 3;
  EXPECT_EQ(b.Canvas()->Pixels(15, 15), clGreen);

  TBitmap m;
  m.SetMonochrome(true);
  m.SetSize(16, 4);
  EXPECT_EQ(RowBytesOf(m, 0, 2), (std::vector<Byte>{0xFF, 0xFF}));  // new pixels are white
  m.Canvas()->Pen()->SetColor(clBlack);
  m.Canvas()->MoveTo(0, 1);
  m.Canvas()->LineTo(12, 1);
  // The line covers pixels 0 to 11, since LineTo leaves out its end point. That clears the first
  // byte and the upper half of the second.
  EXPECT_EQ(RowBytesOf(m, 1, 2), (std::vector<Byte>{0x00, 0x0F}));
  EXPECT_EQ(m.Canvas()->Pixels(3, 1), clBlack);
  EXPECT_EQ(m.Canvas()->Pixels(3, 2), clWhite);
}

// Rows held from ScanLine and the canvas take turns: the addresses stay the rows through any
// drawing, each side sees the other's pixels, and drawing never brings back pixels the canvas
// saw before a row was written.
TEST(BitmapPixels, HeldRowsAndCanvasDrawingTakeTurns) {
  for (TPixelFormat f : {pf1bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE("format " + std::to_string(int(f)));
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(16, 3);  // white
    Byte* rows[3] = {static_cast<Byte*>(b.ScanLine(0)), static_cast<Byte*>(b.ScanLine(1)),
                     static_cast<Byte*>(b.ScanLine(2))};
    // All-zero bits are black in every format (index 0 of the default tables).
    const auto black = [&](int x, int y) {
      // Pixels run from the top bit down: x = 10 is byte 1, mask 0x80 >> 2 = 0x20.
      if (f == pf1bit) rows[y][x >> 3] = Byte(rows[y][x >> 3] & ~(0x80 >> (x & 7)));
      else std::memset(rows[y] + x * (b.BitsPerPixel() / 8), 0, size_t(b.BitsPerPixel() / 8));
    };
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clBlack);
    black(1, 0);
    EXPECT_EQ(c->Pixels(1, 0), clBlack);
    c->FillRect(Rect(4, 0, 6, 1));
    black(8, 2);
    EXPECT_EQ(c->Pixels(8, 2), clBlack);
    black(10, 2);  // after the canvas last looked
    // Paints only pixel (12, 2), in the row that was just written by hand. A canvas that put back
    // its older view of that row would wipe out (10, 2).
    c->FillRect(Rect(12, 2, 13, 3));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(b.ScanLine(y), rows[y]) << "row " << y;
    for (TPoint p : {TPoint{1, 0}, TPoint{4, 0}, TPoint{5, 0}, TPoint{8, 2}, TPoint{10, 2}, TPoint{12, 2}}) {
      EXPECT_EQ(b.PixelColor(p.X, p.Y), clBlack) << p.X << "," << p.Y;
      EXPECT_EQ(c->Pixels(p.X, p.Y), clBlack) << p.X << "," << p.Y;
    }
    // Neighbours of the black pixels, and one pixel in the untouched row 1, show that nothing
    // spilled over.
    for (TPoint p : {TPoint{0, 0}, TPoint{6, 0}, TPoint{9, 2}, TPoint{11, 2}, TPoint{13, 2}, TPoint{5, 1}})
      EXPECT_EQ(b.PixelColor(p.X, p.Y), clWhite) << p.X << "," << p.Y;
  }

  // Drawing elsewhere leaves an index alone even when its colour also has a lower index.
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetColorTable({clWhite, clBlack, clBlack});
  b.SetSize(4, 1);
  static_cast<Byte*>(b.ScanLine(0))[3] = 2;
  b.Canvas()->Brush()->SetColor(clBlack);
  b.Canvas()->FillRect(Rect(0, 0, 1, 1));
  // Pixel 0 takes the first black entry, 1, while pixel 3 keeps its 2. Converting the whole row
  // back from colours would turn that 2 into 1.
  EXPECT_EQ(RowBytesOf(b, 0, 4), (std::vector<Byte>{1, 0, 0, 2}));
}

TEST(BitmapPixels, SetSizeKeepsPixelsAndFormatChangesConvert) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 4);
  b.Canvas()->SetPixel(1, 1, clRed);
  // Narrow and tall becomes wide and low: (1, 1) lies in both sizes and survives, while column 6
  // is new and white.
  b.SetSize(8, 2);
  EXPECT_EQ(b.PixelColor(1, 1), clRed);
  EXPECT_EQ(b.PixelColor(6, 1), clWhite);
  // The default transparent colour is the bottom-left pixel, which is (0, 1) now that the height
  // is 2.
  EXPECT_EQ(b.TransparentColor(), b.PixelColor(0, 1));
  b.SetPixelFormat(pf4bit);
  EXPECT_EQ(b.PixelColor(1, 1), clRed);
  EXPECT_EQ(b.ColorTable().size(), 16u);
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.PixelColor(6, 1), clWhite);
  TBitmap copy;
  copy.Assign(&b);
  EXPECT_EQ(copy.PixelFormat(), pf1bit);
  EXPECT_EQ(PixelBytes(copy), PixelBytes(b));
}

TEST(BitmapFiles, SaveAndLoadRoundTripEachFormat) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(5, 3);  // odd width: every row is padded
    FillPattern(b);
    const std::vector<Byte> file = Saved(b);
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes in all.
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    TBitmap back;
    LoadBytes(back, file);
    EXPECT_EQ(back.PixelFormat(), f) << f;
    EXPECT_EQ(back.Width(), 5);
    EXPECT_EQ(back.Height(), 3);
    EXPECT_EQ(PixelBytes(back), PixelBytes(b)) << f;
    EXPECT_EQ(back.ColorTable(), b.ColorTable()) << f;
  }
  // Whatever lies in memory after a row's last pixel stays out of the file: its padding is zero.
  for (TPixelFormat f : {pf1bit, pf8bit, pf15bit, pf16bit, pf24bit}) {
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(5, 3);
    FillPattern(b);
    const int bits = f == pf1bit ? 1 : f == pf8bit ? 8 : f == pf24bit ? 24 : 16;
    // At 5 pixels these formats do leave padding: 1 of 4 bytes, 5 of 8, 10 of 12 and 15 of 16. A
    // 32-bit row has none and so is not in the list.
    const int pixelBytes = (5 * bits + 7) / 8, rowBytes = RowBytes(5, bits);
    ASSERT_LT(pixelBytes, rowBytes) << f;
    for (int y = 0; y < 3; ++y) std::memset(static_cast<Byte*>(b.ScanLine(y)) + pixelBytes, 0xAB, rowBytes - pixelBytes);
    const std::vector<Byte> file = Saved(b);
    // Bytes 10 to 13 of the file hold the offset of the pixel rows, lowest byte first.
    const size_t rows = file[10] | file[11] << 8 | file[12] << 16 | size_t(file[13]) << 24;
    ASSERT_EQ(file.size(), rows + size_t(3 * rowBytes)) << f;
    for (int y = 0; y < 3; ++y) {
      for (int x = pixelBytes; x < rowBytes; ++x) EXPECT_EQ(file[rows + y * rowBytes + x], 0) << f << " row " << y;
    }
  }
  // An empty bitmap saves a header without rows and reads back empty.
  TBitmap empty, back;
  empty.SetPixelFormat(pf24bit);
  // The target starts with pixels, so finding it empty afterwards proves that the load replaced
  // them.
  back.SetSize(2, 2);
  LoadBytes(back, Saved(empty));
  EXPECT_TRUE(back.Empty());
  EXPECT_EQ(back.PixelFormat(), pf24bit);
}

TEST(BitmapFiles, ImageMagickReadsWhatWeWrite) {
  const std::string dir = testsupport::MakeTempDir("bmp");
  struct Case { TPixelFormat f; std::string depth; } cases[] = {
      {pf1bit, "1"}, {pf4bit, "4"}, {pf8bit, "8"}, {pf15bit, "8"}, {pf16bit, "8"}, {pf24bit, "8"}, {pf32bit, "8"}};
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.f);
    b.SetSize(7, 3);
    b.Canvas()->SetPixel(2, 1, clBlack);
    const std::string name = dir + "/f" + std::to_string(int(c.f)) + ".bmp";
    b.SaveToFile(name);
    const std::string out = testsupport::RunOk("identify -format '%w %h %z' " + testsupport::ShellQuote(name));
    EXPECT_EQ(out, "7 3 " + c.depth) << c.f;
    // The black pixel lands at the same place for ImageMagick.
    const std::string px = testsupport::RunOk("convert " + testsupport::ShellQuote(name) +
                                              " -format '%[fx:int(255*p{2,1}.r)] %[fx:int(255*p{3,1}.r)]' info:");
    // Red is 0 at the black pixel and 255 at its right neighbour, so a sideways shift would show.
    EXPECT_EQ(px, "0 255") << c.f;
  }
  testsupport::RemoveTree(dir);
}

// A save that fails half-way (here: the disk fills up) names the file and the cause, and
// leaves the file it was to replace as it was.
TEST(BitmapFiles, AFailedSaveKeepsTheFileItWasToReplace) {
  testsupport::TFullDisk Disk;
  const std::string Target = Disk / "snapshot.bmp";
  { std::ofstream(Target, std::ios::binary) << "the user's picture"; }
  Disk.Fill(4096);
  TBitmap B;
  B.SetPixelFormat(pf24bit);
  // The pixels alone take 200 * 3 * 100 = 60000 bytes.
  B.SetSize(200, 100);
  try {
    B.SaveToFile(Target);
    ADD_FAILURE() << "a bitmap too big for the disk was saved";
  } catch (const EFCreateError& E) {
    EXPECT_EQ(E.Message, "Cannot create file \"" + Target + "\". " + Disk.Cause());
  }
  std::ifstream In(Target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "the user's picture");
  // The old file must be the only entry: a half-written helper file left behind would fail here.
  EXPECT_EQ(Disk.Entries(), std::vector<std::string>{"snapshot.bmp"});
}

TEST(BitmapFiles, ReadsBmpsWrittenByImageMagick) {
  struct Case { std::string name, recipe; TPixelFormat f; } cases[] = {
      {"im24.bmp", "convert -size 6x4 xc:white -fill red -draw 'point 1,2' bmp3:{out}", pf24bit},
      {"imrle8.bmp", "convert -size 6x4 xc:white -fill red -draw 'point 1,2' -type palette -compress RLE bmp3:{out}",
       pf8bit},
      {"im1.bmp", "convert -size 6x4 xc:white -fill black -draw 'point 1,2' -type bilevel bmp3:{out}", pf1bit},
  };
  for (const Case& c : cases) {
    const std::string path = testsupport::Fixture(c.name, c.recipe);
    TBitmap b;
    b.LoadFromFile(path);
    EXPECT_EQ(b.PixelFormat(), c.f) << c.name;
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Height(), 4);
    // In four rows, an image read upside down would have the point in row 1 instead of row 2.
    EXPECT_EQ(b.PixelColor(1, 2), c.f == pf1bit ? clBlack : clRed) << c.name;
    EXPECT_EQ(b.PixelColor(0, 0), clWhite) << c.name;
  }
}

TEST(BitmapFiles, DamagedFilesAreRefusedAndLeaveTheBitmapAlone) {
  TBitmap good;
  good.SetPixelFormat(pf8bit);
  good.SetSize(4, 4);
  const std::vector<Byte> file = Saved(good);
  // Works on a copy of the good file. The patch must fit inside it, as nothing checks the range.
  auto patched = [&](size_t at, std::vector<Byte> bytes) {
    std::vector<Byte> f = file;
    std::memcpy(&f[at], bytes.data(), bytes.size());
    return f;
  };
  // Sizes refused by the size gate say which limit they broke after the framework's text.
  struct Case { const char* what; std::vector<Byte> bytes; const char* reason = ""; } cases[] = {
      {"not a bmp", patched(0, {'X', 'M'})},
      {"truncated pixels", std::vector<Byte>(file.begin(), file.end() - 10)},
      {"huge width", patched(18, {0xFF, 0xFF, 0xFF, 0x7F}), ": width 2147483647 is above the limit of 65536 pixels"},
      {"negative width", patched(18, {0xFF, 0xFF, 0xFF, 0xFF}), ": the size -1 x 4 is negative"},
      {"huge area", patched(18, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}),
       ": 65536 x 65536 pixels is above the limit of 268435456 pixels"},
      {"bit count 7", patched(28, {7, 0})},
      {"colours beyond 256", patched(46, {0x01, 0x01, 0, 0})},
      {"pixel offset past the end", patched(10, {0xFF, 0xFF, 0, 0})},
      {"unknown header size", patched(14, {41, 0, 0, 0})},
      {"RLE4 on 8 bits", patched(30, {2, 0, 0, 0})},
      {"header only", std::vector<Byte>(file.begin(), file.begin() + 20)},
  };
  // The same bitmap takes all the refused loads in turn, so a load that changed it before failing
  // would be caught.
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  b.Canvas()->SetPixel(0, 0, clRed);
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { LoadBytes(b, c.bytes); }), std::string("Bitmap image is not valid") + c.reason)
        << c.what;
    EXPECT_EQ(b.Width(), 3) << c.what;
    EXPECT_EQ(b.PixelFormat(), pf24bit) << c.what;
    EXPECT_EQ(b.PixelColor(0, 0), clRed) << c.what;
  }

  // RLE: a literal run needing more bytes than the file has is damage; runs past the right edge
  // (row padding some writers encode) are cut off.
  std::vector<Byte> rle = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54 + 8, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0,
                           1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  for (Byte v : {0, 0, 0, 0, 255, 255, 255, 0}) rle.push_back(v);
  // A zero followed by 200 announces 200 literal bytes, but only two follow.
  for (Byte v : {0, 200, 1, 1}) rle.push_back(v);
  EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { LoadBytes(b, rle); }), "Bitmap image is not valid");
  // Drops the bad run and keeps the headers and palette.
  rle.resize(rle.size() - 4);
  // 200 pixels of index 1, then end of line, then end of bitmap. Rows are stored bottom first, so
  // the run whitens row 1, and row 0 is never written and stays index 0, black.
  for (Byte v : {200, 1, 0, 0, 0, 1}) rle.push_back(v);
  LoadBytes(b, rle);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.PixelColor(1, 1), clWhite);
  EXPECT_EQ(b.PixelColor(0, 0), clBlack);
}

TEST(BitmapFiles, PictureChoosesTheReaderByExtension) {
  const std::string png = testsupport::Fixture("pic.png", "convert -size 5x3 xc:blue {out}");
  TPicture p;
  p.LoadFromFile(png);
  EXPECT_EQ(p.Width(), 5);
  EXPECT_EQ(p.Bitmap()->PixelColor(2, 2), clBlue);
  EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { p.LoadFromFile("/tmp/whatever.xyz"); }),
            "Unknown picture file extension (.xyz)");
  // The refused file name left the picture loaded before in place.
  EXPECT_EQ(p.Width(), 5);
  EXPECT_NE(MessageOf<EFOpenError>([&] { p.LoadFromFile("/nonexistent/x.bmp"); }), "(no exception)");

  // A name that is no UTF-8 reaches the same file.
  const std::string dir = testsupport::MakeTempDir("pic") + "/\xFF";
  const std::string latin1 = dir + "/bl\xE9u.png";
  testsupport::RunOk("mkdir " + testsupport::ShellQuote(dir) + " && cp " + png + " " + testsupport::ShellQuote(latin1));
  TPicture q;
  q.LoadFromFile(latin1);
  EXPECT_EQ(q.Bitmap()->PixelColor(4, 0), clBlue);
  // Cuts off the last path part, so the temporary directory itself is removed and not just the
  // folder inside it.
  testsupport::RemoveTree(dir.substr(0, dir.rfind('/')));
}
