#include "imaging/formats/png/ie_png.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "imaging/core/ie_bits.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/formats/png/ie_png_glue.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/lists.h"
#include "platform/rtl/numerics.h"

namespace {

// libpng holds an ancillary chunk (text, profile, EXIF) whole before it looks at it, in a block
// sized by the chunk's length field alone: a few bytes of file could ask for 2 GiB, and libpng's
// own chunk ceiling is not applied to them. No block a real file needs comes near this one (the
// rows of the widest image the size gate passes included); a larger request fails, which libpng
// turns into a skipped chunk or an error with its reason.
constexpr png_alloc_size_t kMaxPngBlock = 64 * 1024 * 1024;

// Each text chunk is held to libpng's own ceiling, but a file may carry hundreds of them, and a
// few kilobytes of Deflate inflate to that ceiling: libpng keeps every text it inflated, and so
// do the text lists afterwards. What libpng allocates while it reads the chunks before the
// image data (texts twice over: inflated, then copied into the info record) is held to this in
// all. No real file's texts and profile come near it.
constexpr png_alloc_size_t kMaxPngChunksBytes = 32 * 1024 * 1024;
// Once the allowance is spent, blocks up to this size are still given: a palette or a
// transparency table that comes after the texts is a fixed, small need, and refusing it would
// fail the whole file.
constexpr png_alloc_size_t kSmallPngBlock = 64 * 1024;

// What is left of the chunks' allowance; counted only while the chunks before the image data
// are read (the rows' buffers are libpng's, sized from the header the size gate passed).
struct TPngChunkAllowance {
  png_alloc_size_t Left = kMaxPngChunksBytes;
  bool Counting = false;
};

png_voidp CappedMalloc(png_structp Png, png_alloc_size_t Size) {
  if (Size > kMaxPngBlock) return nullptr;
  auto* allowance = static_cast<TPngChunkAllowance*>(png_get_mem_ptr(Png));
  if (allowance && allowance->Counting) {
    if (Size <= allowance->Left) {
      allowance->Left -= Size;
    } else {
      // From here on libpng passes over every further text chunk unread (it takes a chunk cache
      // of one as "keep no more") rather than inflating it only to have its copy refused. A
      // refused block makes libpng drop the chunk it was for with a warning; the image is read
      // as usual.
      allowance->Left = 0;
      png_set_chunk_cache_max(Png, 1);
      if (Size > kSmallPngBlock) return nullptr;
    }
  }
  return std::malloc(Size);
}
void PlainFree(png_structp, png_voidp Block) { std::free(Block); }

// The reader's input. Once the rows that carry data have all been delivered, libpng would go on
// inflating whatever image data the file still holds, only to check where the stream ends (a
// one-pixel picture's data inflated to 60 MB took a third of a second): no more bytes are given
// then, and the read ends as complete (Stopped).
struct TPngInput {
  TStream* Stream = nullptr;
  Int64 DataRows = 0;  // the rows that carry data, over every pass; 0: not counting
  Int64 RowsRead = 0;
  bool Stopped = false;
};

// libpng's user transform, called once for each row that carries data, after its data are
// inflated: counts the rows.
void CountRow(png_structp Png, png_row_infop, png_bytep) { ++static_cast<TPngInput*>(png_get_io_ptr(Png))->RowsRead; }

// libpng calls this inside its own frames: nothing may be thrown from here, so a stream that
// raises or ends early becomes a libpng error (a longjmp to the reader's guard).
void ReadData(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* input = static_cast<TPngInput*>(png_get_io_ptr(Png));
  if (input->DataRows > 0 && input->RowsRead >= input->DataRows) {
    input->Stopped = true;
    png_error(Png, "the image data are complete");
  }
  TStream* stream = input->Stream;
  bool shortRead = false;
  try {
    size_t done = 0;
    while (done < Length) {
      const Integer want = static_cast<Integer>(std::min<size_t>(Length - done, 1 << 30));
      const Integer got = stream->Read(Data + done, want);
      if (got <= 0) {
        shortRead = true;
        break;
      }
      done += static_cast<size_t>(got);
    }
  } catch (...) {
    shortRead = true;
  }
  if (shortRead) png_error(Png, "the file ends before its image data does");
}

struct TWriteBinding {
  TStream* Stream;
  TIECodecProgress* Progress;
};

// A destination that takes fewer bytes than given fails the save through the progress record;
// the rest of the rows are then skipped by the row loop.
void WriteData(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* b = static_cast<TWriteBinding*>(png_get_io_ptr(Png));
  if (IEAborting(*b->Progress)) return;
  bool shortWrite = false;
  try {
    size_t done = 0;
    while (done < Length && !shortWrite) {
      const Integer want = static_cast<Integer>(std::min<size_t>(Length - done, 1 << 30));
      const Integer put = b->Stream->Write(Data + done, want);
      if (put < want) shortWrite = true;
      done += static_cast<size_t>(std::max(put, 0));
    }
  } catch (...) {
    shortWrite = true;
  }
  if (shortWrite) IEFail(*b->Progress, "the destination accepted fewer bytes than written (disk full?)");
}

void FlushData(png_structp) {}

struct TPngReadGuard {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TPngReadGuard() {
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
};

struct TPngWriteGuard {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TPngWriteGuard() {
    if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
};

Integer DpiFromPixelsPerMetre(png_uint_32 Ppm) { return SafeRound<Integer>(static_cast<double>(Ppm) / 100.0 * 2.54); }

}  // namespace

bool IsPNG(TStream* Stream) {
  try {
    Byte sig[8] = {};
    const Int64 pos = Stream->Position();
    const Integer got = Stream->Read(sig, 8);
    Stream->SetPosition(pos);
    return got >= 4 && sig[0] == 0x89 && sig[1] == 0x50 && sig[2] == 0x4E && sig[3] == 0x47;
  } catch (...) {
    return false;
  }
}

void ReadPNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress,
                   bool Preview) {
  TIEPngMessages msg;
  TPngChunkAllowance allowance;  // outlives the read structure that points at it
  TPngInput input;
  input.Stream = Stream;
  TPngReadGuard g;
  g.Png = IEPngCreateRead(msg);
  if (!g.Png) {
    IEFail(Progress, "the PNG library cannot start");
    return;
  }
  g.Info = png_create_info_struct(g.Png);
  if (!g.Info) {
    IEFail(Progress, "the PNG library cannot start");
    return;
  }
  // Buffers live out here: the guarded calls below may longjmp, which skips destructors.
  std::vector<Byte> work;
  try {
    png_set_read_fn(g.Png, &input, ReadData);
    // libpng's own ceiling on the header's size, below ours so the gate below decides.
    png_set_user_limits(g.Png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_mem_fn(g.Png, &allowance, CappedMalloc, PlainFree);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    allowance.Counting = true;
    IEPngCall(g.Png, msg, [&] {
      png_read_info(g.Png, g.Info);
      png_get_IHDR(g.Png, g.Info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    });
    allowance.Counting = false;

    if (IOParams.PngTextKeys) IOParams.PngTextKeys->Clear();
    if (IOParams.PngTextValues) IOParams.PngTextValues->Clear();
    png_textp texts = nullptr;
    int textCount = 0;
    png_get_text(g.Png, g.Info, &texts, &textCount);
    for (int i = 0; i < textCount; ++i) {
      if (IOParams.PngTextKeys) IOParams.PngTextKeys->Add(texts[i].key ? texts[i].key : "");
      if (IOParams.PngTextValues)
        IOParams.PngTextValues->Add(texts[i].text ? AnsiString(texts[i].text, texts[i].text_length) : AnsiString());
    }

    png_color_16p background = nullptr;
    if (png_get_bKGD(g.Png, g.Info, &background) && background) {
      const int shift = depth == 16 ? 8 : 0;
      IOParams.PngBackground = IECreateRGB(static_cast<Byte>(background->red >> shift),
                                           static_cast<Byte>(background->green >> shift),
                                           static_cast<Byte>(background->blue >> shift));
    }

    const bool native = IOParams.NativePixelFormat && (depth == 8 || depth == 16) &&
                        (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE);
    int passes = 1;
    IEPngCall(g.Png, msg, [&] {
      if (native) {
        if (depth == 16) png_set_swap(g.Png);
      } else {
        if (colorType == PNG_COLOR_TYPE_PALETTE && depth >= 2) png_set_expand(g.Png);
        if (colorType == PNG_COLOR_TYPE_GRAY && (depth == 2 || depth == 4)) png_set_expand(g.Png);
        if (depth == 16) png_set_strip_16(g.Png);
        if (depth == 2 || depth == 4) png_set_packing(g.Png);
        if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && depth > 1)
          png_set_gray_to_rgb(g.Png);
        if (depth > 1) {
          png_set_bgr(g.Png);
          png_set_tRNS_to_alpha(g.Png);
        }
      }
      passes = png_set_interlace_handling(g.Png);
      png_set_read_user_transform_fn(g.Png, CountRow);
    });

    IOParams.Width = IOParams.OriginalWidth = static_cast<Integer>(width);
    IOParams.Height = IOParams.OriginalHeight = static_cast<Integer>(height);
    IOParams.BitsPerSample = depth;
    static const Integer samples[7] = {1, 0, 3, 1, 2, 0, 4};
    IOParams.SamplesPerPixel = colorType >= 0 && colorType <= 6 ? samples[colorType] : 0;

    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (!png_get_pHYs(g.Png, g.Info, &ppmX, &ppmY, &unit) || unit != PNG_RESOLUTION_METER) ppmX = ppmY = 0;
    IOParams.SetDpiX(DpiFromPixelsPerMetre(ppmX));
    if (IOParams.DpiX == 0) IOParams.SetDpiX(IEGlobalDefaultDpiX);
    IOParams.SetDpiY(DpiFromPixelsPerMetre(ppmY));
    if (IOParams.DpiY == 0) IOParams.SetDpiY(IEGlobalDefaultDpiY);

    std::free(IOParams.ColorMap);
    IOParams.ColorMap = nullptr;
    IOParams.ColorMapCount = 0;
    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(g.Png, g.Info, &palette, &paletteCount) && paletteCount > 0) {
      IOParams.ColorMap = static_cast<TRGB*>(std::malloc(sizeof(TRGB) * static_cast<size_t>(paletteCount)));
      if (!IOParams.ColorMap) throw std::bad_alloc();
      IOParams.ColorMapCount = paletteCount;
      for (int i = 0; i < paletteCount; ++i)
        IOParams.ColorMap[i] = IECreateRGB(palette[i].red, palette[i].green, palette[i].blue);
    }
    IOParams.PngInterlaced = interlace != PNG_INTERLACE_NONE;
    if (Preview) return;

    // 1-bit rows stay packed, so libpng applies no tRNS chunk to them: the alpha of each pixel
    // is taken here from its bit (the transparent grey level, or the alpha of entry 0 or 1).
    Byte bitAlpha[2] = {255, 255};
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    if (depth == 1 && png_get_tRNS(g.Png, g.Info, &transAlpha, &transCount, &transColor)) {
      if (colorType == PNG_COLOR_TYPE_GRAY && transColor && transColor->gray <= 1) bitAlpha[transColor->gray] = 0;
      if (colorType == PNG_COLOR_TYPE_PALETTE && transAlpha)
        for (int i = 0; i < 2 && i < transCount; ++i) bitAlpha[i] = transAlpha[i];
    }
    const bool bitTransparency = bitAlpha[0] != 255 || bitAlpha[1] != 255;

    TIEPixelFormat format = ie24RGB;
    if (depth == 1 && colorType != PNG_COLOR_TYPE_PALETTE) format = ie1g;
    else if (native && colorType == PNG_COLOR_TYPE_PALETTE) format = ie8p;
    else if (native) format = depth == 8 ? ie8g : ie16g;
    // Deflate cannot make the stored rows (a filter byte and the packed samples each) out of
    // fewer bytes than this, whatever the file says about its size.
    static const Int64 storedSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    const Int64 storedBits = Int64(depth) * (colorType >= 0 && colorType <= 6 ? storedSamples[colorType] : 4);
    if (!IECheckImageSize(Progress, width, height, IEPixelFormatBits[format])) return;
    const Int64 storedBytes = Int64(height) * (1 + (Int64(width) * storedBits + 7) / 8);
    if (!IECheckInputHolds(Progress, "the PNG image data", width, height, storedBytes / IEDeflateMaxRatio,
                           IEStreamRemaining(Stream)))
      return;
    // libpng sizes its row buffers from the header here, so only a size that passed the checks
    // above reaches it: a 69-byte file claiming 2^31 columns would otherwise ask for gigabytes.
    IEPngCall(g.Png, msg, [&] { png_read_update_info(g.Png, g.Info); });
    const TIEPixelFormat got = IEAllocateImage(Progress, Bitmap, width, height, format, format == ie16g ? ie8g : ieNull);
    if (got == ieNull) return;
    if (format == ie8p) {
      for (int i = 0; i < paletteCount && i < 256; ++i) Bitmap->SetPaletteEntry(i, IOParams.ColorMap[i]);
    }

    const Integer channels = png_get_channels(g.Png, g.Info);
    const bool interlaced = passes > 1;
    const bool palette1 = depth == 1 && colorType == PNG_COLOR_TYPE_PALETTE;
    // The framework bitmap keeps 16-bit grey as 8-bit: the high byte of each sample.
    const bool narrow16 = format == ie16g && got == ie8g;
    const size_t packedLen = width / 8 + 1;
    // Rows whose layout differs from libpng's go through one work row. An interlaced pass adds
    // pixels to a row that earlier passes began, so the row is packed back into the work row
    // first: the image itself is the only full-size buffer, and nothing is filled before libpng
    // has delivered data.
    const bool viaWork = channels == 4 || palette1 || narrow16;
    // A palette kept as indices gets no alpha from libpng: each entry's alpha in tRNS is put
    // in the alpha channel here.
    Byte entryAlpha[256];
    std::fill(entryAlpha, entryAlpha + 256, Byte(255));
    bool entryTransparency = false;
    png_bytep entryTrans = nullptr;
    int entryCount = 0;
    png_color_16p entryColour = nullptr;
    if (format == ie8p && !palette1 && png_get_tRNS(g.Png, g.Info, &entryTrans, &entryCount, &entryColour) && entryTrans)
      for (int i = 0; i < entryCount && i < 256; ++i) {
        entryAlpha[i] = entryTrans[i];
        entryTransparency = entryTransparency || entryTrans[i] != 255;
      }
    if (viaWork) work.assign(channels == 4 ? size_t(width) * 4 : palette1 ? packedLen : size_t(width) * 2, 0);
    TIEBitmap* volatile alpha = nullptr;  // volatile: read again after a longjmp
    // The alpha of a 1-bit row with tRNS, from its bits in Bits (nil: the image's own row Y,
    // fetched after the alpha channel exists, whose making may move the rows).
    auto bitsToAlpha = [&](const Byte* Bits, png_uint_32 Y) {
      if (!alpha) {
        alpha = Bitmap->GetAlphaChannel();
        alpha->Full = false;
      }
      if (!Bits) Bits = static_cast<const Byte*>(Bitmap->GetScanline(static_cast<Integer>(Y)));
      Byte* a = static_cast<Byte*>(alpha->GetScanline(static_cast<Integer>(Y)));
      for (png_uint_32 x = 0; x < width; ++x) a[x] = bitAlpha[IEGetBit(Bits, static_cast<Integer>(x)) ? 1 : 0];
    };
    // The alpha of an index row's pixels from their entries (the row fetched after the alpha
    // channel exists).
    auto entriesToAlpha = [&](png_uint_32 Y) {
      if (!alpha) {
        alpha = Bitmap->GetAlphaChannel();
        alpha->Full = false;
      }
      const Byte* indices = static_cast<const Byte*>(Bitmap->GetScanline(static_cast<Integer>(Y)));
      Byte* a = static_cast<Byte*>(alpha->GetScanline(static_cast<Integer>(Y)));
      for (png_uint_32 x = 0; x < width; ++x) a[x] = entryAlpha[indices[x]];
    };
    const TRGB entry0 = IOParams.ColorMapCount > 0 ? IOParams.ColorMap[0] : TRGB{0, 0, 0};
    const TRGB entry1 = IOParams.ColorMapCount > 1 ? IOParams.ColorMap[1] : TRGB{255, 255, 255};
    const size_t rowLen = static_cast<size_t>(Bitmap->GetRowLen());

    TIERowStepper step(Progress, Int64(height) * passes, true);
    bool stop = IEAborting(Progress);
    // What becomes of a row once libpng has delivered it: from the work row into the image.
    auto finishRow = [&](png_uint_32 y) {
      if (!viaWork) {
        if (bitTransparency) bitsToAlpha(nullptr, y);
        if (entryTransparency) entriesToAlpha(y);
        return;
      }
      // Made once the first row has arrived: making it fills the whole alpha channel.
      if (channels == 4 && !alpha) {
        alpha = Bitmap->GetAlphaChannel();
        alpha->Full = false;
      }
      Byte* row = static_cast<Byte*>(Bitmap->GetScanline(static_cast<Integer>(y)));
      const Byte* src = work.data();
      if (channels == 4) {
        Byte* a = static_cast<Byte*>(alpha->GetScanline(static_cast<Integer>(y)));
        for (png_uint_32 x = 0; x < width; ++x) {
          row[x * 3] = src[x * 4];
          row[x * 3 + 1] = src[x * 4 + 1];
          row[x * 3 + 2] = src[x * 4 + 2];
          a[x] = src[x * 4 + 3];
        }
      } else if (palette1) {
        TRGB* out = reinterpret_cast<TRGB*>(row);
        for (png_uint_32 x = 0; x < width; ++x) out[x] = IEGetBit(src, static_cast<Integer>(x)) ? entry1 : entry0;
        if (bitTransparency) bitsToAlpha(src, y);
      } else {
        for (png_uint_32 x = 0; x < width; ++x) row[x] = src[x * 2 + 1];
      }
    };
    // libpng skips the rows of a pass that has no columns at this width.
    input.DataRows = height;
    if (interlaced) {
      input.DataRows = 0;
      for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_COLS(width, pass) > 0) input.DataRows += PNG_PASS_ROWS(height, pass);
    }
    volatile png_uint_32 current = 0;  // the row being read (volatile: read after a longjmp)
    try {
      IEPngCall(g.Png, msg, [&] {
        for (int pass = 0; pass < passes && !stop; ++pass) {
          for (png_uint_32 y = 0; y < height && !stop; ++y) {
            current = y;
            Byte* row = static_cast<Byte*>(Bitmap->GetScanline(static_cast<Integer>(y)));
            if (!viaWork) {
              // The first pass visits every row: pixels of later passes start out black.
              if (interlaced && pass == 0) std::memset(row, 0, rowLen);
              png_read_row(g.Png, row, nullptr);
              finishRow(y);
              stop = !step.Next();
              continue;
            }
            Byte* src = work.data();
            const TRGB* px = reinterpret_cast<const TRGB*>(row);
            if (!interlaced || pass == 0) {
              std::fill(work.begin(), work.end(), 0);
            } else if (channels == 4) {
              const Byte* a = static_cast<const Byte*>(alpha->GetScanline(static_cast<Integer>(y)));
              for (png_uint_32 x = 0; x < width; ++x) {
                src[x * 4] = px[x].b;
                src[x * 4 + 1] = px[x].g;
                src[x * 4 + 2] = px[x].r;
                src[x * 4 + 3] = a[x];
              }
            } else if (palette1) {
              for (png_uint_32 x = 0; x < width; ++x) IESetBit(src, static_cast<Integer>(x), px[x] == entry1);
            } else {
              for (png_uint_32 x = 0; x < width; ++x) {
                src[x * 2] = 0;
                src[x * 2 + 1] = row[x];
              }
            }
            png_read_row(g.Png, src, nullptr);
            finishRow(y);
            stop = !step.Next();
          }
        }
        // What follows the image data is read as it is; only the data themselves are cut short.
        input.DataRows = 0;
        if (!stop) png_read_end(g.Png, nullptr);
      });
    } catch (const EIEPngError&) {
      if (!input.Stopped) throw;
      // Every row had its data when the input was held back: the row libpng was finishing is
      // complete (for a row of a pass without data, finishing it again changes nothing).
      finishRow(current);
      step.Next();
    }
  } catch (const EIEPngError& e) {
    IEFail(Progress, AnsiString("damaged PNG data: ") + e.Message);
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "not enough memory to read the PNG image");
  } catch (const Exception& e) {
    IEFail(Progress, e.Message.empty() ? AnsiString("the PNG image cannot be read") : e.Message);
  }
}

