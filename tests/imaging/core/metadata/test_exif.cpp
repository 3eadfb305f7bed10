// EXIF blocks: detection, the payload written through the TIFF codec seam (read back by exiftool
// from a JPEG), payloads exiftool wrote read through it, camera-raw style TIFF structures, the
// field copy, the maker-note directory in either byte order, and damaged blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_orientation.h"
#include "imaging/core/ie_exif.h"
#include "imaging/core/ie_stream_classes.h"
#include "imaging/core/ie_tags_handler.h"
#include "metadata_test_util.h"
#include "tool_tiff_codec.h"

using namespace metatest;

namespace {

// Runs EXIF data through saving, loading, searching and copying, with exiftool and the TIFF
// command-line tools as the independent second opinion. Payloads are read and written through the
// global IEExifTiffCodec, which one test empties, so tests that need a codec declare a
// ToolTiffCodec before their first call. SaveExif turns a TIOParamsVals record into payload bytes,
// and IELoadEXIFFromBuffer fills a fresh record from them. Refused input must leave the record as
// it was, which the tests check with values set beforehand.
Bytes SaveExif(TIOParamsVals* p) {
  void* buf = nullptr;
  Integer len = -1;
  IESaveEXIFToBuffer(p, buf, len);
  Bytes out = ToBytes(buf, len);
  std::free(buf);
  return out;
}

// The colour steps of 30 stay distinct only while x and y are at most 8 (8 * 30 = 240); 9 * 30
// would wrap in a Byte. A failed ASSERT_TRUE leaves this helper alone, and the calling test runs
// on.
void Thumbnail(TIOParamsVals& p, Integer w, Integer h) {
  TIEBitmap* t = p.GetExifBitmap();
  ASSERT_TRUE(t->Allocate(w, h, ie24RGB));
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) t->SetPixelRGB(x, y, TRGB{40, static_cast<Byte>(y * 30), static_cast<Byte>(x * 30)});
  // No other pixel is white, so this corner shows later which way the thumbnail was turned.
  t->SetPixelRGB(0, 0, TRGB{255, 255, 255});
}

TEST(ExifBlocks, DetectionChecksTheHeaderWithinTheLength) {
  const Byte good[] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 'I', 'I'};
  const Byte upper[] = {0x45, 0x58, 0x49, 0x46, 0x00, 0x00};
  const Byte noZero[] = {0x45, 0x78, 0x69, 0x66, 0x01, 0x00};
  EXPECT_TRUE(IEIsEXIFBlock(good, sizeof good));
  EXPECT_FALSE(IEIsEXIFBlock(upper, sizeof upper));
  EXPECT_FALSE(IEIsEXIFBlock(noZero, sizeof noZero));
  // The array itself holds the full header, so only respecting the length argument gives false
  // here.
  EXPECT_FALSE(IEIsEXIFBlock(good, 4));  // "Exif" at the very end of a payload
  EXPECT_FALSE(IEIsEXIFBlock(nullptr, 8));
}

