#include "imaging/formats/gif/ie_gif.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/core/ie_bits.h"
#include "imaging/core/ie_buffered_read_stream.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/core/ie_stream_classes.h"
#include "imaging/core/ie_streams.h"
#include "imaging/formats/compression/ie_lzw.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/lists.h"

namespace {

Integer Word16(const Byte* P) { return P[0] | P[1] << 8; }

// The codec reports fixed milestones rather than rows.
void IEReportProgress(TIECodecProgress& Progress, Integer Percent) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Percent);
}

// Skips data sub-blocks up to and past the zero length; False when the stream ends first.
bool SkipSubBlocks(TStream* S) {
  Byte len = 0;
  while (S->Read(&len, 1) == 1) {
    if (len == 0) return true;
    const Int64 left = IEStreamRemaining(S);
    if (left >= 0 && left < len) return false;
    S->Seek(len, soCurrent);
  }
  return false;
}

// A colour table of Entries entries, blue-green-red in memory; false when the stream ends.
bool ReadTable(TStream* S, Integer Entries, std::vector<TRGB>& Table) {
  std::vector<Byte> raw(size_t(Entries) * 3);
  if (S->Read(raw.data(), Integer(raw.size())) != Integer(raw.size())) return false;
  Table.resize(size_t(Entries));
  for (Integer i = 0; i < Entries; ++i) Table[size_t(i)] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return true;
}

struct TWorkBufferFree {
  void operator()(Byte* Block) const { std::free(Block); }
};

// The most pixels one data byte can stand for: a 12-bit code for a string of 4095 pixels.
constexpr Int64 kMaxPixelsPerByte = 4095 * 8 / 12 + 1;

}  // namespace

struct TIEGifFrameReader::TState {
  // The reader takes a byte or a sub-block at a time: through a buffer of its own.
  TIEBufferedReadStream Buffered;
  TStream* Stream;
  TIOParamsVals& P;
  TIECodecProgress& Progress;
  std::vector<TRGB> Global;
  Integer GlobalBits = 0;
  Integer Count = 0;
  AnsiString Damage;
  bool Ended = false;
  // The frame met last: its descriptor, local table and the control extension before it.
  Byte Desc[9] = {};
  std::vector<TRGB> Local;
  Integer LocalBits = 0;
  Byte Control[4] = {};
  bool HaveControl = false;
  bool DataPending = false;  // its image data is still ahead in the stream
  // The last thing read was a frame's image data through its zero terminator, or a whole
  // extension block after a frame: a file that ends here lacks only its trailer, and its
  // pictures are whole.
  bool DataEnded = false;
  // The file ended so, without its trailer (seen by any pass over it).
  bool NoTrailer = false;
  // What Decode made of it.
  std::unique_ptr<Byte, TWorkBufferFree> Indexes;
  Integer W = 0, H = 0;
  std::vector<TRGB> Table;
  Byte Transparent = 0;
  bool Decoded = false;

  TState(TStream* S, TIOParamsVals& Params, TIECodecProgress& G)
      : Buffered(S, 1 << 16, true), Stream(&Buffered), P(Params), Progress(G) {}
  const std::vector<TRGB>& Colours() const { return Local.empty() ? Global : Local; }
};

TIEGifFrameReader::TIEGifFrameReader(TStream* Stream, TIOParamsVals& Params, TIECodecProgress& Progress)
    : F(std::make_unique<TState>(Stream, Params, Progress)) {}

TIEGifFrameReader::~TIEGifFrameReader() = default;

Integer TIEGifFrameReader::Count() const { return F->Count; }
const AnsiString& TIEGifFrameReader::Damage() const { return F->Damage; }
bool TIEGifFrameReader::EndsWithoutTrailer() const { return F->NoTrailer; }

bool TIEGifFrameReader::Start() {
  TIOParamsVals& P = F->P;
  Byte head[13];
  if (F->Stream->Read(head, 13) != 13 || head[0] != 'G' || head[1] != 'I' || head[2] != 'F') {
    IEFail(F->Progress, "not a GIF file: the signature \"GIF\" is missing");
    return false;
  }
  P.GifVersion = AnsiString(reinterpret_cast<const char*>(head), 6);
  P.GifWinWidth = Word16(head + 6);
  P.GifWinHeight = Word16(head + 8);
  P.GifRatio = head[12];
  P.SetDpiX(IEGlobalDefaultDpiX);
  P.SetDpiY(IEGlobalDefaultDpiY);
  P.SamplesPerPixel = 1;
  // Each read lists the comments of the whole file once, however often the file is read.
  if (P.GifComments) P.GifComments->Clear();
  if (head[10] & 0x80) {
    F->GlobalBits = (head[10] & 7) + 1;
    if (!ReadTable(F->Stream, 1 << F->GlobalBits, F->Global)) {
      IEFail(F->Progress, "the GIF file ends inside its colour table");
      return false;
    }
    if (head[11] < F->Global.size()) P.GifBackground = F->Global[head[11]];
  }
  return true;
}

