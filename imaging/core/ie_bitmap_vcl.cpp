// The framework-bitmap store of the image buffer: rows that live in a TBitmap (own or wrapped),
// so that the canvas can draw on them directly. The buffer's other units call it only through
// the calls installed below (ie_bitmap_stores.h), so only programs that draw link it.
#include <cstring>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_bitmap_stores.h"
#include "imaging/core/ie_bits.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_pixel_format.h"
#include "platform/gui/graphics.h"

namespace {

// ie8p and ie8g share pf8bit, so the framework's pixel format alone cannot tell them apart; the
// colour table does, through SetGrayColorTable and IsGrayColorTable. Callers check
// IETBitmapStoreHolds before they rely on the result, as pfCustom is no usable row layout.
TPixelFormat VclFormatOf(TIEPixelFormat Format) {
  switch (Format) {
    case ie1g: return pf1bit;
    case ie8p:
    case ie8g: return pf8bit;
    case ie24RGB: return pf24bit;
    case ie32RGB: return pf32bit;
    default: return pfCustom;
  }
}

// Writes the ramp where entry i is the gray (i, i, i). SyncFromTBitmap recognises exactly this
// table as ie8g; without it the bitmap would be read back as ie8p.
void SetGrayColorTable(TBitmap* Bitmap) {
  std::vector<TColor> table(256);
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = RGB(Byte(i), Byte(i), Byte(i));
  Bitmap->SetColorTable(table);
}

// The match is exact: a table of 255 entries, or one with a single entry off the ramp, counts as a
// palette.
bool IsGrayColorTable(const std::vector<TColor>& Table) {
  if (Table.size() != 256) return false;
  for (size_t i = 0; i < 256; ++i)
    if (Table[i] != RGB(Byte(i), Byte(i), Byte(i))) return false;
  return true;
}

// The nearest format the framework bitmap holds, for a format it does not.
TIEPixelFormat HeldFormatFor(TIEPixelFormat Format) {
  switch (Format) {
    case ie16g:
    case ie32f: return ie8g;
    case ieCMYK:
    case ieRGB48:
    case ieCIELab: return ie24RGB;
    default: return Format;
  }
}

// Marks the framework bitmap's changes made from here as our own: the fields are being set by
// the operation itself, and reading them back half-way would undo it.
class TOwnChange {
 public:
  // The old value is kept rather than assumed false, so guards nest: ConvertVclPixelFormat holds
  // one while SyncFromTBitmap sets and drops its own, and the flag is still true afterwards.
  explicit TOwnChange(bool& Flag) : FFlag(Flag), FOld(Flag) { FFlag = true; }
  ~TOwnChange() { FFlag = FOld; }

 private:
  // A reference into the image buffer, so the buffer must outlive the guard.
  bool& FFlag;
  bool FOld;
};

}  // namespace

// The handler captures this, so it must not stay on a bitmap that outlives the buffer. The fields
// are synchronised first, so that a caller's chained handler already sees the new size and format;
// that handler runs even while FVclSyncing suppresses the synchronisation.
void TIEBitmap::WatchVclBitmap() {
  if (!VclBitmap) return;
  VclBitmap->OnChange = [this](TObject* Sender) {
    if (!FVclSyncing) SyncFromTBitmap();
    if (VclSavedOnChange) VclSavedOnChange(Sender);
  };
}

// Leaves an owned, empty bitmap under watch. Callers here hold a TOwnChange already, because they
// go on to size and format it before the fields match.
void TIEBitmap::AdoptNewVclBitmap() {
  ReleaseVclBitmap();
  VclBitmap = TIEVclBitmapPtr(new TBitmap, TIEVclBitmapDeleter{true});
  WatchVclBitmap();
}

// Does not touch VclRowTable, whose pointers lead into the released bitmap: the caller must
// rebuild or clear it.
void TIEBitmap::ReleaseVclBitmap() {
  // A caller's bitmap gets its own handler back; ours goes with it.
  if (VclBitmap) VclBitmap->OnChange = VclBitmap.get_deleter().Owned ? TNotifyEvent() : VclSavedOnChange;
  VclBitmap.reset();
  // Otherwise the next bitmap's watch would go on calling the handler of this one's owner.
  VclSavedOnChange = nullptr;
}