TEST(ExifBlocks, WithoutATiffCodecNothingIsClaimed) {
  // This resets a global and does not restore it; later tests cannot rely on a codec set earlier.
  IEExifTiffCodec = TIEExifTiffCodec();
  TIOParamsVals p(nullptr);
  p.ExifMake = "Canon";
  EXPECT_TRUE(SaveExif(&p).empty());
  // Six prefix bytes and a complete eight-byte TIFF header, so the refusal below comes from the
  // absent codec and not from a damaged start.
  const Byte block[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  TIOParamsVals q(nullptr);
  q.ExifModel = "kept";
  EXPECT_FALSE(IELoadEXIFFromBuffer(block, sizeof block, &q));
  EXPECT_EQ(q.ExifModel, "kept");
  EXPECT_FALSE(q.ExifHasEXIFData);
  TIEMemStream s(block + 6, 8);
  EXPECT_FALSE(IEReadEXIFFromTIFFStream(&s, &q));
}

TEST(ExifBlocks, OurPayloadInAJpegIsReadByExifToolAndByUs) {
  ToolTiffCodec codec;
  TIOParamsVals p(nullptr);
  p.ExifMake = "Canon";
  p.ExifModel = "EOS 5D";
  p.SetExifXResolution(300);
  p.SetExifYResolution(240);
  p.SetExifOrientation(6);
  Thumbnail(p, 8, 6);
  Bytes payload = SaveExif(&p);
  ASSERT_GE(payload.size(), 10u);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 10), (Bytes{0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x49, 0x49, 0x2A, 0x00}));
  // A JPEG segment length is 16 bits and counts its own two bytes, which leaves 65535 - 2 = 65533
  // for the payload.
  ASSERT_LE(payload.size(), 65533u);

  std::string file = codec.Dir() + "/ours.jpg";
  WriteFileBytes(file, SpliceMarkers(ReadFileBytes(PlainJpeg()), {{0xE1, payload}}));
  EXPECT_EQ(ExifTool(file, "IFD0:Make"), "Canon");
  EXPECT_EQ(ExifTool(file, "IFD0:Model"), "EOS 5D");
  EXPECT_EQ(ExifTool(file, "IFD0:XResolution"), "300");
  EXPECT_EQ(ExifTool(file, "IFD0:YResolution"), "240");
  // exiftool describes the orientation in words by default, hence the extra argument when
  // comparing with the number.
  EXPECT_EQ(ExifTool(file, "IFD0:Orientation", true), "6");
  // The thumbnail is held upright and stored as the orientation says: turned a quarter back.
  EXPECT_EQ(ExifTool(file, "IFD1:ImageWidth"), "6");

  TIOParamsVals back(nullptr);
  ASSERT_TRUE(IELoadEXIFFromBuffer(payload.data(), static_cast<Integer>(payload.size()), &back));
  EXPECT_TRUE(back.ExifHasEXIFData);
  EXPECT_EQ(back.ExifMake, "Canon");
  EXPECT_EQ(back.ExifModel, "EOS 5D");
  EXPECT_EQ(back.DpiX, 300);
  EXPECT_EQ(back.DpiY, 240);
  EXPECT_EQ(back.TiffOrientation, 6);
  // Read back, it is turned upright again: the same thumbnail, its white corner where it was.
  ASSERT_NE(back.ExifBitmap, nullptr);
  ASSERT_EQ(back.ExifBitmap->GetWidth(), 8);
  ASSERT_EQ(back.ExifBitmap->GetHeight(), 6);
  // The size alone proves little: a 6 x 8 picture turned either way becomes 8 x 6. The white
  // corner tells the right turn from the wrong one.
  EXPECT_EQ(back.ExifBitmap->GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
}