namespace {

[[noreturn]] void CreatingError() { throw EInvalidGraphic("Error on creating PNG"); }

// The writer's view of the source: the formats its row table reads, converted when needed.
struct TPngWorkImage {
  TIEBitmap* Image = nullptr;
  std::unique_ptr<TIEBitmap> Copy;
  void Convert(TIEBitmap* Source, TIEPixelFormat Format) {
    Copy = std::make_unique<TIEBitmap>();
    Copy->Assign(Source);
    Copy->SetPixelFormat(Format);
    Image = Copy.get();
  }
};

// A colour and its alpha: one palette entry of a file that keeps both.
struct TPngPair {
  TRGB Colour;
  Byte Alpha;
};

// The distinct pairs of colour and alpha of an ie24RGB picture and its 8-bit mask, in the order
// they first appear, with each pixel's pair in Entries. Every pixel not seen at all (alpha 0) is
// one pair, whatever its colour (that of the first such pixel is kept). False, with both lists
// empty, when there are more than Room.
bool CollectPairs(TIEBitmap* Image, TIEMask* Mask, Integer Room, std::vector<TPngPair>& Pairs,
                  std::vector<Byte>& Entries) {
  const Integer w = Image->GetWidth(), h = Image->GetHeight();
  std::unordered_map<DWORD, Byte> entryOf;
  Pairs.clear();
  Entries.assign(size_t(w) * size_t(h), 0);
  for (Integer y = 0; y < h; ++y) {
    const TRGB* px = static_cast<const TRGB*>(Image->GetScanline(y));
    const Byte* m = Mask->GetScanline(y);
    for (Integer x = 0; x < w; ++x) {
      // Key 0 is the unseen pair; a seen one has an alpha above 0, so its key is never 0.
      const DWORD key = m[x] == 0 ? 0 : DWORD(px[x].r) << 24 | DWORD(px[x].g) << 16 | DWORD(px[x].b) << 8 | m[x];
      auto it = entryOf.find(key);
      if (it == entryOf.end()) {
        if (Integer(Pairs.size()) == Room) {
          Pairs.clear();
          Entries.clear();
          return false;
        }
        it = entryOf.emplace(key, Byte(Pairs.size())).first;
        Pairs.push_back({px[x], m[x]});
      }
      Entries[size_t(y) * size_t(w) + size_t(x)] = it->second;
    }
  }
  return true;
}

// The pairs of colour and alpha of an ie24RGB picture and its 8-bit mask as the entries of a
// palette of at most Room, when they fit: Palette and Alpha receive the entries, Entries each
// pixel's entry. Entry 0 is the background colour with an alpha of 0, which the pixels not seen
// at all share, and the seen pairs follow in the order they first appear; when the seen pairs
// alone fill the palette, they are its entries and no entry is the background
// (BackgroundEntry false). False, with Alpha and Entries empty, when they do not fit.
bool ExactPairs(TIEBitmap* Image, TIEMask* Mask, Integer Room, TRGB Background, std::vector<png_color>& Palette,
                std::vector<Byte>& Alpha, std::vector<Byte>& Entries, bool& BackgroundEntry) {
  std::vector<TPngPair> pairs;
  Alpha.clear();
  if (!CollectPairs(Image, Mask, Room, pairs, Entries)) return false;
  const bool unseen = std::any_of(pairs.begin(), pairs.end(), [](const TPngPair& P) { return P.Alpha == 0; });
  BackgroundEntry = unseen || Integer(pairs.size()) < Room;
  // Where each collected pair goes: behind the background entry, which takes the unseen pair.
  std::vector<Byte> slot(pairs.size());
  if (BackgroundEntry) {
    Palette[0] = {Background.r, Background.g, Background.b};
    Alpha.push_back(0);
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (BackgroundEntry && pairs[i].Alpha == 0) {
      slot[i] = 0;
      continue;
    }
    slot[i] = Byte(Alpha.size());
    Palette[Alpha.size()] = {pairs[i].Colour.r, pairs[i].Colour.g, pairs[i].Colour.b};
    Alpha.push_back(pairs[i].Alpha);
  }
  for (Byte& e : Entries) e = slot[e];
  return true;
}

}  // namespace

void WritePNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress,
                    TIEMask* AlphaChannel) {
  TIEPngMessages msg;
  TPngWriteGuard g;
  g.Png = IEPngCreateWrite(msg);
  if (!g.Png) CreatingError();
  g.Info = png_create_info_struct(g.Png);
  if (!g.Info) CreatingError();
  TWriteBinding binding{Stream, &Progress};
  png_set_write_fn(g.Png, &binding, WriteData, FlushData);

  if (IOParams.SamplesPerPixel == 1 && IOParams.BitsPerSample != 1 && IOParams.BitsPerSample != 8 &&
      IOParams.BitsPerSample != 16)
    IOParams.BitsPerSample = 8;
  const bool single = IOParams.SamplesPerPixel == 1;
  const bool countingMask = AlphaChannel && !AlphaChannel->Full && AlphaChannel->BitsPerPixel == 8;
  const TIEPixelFormat source = Bitmap->GetPixelFormat();

  // One bit a pixel with alpha: two pairs of colour and alpha fit a 1-bit file (grey with a
  // transparent level, or a palette of two entries with their alphas); more do not, and the
  // picture is written as an 8-bit palette of its pairs rather than lose its alpha.
  std::vector<TPngPair> bitPairs;
  std::vector<Byte> bitEntries;
  bool oneBitPairs = false;
  const bool oneBitAlpha = single && IOParams.BitsPerSample == 1 && countingMask && Bitmap->GetWidth() > 0 &&
                           Bitmap->GetHeight() > 0;
  if (oneBitAlpha) {
    TPngWorkImage rgb;
    if (source == ie24RGB) rgb.Image = Bitmap;
    else rgb.Convert(Bitmap, ie24RGB);
    oneBitPairs = CollectPairs(rgb.Image, AlphaChannel, 2, bitPairs, bitEntries);
  }
  const Integer bits = oneBitAlpha && !oneBitPairs ? 8 : IOParams.BitsPerSample;

  TPngWorkImage w;
  // One bit a pixel: a picture of one or two colours other than black and white keeps them in a
  // palette of two; others are made black and white.
  TRGB twoColours[2] = {};
  bool twoColourPalette = false;
  // The grey level a 1-bit grey file makes transparent (-1: none).
  Integer transparentLevel = -1;
  std::vector<Byte> trns;
  if (oneBitPairs) {
    // As a grey file when every pair is black or white, opaque or not seen at all, the two of
    // different levels (the transparent level is then that of the pixels not seen); else as a
    // palette of the pairs, which keeps even the colour of the pixels not seen. The rows hold
    // the level or the entry of each pixel.
    auto level = [](const TRGB& C) -> Integer {
      return C == TRGB{0, 0, 0} ? 0 : C == TRGB{255, 255, 255} ? 1 : -1;
    };
    Integer levelOf[2] = {0, 0};
    bool grey = bitPairs.size() < 2 || level(bitPairs[0].Colour) != level(bitPairs[1].Colour);
    for (size_t i = 0; i < bitPairs.size(); ++i) {
      levelOf[i] = level(bitPairs[i].Colour);
      grey = grey && levelOf[i] >= 0 && (bitPairs[i].Alpha == 0 || bitPairs[i].Alpha == 255);
      if (bitPairs[i].Alpha == 0) transparentLevel = levelOf[i];
    }
    if (!grey) transparentLevel = -1;
    w.Copy = std::make_unique<TIEBitmap>();
    w.Copy->Allocate(Bitmap->GetWidth(), Bitmap->GetHeight(), ie1g);
    const Integer width = Bitmap->GetWidth();
    for (Integer y = 0; y < Bitmap->GetHeight(); ++y) {
      Byte* row = static_cast<Byte*>(w.Copy->GetScanline(y));
      const Byte* e = bitEntries.data() + size_t(y) * size_t(width);
      for (Integer x = 0; x < width; ++x) IESetBit(row, x, grey ? levelOf[e[x]] == 1 : e[x] == 1);
    }
    w.Image = w.Copy.get();
    if (!grey) {
      twoColourPalette = true;
      for (size_t i = 0; i < 2; ++i) {
        const TPngPair& pair = bitPairs[std::min(i, bitPairs.size() - 1)];
        twoColours[i] = pair.Colour;
        trns.push_back(pair.Alpha);
      }
      if (trns[0] == 255 && trns[1] == 255) trns.clear();
    }
  } else if (single && bits == 1) {
    if (source == ie1g) {
      w.Image = Bitmap;
    } else {
      w.Copy = std::make_unique<TIEBitmap>();
      if (IEOneBitPalette(Bitmap, twoColours, *w.Copy)) {
        w.Image = w.Copy.get();
        twoColourPalette = !IEIsBlackWhitePalette(twoColours);
      } else {
        w.Convert(Bitmap, ie1g);
      }
    }
  } else if (single && !countingMask && (source == ie8p || source == ie8g || source == ie16g || source == ie24RGB)) {
    w.Image = Bitmap;
  } else if (source == ie24RGB) {
    w.Image = Bitmap;
  } else {
    w.Convert(Bitmap, ie24RGB);
  }
  TIEBitmap* img = w.Image;
  const TIEPixelFormat fmt = img->GetPixelFormat();
  const png_uint_32 width = static_cast<png_uint_32>(img->GetWidth());
  const png_uint_32 height = static_cast<png_uint_32>(img->GetHeight());
  if (width == 0 || height == 0) {
    IEFail(Progress, "an empty image cannot be saved as PNG");
    return;
  }

  int colorType = PNG_COLOR_TYPE_RGB, depth = 8;
  if (twoColourPalette) {
    colorType = PNG_COLOR_TYPE_PALETTE;
    depth = 1;
  } else if (single && fmt == ie1g) {
    colorType = PNG_COLOR_TYPE_GRAY;
    depth = 1;
  } else if (single) {
    colorType = PNG_COLOR_TYPE_PALETTE;
    depth = bits;
  }
  if (colorType == PNG_COLOR_TYPE_RGB && countingMask) colorType = PNG_COLOR_TYPE_RGB_ALPHA;

  std::vector<TRGB> quantPalette(256, TRGB{0, 0, 0});
  std::unique_ptr<TIEQuantizer> quantizer;
  std::vector<png_color> pngPalette;
  int paletteEntries = 0;
  std::vector<Byte> entryOf;  // palette entry per pixel, when alpha has entries of its own
  bool backgroundEntry = true;  // entry 0 is the background (a palette of exact pairs)
  if (twoColourPalette) {
    paletteEntries = 2;
    for (const TRGB& c : twoColours) pngPalette.push_back({c.r, c.g, c.b});
  } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
    if (countingMask) {
      depth = 8;
      const Integer n = bits >= 16 ? 65536 : (1 << bits);
      bool partial = false;
      for (Integer y = 0; y < AlphaChannel->Height && !partial; ++y) {
        const Byte* m = AlphaChannel->GetScanline(y);
        for (Integer x = 0; x < AlphaChannel->Width; ++x)
          if (m[x] != 0 && m[x] != 255) {
            partial = true;
            break;
          }
      }
      pngPalette.resize(256);
      // Pairs of colour and alpha that fit the palette are its entries as they are: a picture
      // loaded from a palette with see-through entries comes back as it was.
      if (ExactPairs(img, AlphaChannel, std::min<Integer>(n + 1, 256), IOParams.PngBackground, pngPalette, trns,
                     entryOf, backgroundEntry))
        paletteEntries = static_cast<int>(trns.size());
      // Partly transparent pixels keep their alpha through tRNS entries of their own, so the
      // colours leave half of the palette for pairs of colour and alpha.
      const Integer colours = partial ? std::max<Integer>(1, std::min<Integer>(n, 255) / 2) : std::min<Integer>(n, 255);
      if (entryOf.empty()) {
        quantizer = std::make_unique<TIEQuantizer>(img, quantPalette.data(), colours);
        paletteEntries = std::min(n + 1, 256);
        pngPalette[0] = {IOParams.PngBackground.r, IOParams.PngBackground.g, IOParams.PngBackground.b};
        for (int i = 1; i < 256; ++i) pngPalette[i] = {quantPalette[i - 1].r, quantPalette[i - 1].g, quantPalette[i - 1].b};
      }
      if (partial && entryOf.empty()) {
        // Entry 0: transparent background; then one entry per (colour, alpha) pair met, up to
        // 256; a pair that finds no room takes the entry of its colour with the nearest alpha.
        entryOf.resize(static_cast<size_t>(width) * height);
        trns.assign(1, 0);
        std::vector<Integer> slot(static_cast<size_t>(colours) * 256, -1);
        for (png_uint_32 y = 0; y < height; ++y) {
          const TRGB* px = static_cast<const TRGB*>(img->GetScanline(static_cast<Integer>(y)));
          const Byte* m = AlphaChannel->GetScanline(static_cast<Integer>(y));
          for (png_uint_32 x = 0; x < width; ++x) {
            Byte& e = entryOf[static_cast<size_t>(y) * width + x];
            if (m[x] == 0) {
              e = 0;
              continue;
            }
            const Integer idx = std::clamp<Integer>(quantizer->RGBIndex(px[x]), 0, colours - 1);
            Integer& at = slot[static_cast<size_t>(idx) * 256 + m[x]];
            if (at < 0 && trns.size() < 256) {
              at = static_cast<Integer>(trns.size());
              trns.push_back(m[x]);
              pngPalette[at] = {quantPalette[idx].r, quantPalette[idx].g, quantPalette[idx].b};
            }
            if (at < 0) {
              Integer best = 0, bestDiff = 256;
              for (Integer a = 0; a < 256; ++a) {
                const Integer cand = slot[static_cast<size_t>(idx) * 256 + a];
                if (cand >= 0 && std::abs(a - m[x]) < bestDiff) best = cand, bestDiff = std::abs(a - m[x]);
              }
              e = static_cast<Byte>(best);
            } else {
              e = static_cast<Byte>(at);
            }
          }
        }
        paletteEntries = static_cast<int>(trns.size());
      }
    } else if (fmt == ie8g || fmt == ie16g) {
      colorType = PNG_COLOR_TYPE_GRAY;
      if (fmt == ie16g && bits == 8) w.Convert(Bitmap, ie8g), img = w.Image;
    } else {
      quantizer = std::make_unique<TIEQuantizer>(img, quantPalette.data(), 256);
      if (quantizer->GrayScale()) {
        colorType = PNG_COLOR_TYPE_GRAY;
        if (fmt == ie8p) {
          // Grey rows are made from colours, not from palette indexes.
          w.Convert(Bitmap, ie24RGB);
          img = w.Image;
          quantizer = std::make_unique<TIEQuantizer>(img, quantPalette.data(), 256);
        }
      } else if (depth > 8 && fmt == ie24RGB) {
        // PNG has no palette of 16-bit entries: parameters that still say 16-bit grey for an
        // image that has since taken colour give an RGB file, which keeps every pixel exactly.
        colorType = PNG_COLOR_TYPE_RGB;
        depth = 8;
      } else {
        depth = 8;  // the indices of an 8-bit palette image fit whatever depth was asked
        paletteEntries = 256;
        pngPalette.resize(256);
        for (int i = 0; i < 256; ++i) pngPalette[i] = {quantPalette[i].r, quantPalette[i].g, quantPalette[i].b};
      }
    }
  }
  const TIEPixelFormat workFmt = img->GetPixelFormat();
  const int passesWanted = IOParams.PngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;

  std::vector<png_text> texts;
  std::vector<AnsiString> textCopies;
  if (IOParams.PngTextKeys && IOParams.PngTextValues) {
    const Integer n = std::min(IOParams.PngTextKeys->Count(), IOParams.PngTextValues->Count());
    textCopies.reserve(static_cast<size_t>(n) * 2);
    for (Integer i = 0; i < n; ++i) {
      textCopies.push_back(IOParams.PngTextKeys->Strings(i));
      textCopies.push_back(IOParams.PngTextValues->Strings(i));
    }
    for (Integer i = 0; i < n; ++i) {
      // A key of no printable character (empty, or only spaces and control bytes) is no PNG
      // keyword, and libpng fails the whole file over it: such a text, which a damaged file can
      // hand the reader, is left out.
      const AnsiString& key = textCopies[static_cast<size_t>(i) * 2];
      if (!std::any_of(key.c_str(), key.c_str() + std::strlen(key.c_str()),
                       [](char C) { return (Byte(C) > 32 && Byte(C) <= 126) || Byte(C) >= 161; }))
        continue;
      png_text t{};
      t.compression = PNG_TEXT_COMPRESSION_NONE;
      t.key = const_cast<char*>(textCopies[static_cast<size_t>(i) * 2].c_str());
      t.text = const_cast<char*>(textCopies[static_cast<size_t>(i) * 2 + 1].c_str());
      t.text_length = textCopies[static_cast<size_t>(i) * 2 + 1].size();
      texts.push_back(t);
    }
  }

  png_color_16 background{};
  const TRGB bk = IOParams.PngBackground;
  if (twoColourPalette) {
    background.index = bk == twoColours[1] ? 1 : 0;
  } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
    Integer idx = quantizer ? quantizer->RGBIndex(bk) : 0;
    if (countingMask) idx += 1;
    if (!trns.empty()) idx = 0;
    if (!backgroundEntry) {
      // No entry was left for the background: the entry nearest its colour stands for it.
      Integer nearest = -1;
      for (Integer i = 0; i < paletteEntries; ++i) {
        const png_color& c = pngPalette[static_cast<size_t>(i)];
        const Integer d = (c.red - bk.r) * (c.red - bk.r) + (c.green - bk.g) * (c.green - bk.g) +
                          (c.blue - bk.b) * (c.blue - bk.b);
        if (nearest < 0 || d < nearest) nearest = d, idx = i;
      }
    }
    background.index = static_cast<png_byte>(std::clamp<Integer>(idx, 0, paletteEntries - 1));
  } else if (colorType == PNG_COLOR_TYPE_GRAY) {
    // The grey level of the background colour at the file's depth.
    const Integer grey = IERGBToGray(bk);
    background.gray = static_cast<png_uint_16>(depth == 16 ? grey * 257 : depth == 1 ? (grey >= 128 ? 1 : 0) : grey);
  } else {
    background.red = bk.r;
    background.green = bk.g;
    background.blue = bk.b;
  }

  const size_t bufLen = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? size_t(width) * 4
                                                               : size_t(width) * std::max(1, depth / 8);
  std::vector<Byte> buffer(bufLen);
  const Byte trnsZero = 0;
  int passes = 1;
  try {
    IEPngCall(g.Png, msg, [&] {
      png_set_IHDR(g.Png, g.Info, width, height, depth, colorType, passesWanted, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(g.Png, g.Info, pngPalette.data(), paletteEntries);
        if (!trns.empty()) png_set_tRNS(g.Png, g.Info, trns.data(), static_cast<int>(trns.size()), nullptr);
        else if (countingMask && !twoColourPalette) png_set_tRNS(g.Png, g.Info, &trnsZero, 1, nullptr);
      } else if (transparentLevel >= 0) {
        png_color_16 level{};
        level.gray = static_cast<png_uint_16>(transparentLevel);
        png_set_tRNS(g.Png, g.Info, nullptr, 0, &level);
      }
      const png_uint_32 ppmX = static_cast<png_uint_32>(SafeRound<Int64>(IOParams.DpiX * 100 / 2.54));
      const png_uint_32 ppmY = static_cast<png_uint_32>(SafeRound<Int64>(IOParams.DpiY * 100 / 2.54));
      png_set_pHYs(g.Png, g.Info, ppmX, ppmY, PNG_RESOLUTION_METER);
      switch (IOParams.PngFilter) {
        case 0: png_set_filter(g.Png, 0, PNG_FILTER_NONE); break;
        case 1: png_set_filter(g.Png, 0, PNG_FILTER_SUB); break;
        case 2: png_set_filter(g.Png, 0, PNG_FILTER_PAETH); break;
        default: break;
      }
      png_set_bKGD(g.Png, g.Info, &background);
      png_set_compression_level(g.Png, std::clamp<Integer>(IOParams.PngCompression, 0, 9));
      png_set_bgr(g.Png);
      if (!texts.empty()) png_set_text(g.Png, g.Info, texts.data(), static_cast<int>(texts.size()));
      png_write_info(g.Png, g.Info);
      passes = png_set_interlace_handling(g.Png);
    });

    TIERowStepper step(Progress, Int64(height) * passes);
    bool stop = IEAborting(Progress);
    IEPngCall(g.Png, msg, [&] {
      for (int pass = 0; pass < passes && !stop; ++pass) {
        for (png_uint_32 y = 0; y < height && !stop; ++y) {
          Byte* row = static_cast<Byte*>(img->GetScanline(static_cast<Integer>(y)));
          Byte* out = buffer.data();
          const TRGB* px = reinterpret_cast<const TRGB*>(row);
          if (twoColourPalette) {
            out = row;
          } else if (colorType == PNG_COLOR_TYPE_PALETTE && !entryOf.empty()) {
            out = entryOf.data() + static_cast<size_t>(y) * width;
          } else if (colorType == PNG_COLOR_TYPE_PALETTE && countingMask) {
            const Byte* m = AlphaChannel->GetScanline(static_cast<Integer>(y));
            for (png_uint_32 x = 0; x < width; ++x)
              out[x] = m[x] == 255 ? static_cast<Byte>(quantizer->RGBIndex(px[x]) + 1) : 0;
          } else if (colorType == PNG_COLOR_TYPE_PALETTE && workFmt == ie8p) {
            out = row;
          } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
            for (png_uint_32 x = 0; x < width; ++x) out[x] = static_cast<Byte>(quantizer->RGBIndex(px[x]));
          } else if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
            const Byte* m = AlphaChannel->GetScanline(static_cast<Integer>(y));
            for (png_uint_32 x = 0; x < width; ++x) {
              out[x * 4] = px[x].b;
              out[x * 4 + 1] = px[x].g;
              out[x * 4 + 2] = px[x].r;
              out[x * 4 + 3] = m[x];
            }
          } else if (colorType == PNG_COLOR_TYPE_RGB) {
            out = row;
          } else if (depth == 16 && workFmt == ie16g) {
            // Both bytes of every sample, most significant first as PNG stores them.
            const Word* s = reinterpret_cast<const Word*>(row);
            for (png_uint_32 x = 0; x < width; ++x) {
              out[x * 2] = static_cast<Byte>(s[x] >> 8);
              out[x * 2 + 1] = static_cast<Byte>(s[x]);
            }
          } else if (depth == 16) {
            // An 8-bit grey level v is v x 257 at 16 bits, so white stays white.
            for (png_uint_32 x = 0; x < width; ++x) {
              const Byte v = workFmt == ie8g ? row[x] : static_cast<Byte>(quantizer->GreyLevelIndex(px[x]));
              out[x * 2] = out[x * 2 + 1] = v;
            }
          } else if (depth == 8 && workFmt == ie8g) {
            out = row;
          } else if (depth == 8) {
            for (png_uint_32 x = 0; x < width; ++x) out[x] = static_cast<Byte>(quantizer->GreyLevelIndex(px[x]));
          } else {
            out = row;
          }
          png_write_row(g.Png, out);
          stop = !step.Next();
        }
      }
      if (!stop) png_write_end(g.Png, g.Info);
    });
  } catch (const EIEPngError&) {
    CreatingError();
  }
}