bool TIEBitmap::AllocateVclImage() {
  TOwnChange own(FVclSyncing);
  // Computed in 64 bits because the product can pass the 32-bit range: a RowLen of 160000 with
  // 40000 rows is 6.4 billion bytes. A total of zero or less skips the check below.
  Int64 size = Int64(RowLen) * Height;
  Int64 total = IEGetMemory(false);
  if (total > 0 && size > total) return false;
  if (!VclBitmap) AdoptNewVclBitmap();
  try {
    // Shrinking first leaves a single pixel for the format changes to convert instead of a whole
    // old image that is about to be replaced.
    VclBitmap->SetSize(1, 1);
    VclBitmap->SetPixelFormat(pfDevice);
    // The caller's ie16g request ends up as ie8g, so PixelFormat has to be read again after a
    // successful call.
    if (PixelFormat == ie16g) SetFormatFields(ie8g);
    // The throw goes no further than the catch below, which turns a refused format and a failed
    // allocation alike into false.
    if (!IETBitmapStoreHolds(PixelFormat)) throw EInvalidGraphicOperation(IEStoreRefusal(ieTBitmap, PixelFormat));
    VclBitmap->SetPixelFormat(VclFormatOf(PixelFormat));
    VclBitmap->SetSize(Width, Height);
    if (PixelFormat == ie8g) SetGrayColorTable(VclBitmap.get());
    // The framework decides the row stride; the RowLen that came in served only for the size
    // estimate.
    RowLen = VclBitmap->BytesPerScanline();
    BuildTBitmapScanlines();
  } catch (...) {
    // A wrapped bitmap belongs to the caller and stays attached even on failure; only our own is
    // dropped.
    if (!WrapsTBitmap) ReleaseVclBitmap();
    VclRowTable.clear();
    return false;
  }
  UpdateTBitmapPalette();
  return true;
}

// GetScanline answers from this table for ieTBitmap, so it must be rebuilt after whatever may move
// the bitmap's pixels, such as SetSize or SetPixelFormat. Without a bitmap it stays empty and
// every row reads as nil.
void TIEBitmap::BuildTBitmapScanlines() {
  VclRowTable.clear();
  if (!VclBitmap) return;
  Integer h = VclBitmap->Height();
  VclRowTable.resize(static_cast<size_t>(h));
  for (Integer r = 0; r < h; ++r) VclRowTable[static_cast<size_t>(r)] = static_cast<Byte*>(VclBitmap->ScanLine(r));
}

void TIEBitmap::FreeTBitmapScanlines() { VclRowTable.clear(); }

// A wrapped bitmap is detached with release(), which skips the deleter, before FreeImage runs, so
// it survives for its owner. An owned one is left to FreeImage.
void TIEBitmap::AbandonTBitmap() {
  if (VclBitmap && !VclBitmap.get_deleter().Owned) {
    (void)VclBitmap.release();
    VclSavedOnChange = nullptr;
    VclRowTable.clear();
  }
  FreeImage(true);
  Location = ieFile;
}

void TIEBitmap::SyncFromTBitmap() {
  if (!VclBitmap) return;
  // SetPixelFormat below can raise OnChange, which would otherwise enter this method again.
  TOwnChange own(FVclSyncing);
  // Rows of other layouts (15-, 16-bit, device formats) cannot be described by any pixel format
  // here; they are turned into 24-bit rows so that the fields always tell the truth.
  TPixelFormat vf = VclBitmap->PixelFormat();
  if (vf != pf1bit && vf != pf8bit && vf != pf24bit && vf != pf32bit) {
    VclBitmap->SetPixelFormat(pf24bit);
    vf = pf24bit;
  }
  TIEPixelFormat mapped;
  // An alpha channel's 8-bit rows are ie8g whatever their colour table says; for other images the
  // table decides between ie8g and ie8p.
  if (vf == pf1bit) mapped = ie1g;
  else if (vf == pf8bit) mapped = (IsAlphaChannel || IsGrayColorTable(VclBitmap->ColorTable())) ? ie8g : ie8p;
  else if (vf == pf32bit) mapped = ie32RGB;
  else mapped = ie24RGB;
  const Integer w = VclBitmap->Width(), h = VclBitmap->Height();
  if (w != Width || h != Height || mapped != PixelFormat) {
    Width = w;
    Height = h;
    PixelFormat = mapped;
    BitCount = IEPixelFormatBits[mapped];
    ChannelCount = IEPixelFormatChannels[mapped];
    RowLen = VclBitmap->BytesPerScanline();
    // An alpha channel must match the image's size. One that no longer does is replaced by a fully
    // opaque one (255), so its old values are lost.
    if (AlphaChannel && (AlphaChannel->Width != w || AlphaChannel->Height != h)) {
      AlphaChannel->Allocate(w, h, ie8g);
      AlphaChannel->Fill(255);
    }
    BuildTBitmapScanlines();
  }
  // Size and format can stay equal while the pixels move to new storage; a changed address of row
  // 0 is taken as the sign that the table is stale.
  if (Height > 0 && !VclRowTable.empty() && VclBitmap->ScanLine(0) != VclRowTable[0]) BuildTBitmapScanlines();
  // The palette is read again even when size and format are unchanged, since a colour table can
  // change alone. With a table of 16 colours, entries 0 to 15 are replaced and the rest keep their
  // values.
  if (PixelFormat == ie8p) {
    if (!Palette) Palette = std::make_unique<TRGB[]>(256);
    PaletteLength = 256;
    std::vector<TColor> table = VclBitmap->ColorTable();
    for (size_t i = 0; i < table.size() && i < 256; ++i)
      Palette[i] = IECreateRGB(GetRValue(table[i]), GetGValue(table[i]), GetBValue(table[i]));
  }
}