TEST(ExifBlocks, PayloadsExifToolWroteAreReadAndDamagedOnesRefused) {
  ToolTiffCodec codec;
  std::string file = codec.Dir() + "/theirs.jpg";
  // The fixture is copied first because -overwrite_original edits in place. The # makes exiftool
  // take the 1 as the raw orientation value.
  testsupport::RunOk("cp " + PlainJpeg() + " " + file + " && exiftool -q -overwrite_original -Make=Nikon "
                     "-Model='D 1' -XResolution=180 -YResolution=180 -Orientation#=1 " + file);
  Bytes payload;
  // The same marker code, 0xE1, also carries other data such as XMP, so the content has to be
  // tested too.
  for (const auto& [code, data] : ListMarkers(ReadFileBytes(file)))
    if (code == 0xE1 && IEIsEXIFBlock(data.data(), static_cast<Integer>(data.size()))) payload = data;
  ASSERT_FALSE(payload.empty());
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(IELoadEXIFFromBuffer(payload.data(), static_cast<Integer>(payload.size()), &p));
  EXPECT_EQ(p.ExifMake, "Nikon");
  EXPECT_EQ(p.ExifModel, "D 1");
  EXPECT_EQ(p.DpiX, 180);

  // Damaged blocks: refused, and the record keeps what it had.
  std::vector<Bytes> damaged = {Bytes(payload.begin(), payload.begin() + 6), Bytes(payload.begin(), payload.begin() + 9)};
  Bytes noMagic = payload;
  // Index 6 is the first byte after the prefix, where the byte-order mark starts.
  noMagic[6] = 'X';
  damaged.push_back(noMagic);
  // Twelve bytes leave six of the TIFF header, which cuts its four-byte directory offset in half.
  Bytes cut = Bytes(payload.begin(), payload.begin() + 12);
  damaged.push_back(cut);
  for (const Bytes& b : damaged) {
    TIOParamsVals q(nullptr);
    q.ExifMake = "kept";
    EXPECT_FALSE(IELoadEXIFFromBuffer(b.data(), static_cast<Integer>(b.size()), &q)) << b.size();
    // The intact payload names Nikon, so the reader must not store fields before it has accepted
    // the block.
    EXPECT_EQ(q.ExifMake, "kept");
    EXPECT_FALSE(q.ExifHasEXIFData);
  }
}

TEST(ExifBlocks, CameraRawStructureGivesItsSmallerPreview) {
  ToolTiffCodec codec;
  const std::string d = codec.Dir();
  // A raw-like file: junk, then a TIFF whose first page is large and whose second is a preview.
  testsupport::RunOk("convert -size 500x20 xc:'#808080' -depth 8 " + d + "/big.ppm && convert -size 12x9 "
                     "gradient:red-blue -depth 8 " + d + "/small.ppm && ppm2tiff " + d + "/big.ppm " + d + "/big.tif && "
                     "ppm2tiff " + d + "/small.ppm " + d + "/small.tif && tiffcp " + d + "/big.tif " + d + "/small.tif " +
                     d + "/raw.tif && tiffset -s 271 Pentax " + d + "/raw.tif");
  // Offsets inside a TIFF count from its own header. With 37 bytes in front, a reader counting
  // from the start of the stream would look in the wrong place.
  Bytes raw(37, 0x5A);
  Bytes tiff = ReadFileBytes(d + "/raw.tif");
  raw.insert(raw.end(), tiff.begin(), tiff.end());
  TMemoryStream s;
  s.WriteBuffer(raw.data(), static_cast<Int64>(raw.size()));
  s.SetPosition(0);
  Int64 at = IEFindTIFFHeader(&s);
  EXPECT_EQ(at, 37);
  EXPECT_EQ(s.Position(), 0);
  // The search leaves the position alone, so the caller has to move to the header before reading;
  // the reader takes the current position as its base and restores it.
  s.SetPosition(at);
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(IEReadEXIFFromTIFFStream(&s, &p));
  EXPECT_EQ(s.Position(), at);
  EXPECT_EQ(p.ExifMake, "Pentax");
  ASSERT_NE(p.ExifBitmap, nullptr);
  // 12 x 9 is the second page; the first is 500 x 20.
  EXPECT_EQ(p.ExifBitmap->GetWidth(), 12);
  EXPECT_EQ(p.ExifBitmap->GetHeight(), 9);
}