bool TIEGifFrameReader::Next() {
  TState& S = *F;
  if (S.DataPending) Skip();
  S.HaveControl = false;
  while (!S.Ended && !IEAborting(S.Progress)) {
    Byte intro = 0;
    if (S.Stream->Read(&intro, 1) != 1) {
      // A file without its trailer was cut short, inside the blocks before a frame; one that
      // ends right behind a frame's terminated data lacks the trailer alone, which the end of
      // the file stands for.
      if (S.Damage.empty() && !S.DataEnded) S.Damage = "the GIF file ends before its trailer: it is cut short";
      if (S.DataEnded) S.NoTrailer = true;
      break;
    }
    S.DataEnded = false;
    if (intro == 0x3B) break;
    if (intro == 0x21) {
      Byte label = 0;
      bool whole = S.Stream->Read(&label, 1) == 1;
      if (whole && label == 0xF9) {
        // A control extension stands for the frame after it.
        Byte size = 0, block[4];
        const Int64 at = S.Stream->Position();
        if (S.Stream->Read(&size, 1) == 1 && size == 4 && S.Stream->Read(block, 4) == 4) {
          std::memcpy(S.Control, block, 4);
          S.HaveControl = true;
          whole = SkipSubBlocks(S.Stream);
        } else {
          // Not the block of four it should be: passed over as sub-blocks.
          S.Stream->SetPosition(at);
          whole = SkipSubBlocks(S.Stream);
        }
      } else if (whole && label == 0xFE && ListComments) {
        Byte len = 0;
        char text[255];
        whole = false;
        while (S.Stream->Read(&len, 1) == 1) {
          if (len == 0) {
            whole = true;
            break;
          }
          const Integer got = S.Stream->Read(text, len);
          if (got > 0 && S.P.GifComments) S.P.GifComments->Add(AnsiString(text, size_t(got)));
          if (got < len) break;
        }
      } else if (whole) {
        whole = SkipSubBlocks(S.Stream);
      }
      if (!whole) {
        S.Damage = "the GIF file ends inside an extension block before frame " + std::to_string(S.Count);
        break;
      }
      // A comment (or any block but a control extension, which announces a frame still to
      // come) may stand where the trailer belongs: the frames before it are whole.
      S.DataEnded = S.Count > 0 && label != 0xF9;
      continue;
    }
    if (intro != 0x2C) continue;
    if (S.Stream->Read(S.Desc, 9) != 9) {
      S.Damage = "the GIF file ends inside the descriptor of frame " + std::to_string(S.Count);
      break;
    }
    S.Local.clear();
    S.LocalBits = 0;
    if (S.Desc[8] & 0x80) {
      S.LocalBits = (S.Desc[8] & 7) + 1;
      if (!ReadTable(S.Stream, 1 << S.LocalBits, S.Local)) {
        S.Damage = "the GIF file ends inside the colour table of frame " + std::to_string(S.Count);
        break;
      }
    }
    ++S.Count;
    S.DataPending = true;
    return true;
  }
  S.Ended = true;
  return false;
}

void TIEGifFrameReader::Skip() {
  TState& S = *F;
  if (!S.DataPending) return;
  S.DataPending = false;
  Byte codeSize = 0;
  if (S.Stream->Read(&codeSize, 1) != 1 || !SkipSubBlocks(S.Stream)) {
    // Passed over undecoded: whether its pixels are all there is not known, only what is missing.
    S.Damage = "the GIF file ends inside the image data of frame " + std::to_string(S.Count - 1) +
               ", before its block terminator and the trailer";
    S.Ended = true;
  } else {
    S.DataEnded = true;
  }
}

void TIEGifFrameReader::Describe() {
  TState& S = *F;
  TIOParamsVals& P = S.P;
  const std::vector<TRGB>& colours = S.Colours();
  const Byte transparent = S.HaveControl ? S.Control[3] : 0;
  P.GifTranspColor = transparent < colours.size() ? colours[transparent] : TRGB{0, 0, 0};
  P.GifXPos = Word16(S.Desc);
  P.GifYPos = Word16(S.Desc + 2);
  P.Width = P.OriginalWidth = Word16(S.Desc + 4);
  P.Height = P.OriginalHeight = Word16(S.Desc + 6);
  P.GifDelayTime = S.HaveControl ? Word16(S.Control + 1) : 0;
  P.GifFlagTranspColor = S.HaveControl && (S.Control[0] & 1);
  P.GifInterlaced = (S.Desc[8] & 0x40) != 0;
  P.GifAction = S.HaveControl ? Byte((S.Control[0] >> 2) & 7) : 0;
  const Integer tableBits = S.Local.empty() ? S.GlobalBits : S.LocalBits;
  P.BitsPerSample = std::max<Integer>(tableBits, 1);
  std::free(P.ColorMap);
  P.ColorMap = nullptr;
  P.ColorMapCount = 0;
  if (!colours.empty()) {
    P.ColorMap = static_cast<TRGB*>(std::malloc(colours.size() * sizeof(TRGB)));
    if (P.ColorMap) {
      std::memcpy(P.ColorMap, colours.data(), colours.size() * sizeof(TRGB));
      P.ColorMapCount = Integer(colours.size());
    }
  }
}