// The move to the framework store can be refused, so Location is checked again and the caller gets
// nil instead of a bitmap that does not hold the image. The buffer keeps its hold on the bitmap
// returned.
TBitmap* TIEBitmap::GetVclBitmap() {
  SetLocation(ieTBitmap);
  return Location == ieTBitmap ? VclBitmap.get() : nullptr;
}

TCanvas* TIEBitmap::GetCanvas() {
  if (Location == ieMemory || Location == ieFile) SetLocation(ieTBitmap);
  return (Location == ieTBitmap && VclBitmap) ? VclBitmap->Canvas() : nullptr;
}

void TIEBitmap::EncapsulateTBitmap(TBitmap* Bitmap, bool FreeOld) {
  // Runs before the nil check, so passing nil with FreeOld set just frees the current image.
  if (FreeOld) FreeImage(true);
  if (!Bitmap) return;
  TOwnChange own(FVclSyncing);
  // Handing in the bitmap already held must not go through ReleaseVclBitmap: if it is owned, that
  // would free the very bitmap being wrapped.
  if (VclBitmap.get() != Bitmap) {
    ReleaseVclBitmap();
    // Has to be saved before WatchVclBitmap replaces it; ReleaseVclBitmap gives it back.
    VclSavedOnChange = Bitmap->OnChange;
    VclBitmap = TIEVclBitmapPtr(Bitmap, TIEVclBitmapDeleter{false});
  } else if (VclBitmap.get_deleter().Owned) {
    // Our own bitmap handed in as the caller's: from now on the caller frees it.
    VclBitmap.get_deleter().Owned = false;
  }
  Width = Bitmap->Width();
  Height = Bitmap->Height();
  switch (Bitmap->PixelFormat()) {
    case pf1bit: PixelFormat = ie1g; break;
    case pf24bit: PixelFormat = ie24RGB; break;
    case pf32bit: PixelFormat = ie32RGB; break;
    default: break;
  }
  // For bitmap formats the switch does not list, PixelFormat still has its earlier value, which
  // may be no valid index into the tables. SyncFromTBitmap at the end settles the real format.
  BitCount = IEIsValidPixelFormat(PixelFormat) ? IEPixelFormatBits[PixelFormat] : 0;
  ChannelCount = IEIsValidPixelFormat(PixelFormat) ? IEPixelFormatChannels[PixelFormat] : 0;
  RowLen = Bitmap->BytesPerScanline();
  Location = ieTBitmap;
  WrapsTBitmap = true;
  BuildTBitmapScanlines();
  WatchVclBitmap();
  // A pf8bit bitmap is ie8g or ie8p by its colour table; the next change is read by the watch.
  SyncFromTBitmap();
}