TEST(ExifBlocks, FindTiffHeaderAcceptsOnlyPlausibleHeaders) {
  struct Case {
    // An offset of 0x80000000 turns negative in a signed 32-bit integer and would then pass a
    // plain "less than the size" test. It must count as out of range.
    const char* what;
    Bytes data;
    // A rejected candidate does not end the search: the header at 0 points to 0xFFFF in 16 bytes
    // of data, so the one at 8 is returned.
    Int64 expect;
  } cases[] = {
      {"little-endian after junk", [] {
         Bytes b(32, 'j');
         b.insert(b.end(), {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
         return b;
       }(), 32},
      {"big-endian", {'x', 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}, 1},
      {"raw variant", {'I', 'I', 'R', 'O', 8, 0, 0, 0, 0}, 0},
      {"directory beyond the data", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0, 'I', 'I', 42, 0, 1, 0, 0, 0}, 8},
      {"directory offset with the top bit set", {'M', 'M', 0, 42, 0x80, 0, 0, 0, 0}, -1},
      {"cut short", {'I', 'I', 42, 0, 8, 0, 0}, -1},
      {"nothing", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s;
    // An empty vector may return a null data pointer, so nothing is written for that case.
    if (!c.data.empty()) s.WriteBuffer(c.data.data(), static_cast<Int64>(c.data.size()));
    s.SetPosition(0);
    EXPECT_EQ(IEFindTIFFHeader(&s), c.expect);
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(ExifBlocks, MakerNoteDirectoryIsReadInItsOwnByteOrder) {
  TIETagsHandler h;
  // One twelve-byte directory entry in big-endian order: tag 0x0102, type 3, count 1, value 5.
  Bytes entry = {0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00};
  struct Case {
    const char* what;
    bool little;
    Bytes data;
    // A count that does not fit gives no entries at all: two entries need 24 bytes, 12 are there,
    // and the result is 0 instead of 1.
    Integer entries;
  } cases[] = {
      {"big-endian, one entry", false, {0x00, 0x01}, 1},
      {"little-endian, one entry", true, {0x01, 0x00}, 1},
      {"big-endian count read as little-endian would claim 256", true, {0x00, 0x01}, 0},
      {"count beyond the stream", false, {0x00, 0x02}, 0},
      {"a single byte", true, {0x01}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler is reused, so a case expecting 0 after one that found 1 also shows that the old
    // count is dropped.
    h.Stream()->Clear();
    h.LittleEndian = c.little;
    Bytes b = c.data;
    // The entry keeps its big-endian bytes even in the little-endian cases, which is enough
    // because the loop checks only the count.
    if (b.size() == 2) b.insert(b.end(), entry.begin(), entry.end());
    h.Stream()->WriteBuffer(b.data(), static_cast<Int64>(b.size()));
    h.ReadDirectory();
    EXPECT_EQ(h.EntryCount(), c.entries);
  }
  h.Stream()->Clear();
  h.LittleEndian = false;
  Bytes one = {0x00, 0x01};
  one.insert(one.end(), entry.begin(), entry.end());
  h.Stream()->WriteBuffer(one.data(), static_cast<Int64>(one.size()));
  h.ReadDirectory();
  // Read in the wrong order the tag would be 0x0201.
  EXPECT_EQ(h.EntryTag(0), 0x0102);
  TIETagsHandler copy;
  copy.CopyFrom(&h);
  EXPECT_FALSE(copy.LittleEndian);
  // The copy has its entry without a ReadDirectory call of its own.
  EXPECT_EQ(copy.EntryCount(), 1);
  h.Clear();
  EXPECT_EQ(h.EntryCount(), 0);
}

TEST(ExifBlocks, CopyTakesEveryExifAndGpsFieldButNotTheThumbnail) {
  TIOParamsVals s(nullptr), d(nullptr);
  // Some values are set under one name and checked under another: this one as
  // ExifImageDescription, ExifOrientation as TiffOrientation.
  s.TiffImageDescription = "harbour";
  s.ExifMake = "Fuji";
  s.ExifOrientation = 8;
  s.ExifXResolution = 72.5;
  s.ExifYResolution = 96;
  s.ExifFNumber = 2.8;
  // Index 1 is used so that copying just the first element would be noticed.
  s.ExifISOSpeedRatings[1] = 400;
  s.ExifXPTitle = u"Titre";
  s.ExifSharpness = 2;
  s.ExifImageUniqueID = "abc";
  s.GpsDestLatitudeRef = "N";
  s.GpsDestLongitudeRef = "E";
  s.GpsLatitudeSeconds = 12.5;
  s.GpsDateStamp = "2026:12:10";
  s.ExifHasEXIFData = true;
  Thumbnail(s, 2, 2);
  s.ExifMakerNote->Stream()->WriteBuffer("\x00\x00", 2);
  IECopyEXIF(&s, &d);
  EXPECT_EQ(d.ExifImageDescription, "harbour");
  EXPECT_EQ(d.ExifMake, "Fuji");
  EXPECT_EQ(d.TiffOrientation, 8);
  // DpiX is whole, so 72.5 shows up as 72 while ExifXResolution keeps the fraction.
  EXPECT_EQ(d.DpiX, 72);
  EXPECT_DOUBLE_EQ(d.ExifXResolution, 72.5);
  EXPECT_EQ(d.DpiY, 96);
  EXPECT_DOUBLE_EQ(d.ExifFNumber, 2.8);
  EXPECT_EQ(d.ExifISOSpeedRatings[1], 400);
  EXPECT_EQ(d.ExifXPTitle, u"Titre");
  EXPECT_EQ(d.ExifSharpness, 2);
  EXPECT_EQ(d.ExifImageUniqueID, "abc");
  EXPECT_EQ(d.GpsDestLatitudeRef, "N");
  EXPECT_EQ(d.GpsDestLongitudeRef, "E");
  EXPECT_DOUBLE_EQ(d.GpsLatitudeSeconds, 12.5);
  EXPECT_EQ(d.GpsDateStamp, "2026:12:10");
  EXPECT_EQ(d.ExifMakerNote->Stream()->Size(), 2);
  // The flag was true in the source; the copy leaves the target's own value in place.
  EXPECT_FALSE(d.ExifHasEXIFData);
  EXPECT_EQ(d.ExifBitmap, nullptr);
}

TEST(ExifBlocks, ThumbnailOrientationTurnsAndFlips) {
  // 4 x 2 with distinct pixels; each orientation shows a known pixel at the top-left and top-right.
  TIEBitmap src;
  ASSERT_TRUE(src.Allocate(4, 2, ie24RGB));
  // Red holds x and green holds y, so a pixel's colour names the place it came from.
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 4; ++x) src.SetPixelRGB(x, y, TRGB{static_cast<Byte>(x), static_cast<Byte>(y), 0});
  struct Case {
    Integer o, w, h;
    // Two corners are needed because orientations 1 and 5, 2 and 8, 3 and 7, 4 and 6 share a
    // top-left pixel. For 6, a clockwise quarter turn brings source (0, 1) to the top-left and (0,
    // 0) to the top-right. The value 9 is out of range and changes nothing.
    TRGB topLeft, topRight;
  } cases[] = {
      {1, 4, 2, {0, 0, 0}, {3, 0, 0}}, {2, 4, 2, {3, 0, 0}, {0, 0, 0}}, {3, 4, 2, {3, 1, 0}, {0, 1, 0}},
      {4, 4, 2, {0, 1, 0}, {3, 1, 0}}, {5, 2, 4, {0, 0, 0}, {0, 1, 0}}, {6, 2, 4, {0, 1, 0}, {0, 0, 0}},
      {7, 2, 4, {3, 1, 0}, {3, 0, 0}}, {8, 2, 4, {3, 0, 0}, {3, 1, 0}}, {9, 4, 2, {0, 0, 0}, {3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o);
    TIEBitmap b;
    // The turn works in place and can swap width and height, so each case starts from a new copy.
    b.Assign(&src);
    IEApplyExifOrientation(&b, c.o);
    ASSERT_EQ(b.GetWidth(), c.w);
    ASSERT_EQ(b.GetHeight(), c.h);
    EXPECT_EQ(b.GetPixelRGB(0, 0), c.topLeft);
    EXPECT_EQ(b.GetPixelRGB(c.w - 1, 0), c.topRight);
  }
}

}  // namespace