bool TIEGifFrameReader::Decode() {
  TState& S = *F;
  if (!S.DataPending) return false;
  S.DataPending = false;
  S.Decoded = false;
  const Integer frame = S.Count - 1;
  const Integer w = Word16(S.Desc + 4), h = Word16(S.Desc + 6);
  const bool interlaced = (S.Desc[8] & 0x40) != 0;
  if (!IECheckImageSize(S.Progress, w, h, 24)) return false;
  const TIEGifLZWDecompressProc decode = IEGifLZWDecompressOf(S.P);
  if (!decode) {
    IEFail(S.Progress, "no GIF LZW decoder is installed");
    return false;
  }
  // The decoder gets the frame's data alone (code size, sub-blocks, terminator): what it reads
  // ahead and gives back then stays inside them, and the file is walked once, forward. The
  // sub-blocks are read one after the other into one buffer, reserved once for what the frame's
  // pixels take at 12 bits each (doubled when that is not enough) and never beyond what the rest
  // of the stream holds; a large one is a block of its own in large pages. A copy and a fresh
  // page for every few kilobytes cost a third of a load.
  std::unique_ptr<Byte, TWorkBufferFree> data;
  size_t size = 0, capacity = 0;
  // Room for Need bytes, the Size gathered so far kept.
  auto room = [&](size_t Need) {
    if (Need <= capacity) return;
    const size_t pixels = size_t(w) * size_t(h);
    size_t grown = std::max<size_t>({Need, capacity * 2, pixels + pixels / 2 + pixels / 255 + 4096});
    const Int64 left = IEStreamRemaining(S.Stream);
    if (left >= 0) grown = std::max<size_t>(Need, std::min<size_t>(grown, size + size_t(left) + 1));
    std::unique_ptr<Byte, TWorkBufferFree> more(static_cast<Byte*>(IEZeroedWorkBuffer(grown)));
    if (!more) throw std::bad_alloc();
    if (size) std::memcpy(more.get(), data.get(), size);
    data = std::move(more);
    capacity = grown;
  };
  Byte len = 0;
  if (S.Stream->Read(&len, 1) == 1) {
    room(1);
    data.get()[size++] = len;
    while (S.Stream->Read(&len, 1) == 1) {
      room(size + 1 + len);
      data.get()[size++] = len;
      if (len == 0) {
        S.DataEnded = true;
        break;
      }
      const Integer got = S.Stream->Read(data.get() + size, len);
      size += size_t(std::max(got, 0));
      if (got < len) break;
    }
  }
  // Only the frame's own sub-blocks can fill its pixels, not the frames and blocks after it.
  if (!IECheckInputHolds(S.Progress, "the image data of GIF frame " + std::to_string(frame), w, h,
                         Int64(w) * h / kMaxPixelsPerByte, Int64(size)))
    return false;
  // Pixels the data never reaches show the first colour, as other readers show them. The
  // block comes zeroed from the system rather than being cleared page by page.
  S.Indexes.reset(static_cast<Byte*>(IEZeroedWorkBuffer(size_t(w) * size_t(h))));
  if (!S.Indexes) throw std::bad_alloc();
  TIEMemStream frameData(data.get(), Int64(size));
  const TIEGifLZWResult r = decode(&frameData, h, w, interlaced, S.Indexes.get());
  S.W = w;
  S.H = h;
  S.Table = S.Colours();
  S.Transparent = S.HaveControl ? S.Control[3] : 0;
  S.Decoded = true;
  if (r == glzFailed) {
    // Codes that make no sense: what follows them cannot be trusted to be the next frame.
    S.Damage = "the image data of GIF frame " + std::to_string(frame) + " is damaged";
    S.Ended = true;
  } else if (r == glzShort) {
    S.Damage = "the image data of GIF frame " + std::to_string(frame) + " ends before its last pixel";
  } else if (!S.DataEnded) {
    // Every pixel is there, but the file ends inside the frame's data.
    S.Damage = "the GIF file ends behind the last pixel of frame " + std::to_string(frame) +
               ", without the frame's block terminator and the trailer";
  }
  return true;
}

