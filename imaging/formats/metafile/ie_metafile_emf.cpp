// The EMF record loop: 32-bit records with byte offsets counted from each record's start.
#include <cstring>

#include "imaging/formats/ie_le_bytes.h"
#include "imaging/formats/metafile/ie_metafile_player.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace iemf {

namespace {

// One record, every read checked against its size.
class TRecord {
 public:
  TRecord(const Byte* P, size_t Size, DWORD Type) : FP(P), FSize(Size), FType(Type) {}
  size_t Size() const { return FSize; }
  // End is the offset just past the last byte wanted, so End equal to the size passes. It is 64
  // bits wide so that a 32-bit count times a point size cannot wrap round and slip under the
  // limit.
  void Need(UInt64 End) const {
    if (End > FSize)
      throw EDamaged{"record " + IntToStr(Int64(FType)) + " of " + IntToStr(Int64(FSize)) + " bytes is too short for " +
                     IntToStr(Int64(End)) + " bytes of fields"};
  }
  DWORD U(size_t At) const {
    Need(UInt64(At) + 4);
    return IEGetLE32(FP + At);
  }
  // Signed 32-bit fields go out as doubles, which hold them exactly and are what the player's
  // transforms work in.
  double I(size_t At) const { return std::int32_t(U(At)); }
  double S16(size_t At) const {
    Need(UInt64(At) + 2);
    return std::int16_t(IEGetLE16(FP + At));
  }
  // The stored bits are copied into a float, not converted: 0x3F800000 reads as 1.0.
  double F(size_t At) const {
    const DWORD v = U(At);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // Offset and size fields naming a block inside the record.
  const Byte* Block(size_t OffsetAt, size_t SizeAt, size_t& Bytes) const {
    // Both fields are widened to 64 bits before they are added, so a huge offset cannot wrap into
    // range.
    const UInt64 off = U(OffsetAt), size = U(SizeAt);
    Bytes = size_t(size);
    // A size of 0 means the record carries no such block. That is not damage: the caller gets
    // null, and the offset is not looked at.
    if (size == 0) return nullptr;
    if (off + size > FSize)
      throw EDamaged{"record " + IntToStr(Int64(FType)) + " names bytes " + IntToStr(Int64(off)) + " to " +
                     IntToStr(Int64(off + size)) + " of its " + IntToStr(Int64(FSize))};
    return FP + off;
  }
  // No check is made here; the caller must have passed the end of what it reads to Need first.
  const Byte* At(size_t Offset) const { return FP + Offset; }

 private:
  const Byte* FP;
  size_t FSize;
  DWORD FType;
};

std::vector<TPointD> Points(const TRecord& R, size_t CountAt, size_t FirstAt, bool Short) {
  const UInt64 count = R.U(CountAt);
  const size_t step = Short ? 4 : 8;
  // The check comes before the reserve, so a damaged count raises EDamaged instead of asking for
  // gigabytes. Three short points starting at 28 need 28 + 3 * 4 = 40 bytes.
  R.Need(FirstAt + count * step);
  std::vector<TPointD> pts;
  pts.reserve(size_t(count));
  for (size_t i = 0; i < count; ++i) {
    const size_t at = FirstAt + i * step;
    pts.push_back(Short ? TPointD{R.S16(at), R.S16(at + 2)} : TPointD{R.I(at), R.I(at + 4)});
  }
  return pts;
}

// The layout is the number of figures at 24, the total of points at 28, one count per figure from
// 32, then the points of all figures in one run. Two figures of 3 and 4 short points have their
// counts at 32 and 36 and their points from 40 to 68.
std::vector<std::vector<TPointD>> PolyPoints(const TRecord& R, bool Short) {
  const UInt64 polys = R.U(8 + 16), total = R.U(8 + 20);
  const size_t countsAt = 8 + 24;
  R.Need(countsAt + polys * 4);
  const size_t step = Short ? 4 : 8;
  const size_t firstAt = countsAt + size_t(polys) * 4;
  R.Need(firstAt + total * step);
  std::vector<std::vector<TPointD>> figs;
  UInt64 used = 0;
  for (size_t i = 0; i < polys; ++i) {
    const UInt64 n = R.U(countsAt + 4 * i);
    // Comparing with what is left keeps used at or below total, so the subtraction cannot go below
    // zero and each point read lies in the range checked above.
    if (n > total - used) throw EDamaged{"a polygon's point counts add up to more than its " + IntToStr(Int64(total)) + " points"};
    std::vector<TPointD> f;
    for (UInt64 j = 0; j < n; ++j, ++used) {
      const size_t at = firstAt + size_t(used) * step;
      f.push_back(Short ? TPointD{R.S16(at), R.S16(at + 2)} : TPointD{R.I(at), R.I(at + 4)});
    }
    figs.push_back(std::move(f));
  }
  return figs;
}

// The bitmap a record names by its header and bits blocks; false when it is not drawn.
bool RecordDIB(const TRecord& R, size_t InfoAt, size_t BitsAt, DWORD Usage, TBitmap& Bitmap, bool& BottomUp) {
  size_t infoSize, bitsSize;
  const Byte* info = R.Block(InfoAt, InfoAt + 4, infoSize);
  const Byte* bits = R.Block(BitsAt, BitsAt + 4, bitsSize);
  // Without both blocks DecodeDIB is not called and the outputs stay as they were, so callers may
  // use them only after true. Damaged bitmaps raise EDamaged from DecodeDIB; false stands for
  // absent or unsupported ones.
  return info && bits && DecodeDIB(info, infoSize, bits, bitsSize, Usage, Bitmap, BottomUp);
}

}  // namespace

// Walks the records in file order, each one changing the state of a single TPlayer or drawing with
// it, until the end record or until fewer than 8 bytes are left. EDamaged passes straight through
// to the caller: what was drawn before it stays on the canvas, and Skipped is then not set.
void PlayEMF(const Byte* Data, size_t Size, TCanvas* Canvas, const TRect& Dest, Integer& Skipped, Int64* Filled) {
  const TRecord header(Data, IEGetLE32(Data + 4), 1);
  double frame[4];
  for (int i = 0; i < 4; ++i) frame[i] = header.I(24 + 4 * size_t(i));
  // The frame is in hundredths of a millimetre; the records draw in the reference device's
  // pixels, so the frame is converted to those through the device's size in pixels and mm.
  const double devX = header.I(72), devY = header.I(76), mmX = header.I(80), mmY = header.I(84);
  // With 1000 pixels over 250 mm there are 4 pixels per millimetre, so a frame edge at 10000 (100
  // mm) lands on pixel 400. A device size that is not positive falls back to 96 pixels per inch.
  const double perMMX = devX > 0 && mmX > 0 ? devX / mmX : 96 / 25.4;
  const double perMMY = devY > 0 && mmY > 0 ? devY / mmY : 96 / 25.4;
  const double device[4] = {frame[0] * perMMX / 100, frame[1] * perMMY / 100, frame[2] * perMMX / 100,
                            frame[3] * perMMY / 100};
  TPlayer p(Canvas, Dest, device, perMMX, Filled);
  // The table's size comes from the header and stays fixed, so references from slot remain valid.
  // The direct read at 56 is covered by the header fields read above, which reach to byte 88.
  p.Objects.resize(IEGetLE16(Data + 56));
  auto slot = [&](DWORD Index) -> TObject& {
    // Entry 0 is never handed out: a table of 5 serves indexes 1 to 4.
    if (Index == 0 || Index >= p.Objects.size())
      throw EDamaged{"object " + IntToStr(Int64(Index)) + " outside the table of " + IntToStr(Int64(p.Objects.size()))};
    return p.Objects[Index];
  };
  size_t at = 0;
  while (at + 8 <= Size) {
    const DWORD type = IEGetLE32(Data + at), size = IEGetLE32(Data + at + 4);
    if (type == 14) break;
    const TRecord r(Data + at, size, type);
    switch (type) {
      case 1: break;
      // In the point records the count stands at 24, after type, size and a 16-byte bounding box,
      // and the points follow at 28. Types from 85 up are the same shapes with 16-bit coordinates.
      case 2: p.PolyBezier(Points(r, 24, 28, false)); break;
      case 85: p.PolyBezier(Points(r, 24, 28, true)); break;
      case 3: case 4: p.Poly(Points(r, 24, 28, false), type == 3); break;
      case 86: case 87: p.Poly(Points(r, 24, 28, true), type == 86); break;
      case 5: case 6: p.PolyTo(Points(r, 24, 28, false), type == 5); break;
      case 88: case 89: p.PolyTo(Points(r, 24, 28, true), type == 88); break;
      case 7: case 8: p.PolyPoly(PolyPoints(r, false), type == 8); break;
      case 90: case 91: p.PolyPoly(PolyPoints(r, true), type == 91); break;
      // Extents are stored unchecked, zero included: the player's ToDest falls back to a scale of
      // 1 when a window extent is 0.
      case 9: p.WinExt[0] = r.I(8), p.WinExt[1] = r.I(12); break;
      case 10: p.WinOrg[0] = r.I(8), p.WinOrg[1] = r.I(12); break;
      case 11: p.ViewExt[0] = r.I(8), p.ViewExt[1] = r.I(12); break;
      case 12: p.ViewOrg[0] = r.I(8), p.ViewOrg[1] = r.I(12); break;
      case 15: p.SetPixel(r.I(8), r.I(12), r.U(16)); break;
      case 17: p.SetMapMode(Integer(r.U(8))); break;
      case 18: p.BkMode = Integer(r.U(8)); break;
      case 19: p.PolyFillMode = Integer(r.U(8)); break;
      case 20: p.Rop2 = Integer(r.U(8)); break;
      case 22: p.TextAlign = Integer(r.U(8)); break;
      case 24: p.TextColor = r.U(8); break;
      case 25: p.BkColor = r.U(8); break;
      case 27: p.MoveTo(r.I(8), r.I(12)); break;
      case 54: p.LineTo(r.I(8), r.I(12)); break;
      case 29: p.ExcludeClip(r.I(8), r.I(12), r.I(16), r.I(20)); break;
      case 30: p.IntersectClip(r.I(8), r.I(12), r.I(16), r.I(20)); break;
      case 31: case 32: {  // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX: x num, x denom, y num, y denom
        double* ext = type == 31 ? p.ViewExt : p.WinExt;
        // A zero denominator leaves both extents as they were.
        if (r.I(12) != 0 && r.I(20) != 0) {
          ext[0] = ext[0] * r.I(8) / r.I(12);
          ext[1] = ext[1] * r.I(16) / r.I(20);
        }
        break;
      }
      case 33: p.Save(); break;
      case 34:
        // Negative levels count back from the latest save, positive ones from the first: with
        // three states saved, -1 returns to the third and 1 to the first. Level 0 matches none and
        // is damage.
        if (!p.Restore(Integer(r.I(8)))) throw EDamaged{"a state restored that was never saved"};
        break;
      case 35: case 36: {
        double x[6];
        for (int i = 0; i < 6; ++i) x[i] = r.F(8 + 4 * size_t(i));
        // Type 35 has no mode field and replaces the transform, which is mode 4; type 36 carries
        // its mode at 32, after the six floats.
        p.ModifyWorld(x, type == 35 ? 4 : r.U(32));
        break;
      }
      case 37: {  // SELECTOBJECT
        const DWORD index = r.U(8);
        // The high bit marks a stock object, which has no slot in the table. The object is copied,
        // so deleting or refilling the slot later does not change the pen, brush or font in use.
        const TObject o = index & 0x80000000 ? StockObject(index) : slot(index);
        if (o.Kind == TObject::okPen) p.Pen = o;
        else if (o.Kind == TObject::okBrush) p.Brush = o;
        else if (o.Kind == TObject::okFont) p.Font = o;
        else if (o.Kind == TObject::okNone) throw EDamaged{"object " + IntToStr(Int64(index)) + " selected before it was made"};
        break;
      }
      case 40: {
        const DWORD index = r.U(8);
        if (!(index & 0x80000000)) slot(index) = TObject{};
        break;
      }
      case 38: {  // CREATEPEN: index, style, width (x, y), colour
        TObject o;
        o.Kind = TObject::okPen;
        o.PenStyle = Integer(r.U(12) & 0x0F);
        // Only the x part of the width is used; the y part at 20 is passed over, which is why the
        // colour is at 24.
        o.PenWidth = r.I(16);
        o.Color = r.U(24);
        slot(r.U(8)) = o;
        break;
      }
      case 95: {  // EXTCREATEPEN: index, bitmap blocks, style, width, brush style, colour, hatch
        TObject o;
        o.Kind = TObject::okPen;
        const DWORD style = r.U(28);
        o.PenStyle = Integer(style & 0x0F);
        // Width 0 makes the player draw a pen one pixel wide, whatever the scale.
        o.PenWidth = style & 0x00010000 ? r.I(32) : 0;  // geometric pens have a logical width
        o.Color = r.U(40);
        slot(r.U(8)) = o;
        break;
      }
      case 39: {  // CREATEBRUSHINDIRECT: index, style, colour, hatch
        TObject o;
        o.Kind = TObject::okBrush;
        o.BrushStyle = Integer(r.U(12));
        o.Color = r.U(16);
        o.Hatch = Integer(r.U(20));
        slot(r.U(8)) = o;
        break;
      }
      case 93: case 94: {  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT: index, usage, bitmap blocks
        TObject o;
        o.Kind = TObject::okBrush;
        o.BrushStyle = 5;
        // The grey is what shapes are filled with when the bitmap cannot be decoded: the player
        // uses the colour where a brush has no pattern.
        o.Color = 0x808080;
        auto bitmap = std::make_shared<TBitmap>();
        bool bottomUp;
        // Usage 2 is passed on as 0, the one value DecodeDIB decodes; with usage 1 it returns
        // false and the brush stays grey, counted as skipped.
        if (RecordDIB(r, 16, 24, r.U(12) == 2 ? 0 : r.U(12), *bitmap, bottomUp)) o.Pattern = bitmap;
        else p.Skip();
        slot(r.U(8)) = o;
        break;
      }
      case 82: {  // EXTCREATEFONTINDIRECTW: index, LOGFONTW
        // LOGFONTW is 20 bytes of numbers, 8 single-byte fields and 32 wide characters, 92 in all.
        // Checking it whole here covers the unchecked At reads below.
        r.Need(12 + 92);
        TObject o;
        o.Kind = TObject::okFont;
        o.FontHeight = r.I(12);
        o.Escapement = Integer(r.I(20));
        o.Weight = Integer(r.I(28));
        o.Italic = *r.At(32);
        o.Underline = *r.At(33);
        o.StrikeOut = *r.At(34);
        std::u16string face;
        // A name that fills all 32 places has no terminating zero, so the count ends the loop too.
        for (size_t i = 0; i < 32; ++i) {
          const char16_t c = char16_t(IEGetLE16(r.At(40 + 2 * i)));
          if (!c) break;
          face.push_back(c);
        }
        o.Face = WideToAnsi(face);
        slot(r.U(8)) = o;
        break;
      }
      case 49: {  // CREATEPALETTE: holds a slot
        TObject o;
        // Nothing is drawn with a palette, but its slot must be filled, or selecting that index
        // would be taken for damage.
        o.Kind = TObject::okOther;
        slot(r.U(8)) = o;
        break;
      }
      case 42: p.Ellipse(r.I(8), r.I(12), r.I(16), r.I(20)); break;
      case 43: p.Rectangle(r.I(8), r.I(12), r.I(16), r.I(20)); break;
      case 44: p.RoundRect(r.I(8), r.I(12), r.I(16), r.I(20), r.I(24), r.I(28)); break;
      case 45: case 46: case 47: case 55:
        // Kinds for the player: 0 arc, 1 chord, 2 pie, 3 an arc joined to the current position,
        // which then moves to the arc's end.
        p.ArcShape(type == 45 ? 0 : type == 46 ? 1 : type == 47 ? 2 : 3, r.I(8), r.I(12), r.I(16), r.I(20), r.I(24),
                   r.I(28), r.I(32), r.I(36));
        break;
      case 59: p.BeginPath(); break;
      case 60: p.EndPath(); break;
      case 61: p.CloseFigure(); break;
      case 62: p.FillPath(true, false); break;
      case 63: p.FillPath(true, true); break;
      case 64: p.FillPath(false, true); break;
      case 65: break;  // FLATTENPATH: the path's curves are flat already
      case 67: p.SelectClipPath(Integer(r.U(8))); break;
      case 68: p.AbortPath(); break;
      case 75: {  // EXTSELECTCLIPRGN: data size, mode, RGNDATA (32-byte header, rectangles)
        const UInt64 bytes = r.U(8);
        const Integer mode = Integer(r.U(12));
        std::vector<TRect> rects;
        // With no region data the list stays empty, and SelectClipRects then goes back to the
        // picture's own clip.
        if (bytes >= 32) {
          r.Need(16 + bytes);
          const UInt64 count = r.U(16 + 8);
          // The 32-byte header counts as part of the data: two rectangles need 32 + 2 * 16 = 64
          // bytes. The first one starts at 16 + 32 = 48 in the record.
          if (32 + count * 16 > bytes) throw EDamaged{"a clip region's rectangles run past its data"};
          for (size_t i = 0; i < count; ++i) {
            const size_t q = 16 + 32 + 16 * i;
            rects.push_back(TRect{ToPixels(r.I(q)), ToPixels(r.I(q + 4)), ToPixels(r.I(q + 8)), ToPixels(r.I(q + 12))});
          }
        }
        p.SelectClipRects(rects, mode);
        break;
      }
      case 76: case 77: {  // BITBLT, STRETCHBLT
        const double x = r.I(24), y = r.I(28), w = r.I(32), h = r.I(36);
        const DWORD rop = r.U(40);
        size_t infoSize;
        r.Block(84, 88, infoSize);
        // A blit without a bitmap is a fill with the brush or a fixed colour. It is told apart
        // before RecordDIB, whose false would count it as skipped.
        if (infoSize == 0) {
          p.PatBlt(x, y, w, h, rop);
          break;
        }
        TBitmap bitmap;
        bool bottomUp;
        if (!RecordDIB(r, 84, 92, r.U(80), bitmap, bottomUp)) {
          p.Skip();
          break;
        }
        const double sx = r.I(44), sy = r.I(48);
        // Type 76 has no source size and copies at the destination's size; type 77 stores its own
        // at 100 and 104.
        const double sw = type == 77 ? r.I(100) : w, sh = type == 77 ? r.I(104) : h;
        p.Blit(x, y, w, h, bitmap, TRect{ToPixels(sx), ToPixels(sy), ToPixels(sx + sw), ToPixels(sy + sh)}, rop);
        break;
      }
      case 80: case 81: {  // SETDIBITSTODEVICE (unscaled), STRETCHDIBITS
        TBitmap bitmap;
        bool bottomUp;
        if (!RecordDIB(r, 48, 56, r.U(64), bitmap, bottomUp)) {
          p.Skip();
          break;
        }
        const double sx = r.I(32), sy = r.I(36), sw = r.I(40), sh = r.I(44);
        // The source's y counts from the bitmap's first stored row: the bottom of a bottom-up one.
        const double top = bottomUp ? bitmap.Height() - (sy + sh) : sy;
        // In a bottom-up bitmap of 100 rows, sy 10 and sh 20 give a top of 100 - 30 = 70, so rows
        // 70 to 90 from the top are copied.
        const TRect source{ToPixels(sx), ToPixels(top), ToPixels(sx + sw), ToPixels(top + sh)};
        // Type 80 stores neither a destination size nor a raster operation: the source's size
        // serves for both, with a plain copy.
        if (type == 80) p.Blit(r.I(24), r.I(28), sw, sh, bitmap, source, cmSrcCopy);
        else p.Blit(r.I(24), r.I(28), r.I(72), r.I(76), bitmap, source, r.U(68));
        break;
      }
      case 83: case 84: {  // EXTTEXTOUTA, EXTTEXTOUTW: bounds, mode, scales, then the text record
        const double x = r.I(36), y = r.I(40);
        const UInt64 count = r.U(44), offString = r.U(48);
        const DWORD options = r.U(52);
        double rect[4] = {r.I(56), r.I(60), r.I(64), r.I(68)};
        const UInt64 offDx = r.U(72);
        const size_t unit = type == 84 ? 2 : 1;
        // The string must lie inside the record, as the At reads below are unchecked. An empty
        // string skips this, because its offset is never used.
        if (count) r.Need(offString + count * unit);
        std::u16string text;
        for (size_t i = 0; i < count; ++i)
          text.push_back(type == 84 ? char16_t(IEGetLE16(r.At(size_t(offString) + 2 * i)))
                                    : char16_t(*r.At(size_t(offString) + i)));
        std::vector<double> dx;
        // The advances are optional: if they run past the record they are dropped, and the player,
        // finding no advance per character, draws the string in one piece.
        if (offDx && count && offDx + count * 4 <= r.Size())
          for (size_t i = 0; i < count; ++i) dx.push_back(r.I(size_t(offDx) + 4 * i));
        // An empty or inverted rectangle is passed as null, which turns off both the opaque
        // background and the clipping it would give.
        const bool hasRect = rect[2] > rect[0] && rect[3] > rect[1];
        p.Text(x, y, text, dx, hasRect ? rect : nullptr, options & 0x0002, options & 0x0004);
        break;
      }
      case 13: case 16: case 21: case 23: case 28: case 48: case 50: case 51: case 52: case 58: case 70: case 98:
      case 99: case 100: case 101: case 102: case 110: case 115: case 120: case 121: case 122:
        break;  // brush origin, mapper flags, stretch mode, colour adjustment, meta region, palettes,
                // miter limit, comments, colour management, layout: nothing to draw
      default:
        // Records of other types are counted, not treated as damage, and the loop goes on with the
        // next one.
        p.Skip();
        break;
    }
    at += size;
  }
  Skipped = p.Skipped;
}

}  // namespace iemf