void TIEBitmap::CopyFromTBitmap(TBitmap* Bitmap) {
  if (!Bitmap) return;
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  if (Location == ieTBitmap) {
    TOwnChange own(FVclSyncing);
    try {
      if (!VclBitmap) AdoptNewVclBitmap();
      TPixelFormat pf = Bitmap->PixelFormat();
      // Other layouts, pf8bit included, are turned into 24-bit in the source itself, so that both
      // bitmaps share one row layout and can be copied row by row with memcpy.
      if (pf != pf1bit && pf != pf24bit && pf != pf32bit) {
        Bitmap->SetPixelFormat(pf24bit);
        pf = pf24bit;
      }
      // When the source is the bitmap already held, the pixels are in place and only the fields
      // need refreshing.
      if (VclBitmap.get() != Bitmap) {
        VclBitmap->SetPixelFormat(pf);
        VclBitmap->SetSize(w, h);
        if (pf == pf1bit) VclBitmap->SetColorTable(Bitmap->ColorTable());
        size_t bytes = static_cast<size_t>(Bitmap->BytesPerScanline());
        for (Integer r = 0; r < h; ++r) std::memcpy(VclBitmap->ScanLine(r), Bitmap->ScanLine(r), bytes);
      }
      Width = VclBitmap->Width();
      Height = VclBitmap->Height();
      SetFormatFields(pf == pf1bit ? ie1g : (pf == pf24bit ? ie24RGB : ie32RGB));
      RowLen = VclBitmap->BytesPerScanline();
      BuildTBitmapScanlines();
    } catch (const Exception&) {
      // A bitmap too large to copy leaves this one as it was.
    }
    return;
  }

  const TPixelFormat pf = Bitmap->PixelFormat();
  const std::vector<TColor> table = Bitmap->ColorTable();
  auto toRGB = [](TColor c) { return IECreateRGB(GetRValue(c), GetGValue(c), GetBValue(c)); };
  TIEPixelFormat format;
  switch (pf) {
    case pf1bit: {
      // A two-colour bitmap that is not black and white becomes ie8p, because ie1g has no place
      // for its colours: with red and white, pixels become indexes 0 and 1 into a palette holding
      // them.
      bool mono = table.size() < 2 || (table[0] == clBlack && table[1] == clWhite);
      format = mono ? ie1g : ie8p;
      break;
    }
    case pf4bit:
    case pf8bit: format = ie8p; break;
    case pf15bit:
    case pf16bit:
    case pf24bit: format = ie24RGB; break;
    case pf32bit: format = ie32RGB; break;
    default: return;
  }
  if (!Allocate(w, h, format)) return;
  if (format == ie8p)
    for (size_t i = 0; i < table.size() && i < 256; ++i) Palette[i] = toRGB(table[i]);
  // The two stores may pad their rows differently, so the shorter length keeps the copy inside
  // both.
  const size_t bytes = static_cast<size_t>(IEMin(RowLen, Bitmap->BytesPerScanline()));
  TIEDataAccess saved = Access;
  Access = iedWrite;
  for (Integer r = 0; r < h; ++r) {
    const Byte* s = static_cast<const Byte*>(Bitmap->ScanLine(r));
    Byte* d = static_cast<Byte*>(GetScanline(r));
    if (!d) continue;
    switch (pf) {
      case pf1bit:
        // The leftmost pixel is the highest bit of its byte. Pixel 10 is in byte 10 >> 3 = 1,
        // shifted right by 7 - 2 = 5.
        if (format == ie1g) std::memcpy(d, s, bytes);
        else
          for (Integer x = 0; x < w; ++x) d[x] = static_cast<Byte>((s[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      case pf4bit:  // the platform keeps one index byte per pixel
      case pf8bit:
      case pf24bit:
      case pf32bit: std::memcpy(d, s, bytes); break;
      case pf15bit:
      case pf16bit:
        for (Integer x = 0; x < w; ++x) {
          Word v;
          std::memcpy(&v, s + 2 * x, 2);
          TRGB& p = reinterpret_cast<TRGB*>(d)[x];
          // 15-bit pixels hold 5 bits per channel with the top bit unused, 16-bit ones 5-6-5. The
          // value 0x07E0 read as 16-bit gives red 0, green 63 and blue 0. Blue has the same place
          // in both.
          if (pf == pf15bit) {
            p.r = IEWidenToByte((v >> 10) & 31, 5);
            p.g = IEWidenToByte((v >> 5) & 31, 5);
          } else {
            p.r = IEWidenToByte(v >> 11, 5);
            p.g = IEWidenToByte((v >> 5) & 63, 6);
          }
          p.b = IEWidenToByte(v & 31, 5);
        }
        break;
      default: break;
    }
  }
  Access = saved;
  UnmapAllRows();
  // The copied pixels were not examined, so the image cannot be claimed to be all 255;
  // SyncOpaqueFlag works that out by scanning.
  Full = false;
}

// Makes the framework bitmap hold a copy of Source's image (pixels, format, palette); a format
// the framework bitmap cannot hold is converted to the nearest one it holds first.
bool TIEBitmap::CopyFromTIEBitmapIntoVcl(TIEBitmap* Source) {
  // Declared at function level because Source may be pointed at it and is used down to the last
  // lines.
  TIEBitmap converted;
  if (!IETBitmapStoreHolds(Source->GetPixelFormat())) {
    // The intermediate copy starts in a format the framework bitmap cannot hold, so it has to live
    // in memory.
    converted.Location = ieMemory;
    converted.DitherMethod = DitherMethod;
    if (!converted.Allocate(Source->GetWidth(), Source->GetHeight(), Source->GetPixelFormat())) return false;
    converted.CopyRowsFrom(Source);
    converted.ConvertPixelFormat(HeldFormatFor(Source->GetPixelFormat()));
    if (converted.IsEmpty()) return false;
    Source = &converted;
  }
  TOwnChange own(FVclSyncing);
  try {
    if (!VclBitmap) AdoptNewVclBitmap();
    VclBitmap->SetSize(1, 1);
    VclBitmap->SetPixelFormat(VclFormatOf(Source->PixelFormat));
    VclBitmap->SetSize(Source->Width, Source->Height);
    if (Source->PixelFormat == ie8g) SetGrayColorTable(VclBitmap.get());
  } catch (const Exception&) {
    return false;
  }
  // The fields and row table must describe the new bitmap before CopyRowsFrom, which writes into
  // this image's rows.
  Width = Source->Width;
  Height = Source->Height;
  SetFormatFields(Source->PixelFormat);
  RowLen = VclBitmap->BytesPerScanline();
  BuildTBitmapScanlines();
  CopyRowsFrom(Source);
  // Only the intermediate's palette is copied here. For a Source used directly the palette is left
  // to the caller, as ConvertVclPixelFormat does after its call.
  if (Source == &converted) converted.CopyPaletteTo(this);
  return true;
}

void TIEBitmap::ConvertVclPixelFormat(TIEPixelFormat Value) {
  TOwnChange own(FVclSyncing);
  // Without pixels there is nothing to convert, so only the format is recorded.
  if (!VclBitmap || VclBitmap->Width() == 0 || VclBitmap->Height() == 0) {
    if (VclBitmap && Value == ie1g) VclBitmap->SetPixelFormat(pf1bit);
    if (VclBitmap && Value == ie24RGB) VclBitmap->SetPixelFormat(pf24bit);
    SetFormatFields(Value);
    BuildTBitmapScanlines();
    return;
  }
  // Brings the fields in line with the bitmap first, so that the comparison and the copy below
  // start from its real format.
  SyncFromTBitmap();
  if (Value == PixelFormat) return;
  // The pixels are converted in memory and written back, so the fields never describe rows of
  // another format (a wrapped bitmap stays the caller's and receives the result).
  TIEBitmap work;
  work.Location = ieMemory;
  work.DitherMethod = DitherMethod;
  work.PaletteColors = PaletteColors;
  if (!work.Allocate(Width, Height, PixelFormat)) return;
  work.CopyRowsFrom(this);
  // Must come before the conversion: ie8p rows are only indexes and need their colours to become
  // any other format.
  CopyPaletteTo(&work);
  work.ConvertPixelFormat(Value);
  if (work.IsEmpty()) return;
  if (IETBitmapStoreHolds(Value)) {
    CopyFromTIEBitmapIntoVcl(&work);
    work.CopyPaletteTo(this);
    return;
  }
  // The framework bitmap cannot hold the new format: the image leaves it for memory.
  std::unique_ptr<TIEBitmap> alpha = std::move(AlphaChannel);
  // The alpha channel was moved out beforehand so that freeing the image does not take it along;
  // it is put back once the converted image has arrived.
  FreeImage(true);
  work.MoveImageTo(this);
  AlphaChannel = std::move(alpha);
}

void TIEBitmap::SetVclWidthHeight(Integer NewWidth, Integer NewHeight) {
  TOwnChange own(FVclSyncing);
  try {
    if (!VclBitmap) AdoptNewVclBitmap();
    VclBitmap->SetSize(NewWidth, NewHeight);
  } catch (const Exception&) {
    return;
  }
  // Read back from the bitmap, so the fields state the size it really took. On an exception they
  // keep their old values.
  Width = VclBitmap->Width();
  Height = VclBitmap->Height();
  RowLen = VclBitmap->BytesPerScanline();
  BuildTBitmapScanlines();
}

void TIEBitmap::RenderToTBitmap(TBitmap* Bitmap, TIERenderTables* Tables, const TRect* Clip, Integer DestX,
                                Integer DestY, Integer DestWidth, Integer DestHeight, Integer SrcX, Integer SrcY,
                                Integer SrcWidth, Integer SrcHeight, bool UseAlpha, bool RepeatRows,
                                Integer Transparency, TResampleFilter Filter, bool FreeTables, TIEBlendOp Operation) {
  // Any other format draws nothing and reports nothing; callers must pass a 24-bit bitmap.
  if (!Bitmap || Bitmap->PixelFormat() != pf24bit) return;
  TIEBitmap wrapper;
  // The wrapper does not own the bitmap, so rendering writes straight into the caller's rows and
  // no copy back is needed.
  wrapper.EncapsulateTBitmap(Bitmap, false);
  RenderToTIEBitmap(&wrapper, Tables, Clip, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth, SrcHeight,
                    UseAlpha, RepeatRows, Transparency, Filter, FreeTables, Operation);
}

void TIEBitmap::DrawToTBitmap(TBitmap* Bitmap, Integer DestX, Integer DestY, Integer DestWidth, Integer DestHeight,
                              Integer SrcX, Integer SrcY, Integer SrcWidth, Integer SrcHeight, Integer Transparency,
                              TResampleFilter Filter, TIEBlendOp Operation) {
  RenderToTBitmap(Bitmap, nullptr, nullptr, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth, SrcHeight, true,
                  false, Transparency, Filter, true, Operation);
}

// The store's side of the calls the rest of the buffer makes (ie_bitmap_stores.h).
class TIEBitmapTBitmapStore {
 public:
  // The guard matters here: setting the table can raise OnChange, and the synchronisation would
  // read the palette back in the middle of the update. Images without a palette keep the table
  // they have.
  static void UpdatePalette(TIEBitmap& B) {
    if (!B.Palette || !B.VclBitmap || B.VclBitmap->PixelFormat() != pf8bit) return;
    TOwnChange own(B.FVclSyncing);
    std::vector<TColor> table(static_cast<size_t>(IEMin(B.PaletteLength, 256)));
    for (size_t i = 0; i < table.size(); ++i) table[i] = RGB(B.Palette[i].r, B.Palette[i].g, B.Palette[i].b);
    B.VclBitmap->SetColorTable(table);
  }

  // The entries are matched to the struct's fields by position. Release, Watch, UpdatePalette and
  // Abandon share one signature, so swapping them would still compile. Static storage keeps the
  // installed pointer valid for the whole run.
  static constexpr TIETBitmapStoreCalls Calls = {
      [](TIEBitmap& B) { return B.AllocateVclImage(); },
      [](TIEBitmap& B) { B.ReleaseVclBitmap(); },
      [](TIEBitmap& B) { B.WatchVclBitmap(); },
      &UpdatePalette,
      [](TIEBitmap& B, TIEPixelFormat Format) { B.ConvertVclPixelFormat(Format); },
      [](TIEBitmap& B, TIEBitmap* Source) { return B.CopyFromTIEBitmapIntoVcl(Source); },
      [](TIEBitmap& B, Integer Width, Integer Height) { B.SetVclWidthHeight(Width, Height); },
      [](TIEBitmap& B, TObject* Source) {
        // A nil Source fails the cast as well and gives false. True says only that the object was
        // a framework bitmap, not that its image could be copied.
        auto* bitmap = dynamic_cast<TBitmap*>(Source);
        if (bitmap) B.CopyFromTBitmap(bitmap);
        return bitmap != nullptr;
      },
      [](TBitmap* Bitmap) { delete Bitmap; },
      [](TIEBitmap& B, TBitmap* Source, bool FreeOld) { B.EncapsulateTBitmap(Source, FreeOld); },
      [](TIEBitmap& B) { B.AbandonTBitmap(); },
      [](TIEBitmap& B) { return B.GetVclBitmap(); },
      [](TBitmap* Bitmap) { Bitmap->SetModified(true); },
  };
};

namespace {

// Linking this unit is what makes the store available: installed before main runs.
const bool kTBitmapStoreInstalled = (IEInstallTBitmapStore(&TIEBitmapTBitmapStore::Calls), true);

}  // namespace