void TIEGifFrameReader::Deliver(TIEBitmap* Bitmap, TIEMask*& AlphaChannel, bool IgnoreAlpha) {
  TState& S = *F;
  if (!S.Decoded) return;
  const Integer w = S.W, h = S.H;
  const std::vector<TRGB>& table = S.Table;
  // Indexes beyond a short table show black, a colour the table may lack: the picture is
  // described with the bits its indexes take, so that a save keeps that colour too.
  const Byte highest = w > 0 && h > 0 ? *std::max_element(S.Indexes.get(), S.Indexes.get() + size_t(w) * size_t(h)) : 0;
  const bool beyond = highest >= table.size();
  if (beyond) S.P.BitsPerSample = std::max<Integer>(S.P.BitsPerSample, IEBitsForColors(Integer(highest) + 1));
  const bool blackWhite = !beyond && table.size() == 2 && table[0].r == 0 && table[0].g == 0 && table[0].b == 0 &&
                          table[1].r == 255 && table[1].g == 255 && table[1].b == 255;
  const TIEPixelFormat format = blackWhite ? ie1g : S.P.NativePixelFormat ? ie8p : ie24RGB;
  if (IEAllocateImage(S.Progress, Bitmap, w, h, format) == ieNull) return;
  // A table shorter than the indexes used: what lies beyond it is black.
  std::vector<TRGB> lut(256, TRGB{0, 0, 0});
  std::copy(table.begin(), table.begin() + std::min<size_t>(table.size(), 256), lut.begin());
  if (format == ie8p)
    for (Integer i = 0; i < 256; ++i) Bitmap->SetPaletteEntry(i, lut[size_t(i)]);
  TIEMask* mask = nullptr;
  if (!IgnoreAlpha && S.P.GifFlagTranspColor) {
    if (!AlphaChannel) AlphaChannel = new TIEMask();
    mask = AlphaChannel;
    mask->AllocateBits(w, h, 8);
    mask->Fill(255);
  }
  const Byte transparent = S.Transparent;
  bool anyTransparent = false;
  for (Integer y = 0; y < h; ++y) {
    const Byte* src = S.Indexes.get() + size_t(y) * size_t(w);
    Byte* row = static_cast<Byte*>(Bitmap->GetScanline(y));
    if (format == ie1g) {
      std::memset(row, 0, (size_t(w) + 7) / 8);
      for (Integer x = 0; x < w; ++x)
        if (src[x] & 1) row[x >> 3] |= Byte(0x80 >> (x & 7));
    } else if (format == ie8p) {
      std::memcpy(row, src, size_t(w));
    } else {
      TRGB* px = reinterpret_cast<TRGB*>(row);
      for (Integer x = 0; x < w; ++x) px[x] = lut[src[x]];
    }
    if (mask) {
      Byte* m = mask->GetScanline(y);
      for (Integer x = 0; x < w; ++x)
        if (src[x] == transparent) {
          m[x] = 0;
          anyTransparent = true;
        }
    }
  }
  if (mask) {
    if (!anyTransparent) {
      delete AlphaChannel;
      AlphaChannel = nullptr;
    } else {
      mask->SyncFull();
    }
  }
}

Integer TIEGifFrameReader::CountAll(AnsiString& Damage, std::vector<TSize>* Sizes) {
  TState& S = *F;
  const Int64 at = S.Stream->Position();
  const Integer count = S.Count;
  const bool pending = S.DataPending, ended = S.Ended, control = S.HaveControl;
  const AnsiString damage = S.Damage;
  while (Next()) {
    if (Sizes) Sizes->push_back(TSize{Word16(S.Desc + 4), Word16(S.Desc + 6)});
    Skip();
  }
  const Integer total = S.Count;
  Damage = S.Damage;
  S.Stream->SetPosition(at);
  S.Count = count;
  S.DataPending = pending;
  S.Ended = ended;
  S.HaveControl = control;
  S.Damage = damage;
  return total;
}

namespace {

void ReadBody(TStream* Stream, TIEBitmap* Bitmap, Integer& FrameCount, TIOParamsVals& P, TIECodecProgress& Progress,
              bool Preview, TIEMask*& AlphaChannel, bool IgnoreAlpha) {
  FrameCount = 0;
  IEReportProgress(Progress, 0);
  TIEGifFrameReader frames(Stream, P, Progress);
  if (!frames.Start()) return;
  const Integer wanted = P.GifImageIndex;
  bool decoded = false;
  while (!IEAborting(Progress) && frames.Next()) {
    if (frames.Count() - 1 != wanted) continue;
    IEReportProgress(Progress, 30);
    if (IEAborting(Progress)) break;
    frames.Describe();
    if (Preview) continue;
    decoded = frames.Decode();
    if (!decoded) break;
    IEReportProgress(Progress, 70);
  }
  FrameCount = frames.Count();
  AnsiString damage = frames.Damage();
  if (!Preview && !decoded && damage.empty() && !IEAborting(Progress)) {
    damage = FrameCount == 0 ? AnsiString("the GIF file holds no image")
                             : "the GIF file holds " + std::to_string(FrameCount) + " frames, frame " +
                                   std::to_string(wanted) + " is not among them";
  }
  if (!Preview && decoded && !IEAborting(Progress)) frames.Deliver(Bitmap, AlphaChannel, IgnoreAlpha);
  if (IgnoreAlpha && AlphaChannel) {
    delete AlphaChannel;
    AlphaChannel = nullptr;
  }
  P.GifImageCount = FrameCount;
  P.SetImageCount(FrameCount);
  if (!damage.empty() && !IEAborting(Progress)) return IEFail(Progress, damage);
  if (!IEAborting(Progress)) IEReportProgress(Progress, 100);
}

// --- writing -------------------------------------------------------------------------------

Integer Nearest(const std::vector<TRGB>& Palette, Integer Count, TRGB C) {
  return IENearestColorIndex(Palette.data(), std::min(Count, Integer(Palette.size())), C);
}

// The distinct colours of the pixels an ie8p picture shows (alpha at MinAlpha or above; every
// pixel when MinAlpha is 0), in palette order, when there are at most Limit: Colours receives
// them and Indexes each shown pixel's position among them (0 for the others). Works on the
// indexes alone, without a copy of the picture in full colour.
bool PaletteColoursShown(TIEBitmap* Bitmap, Integer MinAlpha, size_t Limit, std::vector<TRGB>& Colours, Byte* Indexes) {
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  TIEBitmap* alpha = MinAlpha > 0 && Bitmap->HasAlphaChannel() ? Bitmap->GetAlphaChannel() : nullptr;
  std::array<bool, 256> used{};
  for (Integer y = 0; y < h; ++y) {
    const Byte* row = static_cast<const Byte*>(Bitmap->GetScanline(y));
    const Byte* a = alpha ? static_cast<const Byte*>(alpha->GetScanline(y)) : nullptr;
    for (Integer x = 0; x < w; ++x)
      if (!a || a[x] >= MinAlpha) used[row[x]] = true;
  }
  // Entries of one colour share a place.
  std::array<Byte, 256> place{};
  Colours.clear();
  for (Integer i = 0; i < 256; ++i) {
    if (!used[size_t(i)]) continue;
    const TRGB c = Bitmap->GetPaletteEntry(i);
    const auto known = std::find(Colours.begin(), Colours.end(), c);
    if (known == Colours.end() && Colours.size() == Limit) return false;
    place[size_t(i)] = Byte(known - Colours.begin());
    if (known == Colours.end()) Colours.push_back(c);
  }
  for (Integer y = 0; y < h; ++y) {
    const Byte* row = static_cast<const Byte*>(Bitmap->GetScanline(y));
    const Byte* a = alpha ? static_cast<const Byte*>(alpha->GetScanline(y)) : nullptr;
    Byte* d = Indexes + size_t(y) * size_t(w);
    for (Integer x = 0; x < w; ++x) d[x] = !a || a[x] >= MinAlpha ? place[row[x]] : 0;
  }
  return true;
}

// A colour the table cannot keep beside the transparent entry: the pixels of one colour are
// written in the main block in the colour nearest to it, and again in a small block of their
// own after it, which readers that compose the blocks draw over them.
struct TGifMendBlock {
  TRGB Colour{0, 0, 0};
  TRect Area{0, 0, 0, 0};
  std::vector<Byte> Pixels;  // 0 where the colour is shown, 1 (transparent) elsewhere
};

// Indexes holds positions among Colours (one more than the table keeps) for the pixels whose
// alpha is at MinAlpha or above. The colour whose pixels move least (their count times the
// squared distance to the nearest other colour) leaves the table: its pixels take that nearest
// colour and go to Mend; the positions after it close up.
void MergeOneColour(TIEBitmap* Bitmap, Integer MinAlpha, std::vector<TRGB>& Colours, Byte* Indexes, TGifMendBlock& Mend) {
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  const size_t k = Colours.size();
  std::vector<size_t> counts(k, 0);
  for (Integer y = 0; y < h; ++y) {
    const Byte* a = static_cast<const Byte*>(alpha->GetScanline(y));
    const Byte* d = Indexes + size_t(y) * size_t(w);
    for (Integer x = 0; x < w; ++x)
      if (a[x] >= MinAlpha) ++counts[d[x]];
  }
  auto distance = [](TRGB A, TRGB B) {
    const Integer r = A.r - B.r, g = A.g - B.g, b = A.b - B.b;
    return uint64_t(r * r + g * g + b * b);
  };
  size_t gone = 0, into = k > 1 ? 1 : 0;
  uint64_t best = UINT64_MAX;
  for (size_t i = 0; i < k; ++i) {
    size_t nearest = i;
    uint64_t closest = UINT64_MAX;
    for (size_t j = 0; j < k; ++j)
      if (j != i && distance(Colours[i], Colours[j]) < closest) {
        closest = distance(Colours[i], Colours[j]);
        nearest = j;
      }
    const uint64_t cost = closest == UINT64_MAX ? 0 : closest * uint64_t(counts[i]);
    if (cost < best) {
      best = cost;
      gone = i;
      into = nearest;
    }
  }
  std::array<Byte, 256> place{};
  for (size_t i = 0; i < k; ++i) place[i] = Byte(i < gone ? i : i - 1);
  place[gone] = place[into];
  Mend.Colour = Colours[gone];
  Colours.erase(Colours.begin() + long(gone));
  Integer x1 = w, y1 = h, x2 = -1, y2 = -1;
  for (Integer y = 0; y < h; ++y) {
    const Byte* a = static_cast<const Byte*>(alpha->GetScanline(y));
    const Byte* d = Indexes + size_t(y) * size_t(w);
    for (Integer x = 0; x < w; ++x)
      if (a[x] >= MinAlpha && d[x] == gone) {
        x1 = std::min(x1, x);
        x2 = std::max(x2, x);
        y1 = std::min(y1, y);
        y2 = y;
      }
  }
  if (x2 >= 0) {
    Mend.Area = TRect{x1, y1, x2 + 1, y2 + 1};
    Mend.Pixels.assign(size_t(x2 + 1 - x1) * size_t(y2 + 1 - y1), 1);
  }
  for (Integer y = 0; y < h; ++y) {
    const Byte* a = static_cast<const Byte*>(alpha->GetScanline(y));
    Byte* d = Indexes + size_t(y) * size_t(w);
    for (Integer x = 0; x < w; ++x) {
      if (a[x] >= MinAlpha && d[x] == gone)
        Mend.Pixels[size_t(y - y1) * size_t(x2 + 1 - x1) + size_t(x - x1)] = 0;
      d[x] = place[d[x]];
    }
  }
}

void WriteBody(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIECodecProgress& Progress) {
  IEReportProgress(Progress, 0);
  if (IEAborting(Progress)) return;
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  if (w <= 0 || h <= 0) return IEFail(Progress, "an empty image cannot be saved as a GIF");
  if (w > 65535 || h > 65535)
    return IEFail(Progress, "a GIF holds at most 65535 x 65535 pixels, the image has " + std::to_string(w) + " x " +
                                std::to_string(h));
  const TIEGifLZWCompressProc encode = IEGifLZWCompressOf(P);
  // A GIF table has at most 256 entries: deeper samples are written at 8 bits.
  const bool mono = P.BitsPerSample <= 1;
  Integer depth = mono ? 1 : std::min<Integer>(P.BitsPerSample, 8);
  bool alpha = Bitmap->HasAlphaChannel();
  // A GIF pixel is shown or not: one whose alpha is below half is see-through, any other is
  // shown in its colour.
  constexpr Integer kHalf = 128;
  // A picture without see-through pixels needs no transparent entry, and keeps the whole table
  // for its colours. Black and white fill a table of two: a black and white picture with
  // see-through pixels takes a table of four (black, white, an unused entry, and the
  // transparent one last), so its holes are kept.
  if (alpha) {
    alpha = Bitmap->HasAlphaBelow(kHalf);
    if (alpha && mono) depth = 2;
  }
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = Bitmap;
  const TIEPixelFormat f = Bitmap->GetPixelFormat();
  const TIEPixelFormat wanted = mono ? ie1g : (f == ie8p ? ie8p : ie24RGB);
  // One bit a pixel: a picture of one or two colours keeps them in the table, others are made
  // black and white.
  TRGB twoColours[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  if (f != wanted) {
    copy = std::make_unique<TIEBitmap>();
    if (!(wanted == ie1g && IEOneBitPalette(Bitmap, twoColours, *copy))) {
      copy->Assign(Bitmap);
      copy->SetPixelFormat(wanted);
    }
    src = copy.get();
  }
  Integer n = 1 << depth;
  if (alpha) {
    --n;
    P.GifFlagTranspColor = true;
  }
  std::vector<TRGB> palette(size_t(1) << depth, TRGB{0, 0, 0});
  std::unique_ptr<Byte, TWorkBufferFree> indexBlock(static_cast<Byte*>(IEZeroedWorkBuffer(size_t(w) * size_t(h))));
  if (!indexBlock) throw std::bad_alloc();
  Byte* const indexes = indexBlock.get();
  std::unique_ptr<TIEQuantizer> quantizer;
  TIEExactPaletteHolder exact;
  TGifMendBlock mend;
  // The position of a colour in the palette, -1 when neither table knows it.
  auto lookUp = [&](TRGB C) -> Integer {
    if (exact) return IEExactPaletteIndex(exact.get(), n, C);
    return quantizer ? quantizer->RGBIndex(C) : -1;
  };
  if (wanted == ie1g) {
    palette[0] = twoColours[0];
    palette[1] = twoColours[1];
    for (Integer y = 0; y < h; ++y) {
      const Byte* row = static_cast<const Byte*>(src->GetScanline(y));
      Byte* d = indexes + size_t(y) * size_t(w);
      for (Integer x = 0; x < w; ++x) d[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    bool own = false;
    if (wanted == ie8p && src->GetPaletteLength() <= n) {
      own = true;
      for (Integer i = 0; i < src->GetPaletteLength(); ++i) palette[size_t(i)] = src->GetPaletteEntry(i);
      for (Integer y = 0; y < h; ++y)
        std::memcpy(indexes + size_t(y) * size_t(w), src->GetScanline(y), size_t(w));
    }
    // The colours of the shown pixels, when there are at most one more than the table keeps
    // beside the transparent entry (the colours of see-through pixels take no entry: the
    // transparent one is theirs).
    std::vector<TRGB> shown;
    bool fits = false;
    if (!own && wanted == ie8p) {
      // Taken from the indexes: a palette picture is never copied in full colour for this.
      fits = PaletteColoursShown(src, alpha ? kHalf : 0, size_t(n) + (alpha ? 1 : 0), shown, indexes);
      if (!fits) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(Bitmap);
        copy->SetPixelFormat(ie24RGB);
        src = copy.get();
      }
    }
    if (!own && !fits) {
      // A picture of at most n colours, grey or not, has them as its palette in the order they
      // first appear: the table and the indexes come in one pass.
      shown.resize(size_t(n) + 1);
      exact.reset(IEExactPaletteCreate(src, n + (alpha ? 1 : 0), shown.data(), indexes, alpha ? kHalf : 0));
      fits = exact != nullptr;
      shown.resize(fits ? exact->Colors.size() : 0);
    }
    if (fits && Integer(shown.size()) > n) {
      // One colour too many for a table with a transparent entry: rather than quantize them
      // all, the colour that moves least is drawn in its neighbour's colour and mended after.
      exact.reset();
      MergeOneColour(Bitmap, kHalf, shown, indexes, mend);
    }
    if (fits) std::copy(shown.begin(), shown.end(), palette.begin());
    if (!own && !fits) {
      quantizer = std::make_unique<TIEQuantizer>(src, palette.data(), n);
      // Neighbours often share a colour: the last lookup answers them.
      TRGB last = TRGB{0, 0, 0};
      Byte lastIndex = 0;
      bool haveLast = false;
      for (Integer y = 0; y < h; ++y) {
        const TRGB* px = static_cast<const TRGB*>(src->GetScanline(y));
        Byte* d = indexes + size_t(y) * size_t(w);
        for (Integer x = 0; x < w; ++x) {
          if (!haveLast || !(px[x] == last)) {
            const Integer i = quantizer->RGBIndex(px[x]);
            last = px[x];
            lastIndex = Byte(i < 0 || i >= n ? Nearest(palette, n, px[x]) : i);
            haveLast = true;
          }
          d[x] = lastIndex;
        }
      }
    }
  }
  if (alpha)
    for (Integer y = 0; y < h; ++y) {
      Byte* d = indexes + size_t(y) * size_t(w);
      for (Integer x = 0; x < w; ++x)
        if (Bitmap->GetAlphaValue(x, y) < kHalf) d[x] = Byte(n);
    }
  Integer transparent;
  bool transparentFlag = P.GifFlagTranspColor;
  if (alpha) {
    transparent = n;
    // The transparent entry keeps the colour the loaded file gave it.
    palette[size_t(n)] = P.GifTranspColor;
  } else {
    const Integer t = lookUp(P.GifTranspColor);
    transparent = t >= 0 && t < n ? t : Nearest(palette, n, P.GifTranspColor);
    // No pixel is see-through, so none may be shown so: the transparent colour goes to an
    // entry no pixel uses, or the file names none when every entry is used.
    if (transparentFlag) {
      std::vector<bool> used(palette.size(), false);
      for (size_t i = 0; i < size_t(w) * size_t(h); ++i) used[indexes[i]] = true;
      if (used[size_t(transparent)]) {
        const auto spare = std::find(used.begin(), used.end(), false);
        transparentFlag = spare != used.end();
        if (transparentFlag) {
          transparent = Integer(spare - used.begin());
          palette[size_t(transparent)] = P.GifTranspColor;
        }
      }
    }
  }
  // The frame keeps its place: the logical screen grows to hold it there, as readers cut what
  // runs past the screen. A place that would take the screen past 65535 is given up.
  Integer left = std::max<Integer>(P.GifXPos, 0), top = std::max<Integer>(P.GifYPos, 0);
  if (left > 65535 - w) left = 0;
  if (top > 65535 - h) top = 0;
  IEReportProgress(Progress, 30);
  if (IEAborting(Progress)) return;

  bool aborting = false;
  std::vector<Byte> out;
  auto put8 = [&](Integer v) { out.push_back(Byte(v)); };
  auto put16 = [&](Integer v) {
    out.push_back(Byte(v));
    out.push_back(Byte(v >> 8));
  };
  AnsiString version = P.GifVersion;
  version.resize(6, ' ');
  out.insert(out.end(), version.begin(), version.end());
  put16(left + w);
  put16(top + h);
  put8(0x80 + (depth - 1) * 16 + (depth - 1));
  const Integer background = lookUp(P.GifBackground);
  put8(background >= 0 && background < n ? background : Nearest(palette, n, P.GifBackground));
  put8(0);
  for (const TRGB& c : palette) {
    put8(c.r);
    put8(c.g);
    put8(c.b);
  }
  put8(0x21);
  put8(0xF9);
  put8(4);
  // A block mended after this one leaves it in place, and is shown with it at once.
  const bool mending = !mend.Pixels.empty();
  put8((mending ? 1 : P.GifAction & 7) * 4 + (transparentFlag ? 1 : 0));
  put16(mending ? 0 : P.GifDelayTime);
  put8(transparent);
  put8(0);
  put8(0x2C);
  put16(left);
  put16(top);
  put16(w);
  put16(h);
  put8(P.GifInterlaced ? 0x40 : 0);
  IESafeStreamWrite(Stream, aborting, out.data(), Integer(out.size()));
  if (aborting) return IEFail(Progress, "the GIF header could not be written");
  IEReportProgress(Progress, 70);
  if (IEAborting(Progress)) return;
  if (!encode) return IEFail(Progress, "no GIF LZW encoder is installed");
  encode(Stream, h, w, P.GifInterlaced, indexes, depth);

  out.clear();
  if (mending) {
    // The mended colour's pixels over the main block: a table of that colour and the
    // transparent entry, which every other pixel of the block takes.
    const Integer mw = mend.Area.Right - mend.Area.Left, mh = mend.Area.Bottom - mend.Area.Top;
    put8(0x21);
    put8(0xF9);
    put8(4);
    put8((P.GifAction & 7) * 4 + 1);
    put16(P.GifDelayTime);
    put8(1);
    put8(0);
    put8(0x2C);
    put16(left + mend.Area.Left);
    put16(top + mend.Area.Top);
    put16(mw);
    put16(mh);
    put8(0x80);
    for (const TRGB& c : {mend.Colour, P.GifTranspColor}) {
      put8(c.r);
      put8(c.g);
      put8(c.b);
    }
    IESafeStreamWrite(Stream, aborting, out.data(), Integer(out.size()));
    if (aborting) return IEFail(Progress, "the GIF file could not be written completely (disk full?)");
    encode(Stream, mh, mw, false, mend.Pixels.data(), 1);
    out.clear();
  }
  // A sub-block holds 255 bytes at most and a zero length ends the extension: a long line goes
  // out in pieces, an empty one not at all. Without any text there is no comment extension, as
  // one without sub-blocks is refused by giflib.
  std::vector<Byte> comment;
  if (P.GifComments)
    for (Integer i = 0; i < P.GifComments->Count(); ++i) {
      const AnsiString line = P.GifComments->Strings(i);
      for (size_t k = 0; k < line.size(); k += 255) {
        const size_t len = std::min<size_t>(255, line.size() - k);
        comment.push_back(Byte(len));
        comment.insert(comment.end(), line.begin() + long(k), line.begin() + long(k + len));
      }
    }
  if (!comment.empty()) {
    put8(0x21);
    put8(0xFE);
    out.insert(out.end(), comment.begin(), comment.end());
    put8(0);
  }
  put8(0x3B);
  IESafeStreamWrite(Stream, aborting, out.data(), Integer(out.size()));
  if (aborting) return IEFail(Progress, "the GIF file could not be written completely (disk full?)");
  IEReportProgress(Progress, 100);
}

}  // namespace

void ReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, Integer& FrameCount, TIOParamsVals& IOParams,
                   TIECodecProgress& Progress, bool Preview, TIEMask*& AlphaChannel, bool IgnoreAlpha) {
  try {
    ReadBody(Stream, Bitmap, FrameCount, IOParams, Progress, Preview, AlphaChannel, IgnoreAlpha);
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "not enough memory to read the GIF file");
  } catch (const Exception& e) {
    IEFail(Progress, e.Message.empty() ? AnsiString("the GIF file cannot be read") : e.Message);
  }
}

void WriteGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress) {
  try {
    WriteBody(Stream, Bitmap, IOParams, Progress);
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "not enough memory to write the GIF file");
  } catch (const EWriteError&) {
    // The LZW coder writes straight to the stream, which refuses bytes on a full disk.
    IEFail(Progress, "the GIF file could not be written completely");
  }
}
