// Conversion of whole images between the eleven pixel formats.
#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_bitmap_stores.h"
#include "imaging/core/ie_bitmap_pixels.h"
#include "imaging/core/ie_cmyk_profile.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/core/ie_threshold.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_pixel_format.h"

using namespace iebitmap_local;

namespace {

// 8 x 8 Bayer matrix, indexed [x mod 8][y mod 8].
struct TBayer {
  // Every value from 0 to 63 occurs once in these 64 cells, so a level L turns exactly L cells of
  // each 8 x 8 block white.
  Byte m[8][8];
  // The matrix grows by doubling: each pass multiplies the finished n x n corner by 4 and derives
  // the other three quadrants from it by adding 2, 3 and 1. The first pass gives 0 2 / 3 1, the
  // second fills 4 x 4 with 0..15, the third 8 x 8 with 0..63.
  constexpr TBayer() : m{} {
    m[0][0] = 0;
    for (int n = 1; n < 8; n *= 2)
      for (int i = n - 1; i >= 0; --i)
        for (int j = n - 1; j >= 0; --j) {
          Byte v = static_cast<Byte>(4 * m[i][j]);
          m[i][j] = v;
          m[i][j + n] = static_cast<Byte>(v + 2);
          m[i + n][j] = static_cast<Byte>(v + 3);
          m[i + n][j + n] = static_cast<Byte>(v + 1);
        }
  }
};
// Built at compile time, so the table needs no start-up order and can be read from any thread.
constexpr TBayer kBayer;

inline Integer Grey8(TRGB c) { return IERGBToGray(c); }
// Multiplying by 257 stretches 0..255 exactly onto 0..65535, and the weights add up to 1000, so
// white (255, 255, 255) gives 65535 and black gives 0.
inline Word Grey16From8(TRGB c) { return static_cast<Word>((c.r * 257 * 212 + c.g * 257 * 713 + c.b * 257 * 75) / 1000); }
inline Word Grey16From16(Word r, Word g, Word b) {
  return static_cast<Word>((Int64(r) * 212 + Int64(g) * 713 + Int64(b) * 75) / 1000);
}
inline float GreyFFrom8(TRGB c) { return static_cast<float>((0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0); }
inline float GreyFFrom16(Word r, Word g, Word b) {
  return static_cast<float>((0.2126 * (r / 256.0) + 0.7152 * (g / 256.0) + 0.0722 * (b / 256.0)) / 255.0);
}
// The Write helpers copy bytes instead of storing through a cast pointer, so the target needs no
// alignment and no aliasing rule is broken.
inline void WriteWord(Byte* p, Word w) { std::memcpy(p, &w, 2); }
inline void WriteDWord(Byte* p, DWORD d) { std::memcpy(p, &d, 4); }
inline void WriteSingle(Byte* p, float f) { std::memcpy(p, &f, 4); }
inline void WriteRGB48(Byte* p, Word r, Word g, Word b) {
  WriteWord(p, r);
  WriteWord(p + 2, g);
  WriteWord(p + 4, b);
}

// Writes one colour into pixel X of a row of the given format (the ie24RGB rules).
inline void WriteRGBPixel(TIEPixelFormat Target, Byte* d, Integer x, TRGB c) {
  // ie1g and ie8p have no case here and write nothing: a bit or a palette index cannot be derived
  // from one colour alone, so CopyAndConvertFormat handles those targets in branches of its own.
  switch (Target) {
    case ie8g: d[x] = static_cast<Byte>(Grey8(c)); break;
    case ie16g: WriteWord(d + 2 * x, Grey16From8(c)); break;
    case ie24RGB: reinterpret_cast<TRGB*>(d)[x] = c; break;
    case ie32f: WriteSingle(d + 4 * x, GreyFFrom8(c)); break;
    case ieCMYK: WriteDWord(d + 4 * x, IERGB2CMYK(DWORD(c.r) << 16 | DWORD(c.g) << 8 | c.b)); break;
    case ieRGB48: WriteRGB48(d + 6 * x, Word(c.r * 257), Word(c.g * 257), Word(c.b * 257)); break;
    case ieCIELab: {
      TCIELab lab = IERGBToCIELab(c);
      std::memcpy(d + 3 * x, &lab, 3);
      break;
    }
    case ie32RGB:
      // Blue comes first in memory, as in an ie24RGB pixel, and the fourth byte is set to 255 in
      // every pixel.
      d[4 * x] = c.b;
      d[4 * x + 1] = c.g;
      d[4 * x + 2] = c.r;
      d[4 * x + 3] = 255;
      break;
    default: break;
  }
}

// Formats whose conversion to Target first turns the source itself into ie24RGB.
bool GoesThrough24(TIEPixelFormat Source, TIEPixelFormat Target, Byte DitherMethod) {
  // Equal formats must be caught first; otherwise ieCMYK to ieCMYK would take the detour through
  // ie24RGB instead of being copied byte for byte.
  if (Source == Target) return false;
  switch (Source) {
    case ie1g:
    case ie8p:
    case ie8g:
    case ie16g:
    case ie32f: return Target == ieCMYK || Target == ieCIELab;
    case ie24RGB: return false;
    // For ie1g only the threshold method needs the detour. The ordered dither reads the 48-bit
    // pixels directly.
    case ieRGB48: return Target == ie8p || Target == ieCMYK || Target == ieCIELab || (Target == ie1g && DitherMethod == 1);
    case ieCMYK:
    case ieCIELab: return Target != ie24RGB && Target != ie32RGB;
    case ie32RGB: return Target != ie24RGB;
    default: return false;
  }
}

}  // namespace

void TIEBitmap::SetPixelFormat(TIEPixelFormat Value) {
  // Asking for the current format costs nothing here, whereas ConvertPixelFormat called directly
  // would still reallocate and copy.
  if (Value != GetPixelFormat()) ConvertPixelFormat(Value);
}

// Converts in place by moving the present image into a temporary, allocating this bitmap anew in
// the target format and filling it from the temporary. Old and new rows exist side by side until
// the end, and row pointers obtained before the call are no longer valid.
void TIEBitmap::ConvertPixelFormat(TIEPixelFormat Value) {
  if (const TIETBitmapStoreCalls* store = TBitmapStore()) {
    store->ConvertPixelFormat(*this, Value);
    return;
  }
  TIEBitmap temp;
  MoveImageTo(&temp);
  // The size and the storage settings must be back in place before AllocateImage, which takes no
  // arguments and works from the fields.
  Location = temp.Location;
  DitherMethod = temp.DitherMethod;
  BitAlignment = temp.BitAlignment;
  Allocator = temp.Allocator;
  IsAlphaChannel = temp.IsAlphaChannel;
  Width = temp.Width;
  Height = temp.Height;
  PixelFormat = Value;
  // On failure the bitmap is left with size 0 x 0. The old pixels are not put back; they go away
  // with temp.
  if (!AllocateImage()) {
    Width = Height = 0;
    return;
  }
  if (temp.PixelFormat != ieNull) CopyAndConvertFormat(&temp);
  // CopyAndConvertFormat normally hands the alpha channel over itself. This covers the cases where
  // it was skipped or returned early, such as a source without a pixel format.
  if (!AlphaChannel && temp.AlphaChannel) {
    AlphaChannel = std::move(temp.AlphaChannel);
  }
}

// Fills this already allocated bitmap from Source, converting to this bitmap's format. Source is
// used up in part: it may be turned into ie24RGB, and it loses its alpha channel to this bitmap. A
// caller that still needs Source unchanged must pass a copy.
void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
  if (!Source || Source == this || Location == ieTBitmap) return;
  // Nothing is scaled or cropped here; a different size ends the call without any change to either
  // image.
  if (Source->GetWidth() != Width || Source->GetHeight() != Height) return;
  TIEPixelFormat target = PixelFormat;
  // This converts Source itself and so re-enters this method with ie24RGB as target. GoesThrough24
  // is false for that target whatever the source, so the nesting stops after one level.
  if (GoesThrough24(Source->GetPixelFormat(), target, DitherMethod)) Source->ConvertPixelFormat(ie24RGB);
  // Read only now, because the line above may have changed the format; every branch below depends
  // on the current one.
  const TIEPixelFormat source = Source->GetPixelFormat();

  // Both access modes are narrowed for the copying and must be restored on the way out, since they
  // are public settings of the two bitmaps.
  TIEDataAccess srcAccess = Source->Access, dstAccess = Access;
  Source->Access = iedRead;
  Access = iedWrite;
  const Integer w = Width;

  // Runs Body(sourceRow, destRow, y) for every row: the source row is fetched first, then the
  // destination row (a file-backed bitmap has one mapped row at a time).
  auto rows = [&](auto&& Body) {
    for (Integer y = 0; y < Height; ++y) {
      const Byte* s = static_cast<const Byte*>(Source->GetScanline(y));
      Byte* d = static_cast<Byte*>(GetScanline(y));
      if (s && d) Body(s, d, y);
    }
  };
  auto setGreyRamp = [&] {
    if (!Palette) return;
    // With entry i set to grey i, a grey level can be stored directly as its palette index.
    for (Integer i = 0; i < IEMin(PaletteLength, 256); ++i) Palette[i] = TRGB{Byte(i), Byte(i), Byte(i)};
  };
  // Ordered dither: Level(s, x) gives 0..63; the pure maximum of the source always stays white
  // (the matrix holds 63, which no level can exceed).
  auto ordered = [&](auto&& Level) {
    rows([&](const Byte* s, Byte* d, Integer y) {
      // Clearing the whole row first makes every pixel black, so the loop only has to set the
      // white ones.
      std::memset(d, 0, static_cast<size_t>(RowLen));
      for (Integer x = 0; x < w; ++x) {
        Integer level = Level(s, x);
        // Bits run from the highest down: pixel 10 is mask 0x20 in byte 1. Level 0 never passes
        // the comparison, level 32 passes in half of the cells, and 64 is white without consulting
        // the matrix.
        if (level > 63 || kBayer.m[x & 7][y & 7] < level) d[x >> 3] |= static_cast<Byte>(0x80 >> (x & 7));
      }
    });
  };
  auto toBW = [&](auto&& Level) {
    if (DitherMethod == 0) {
      ordered(Level);
    } else if (DitherMethod == 1) {
      // The thresholding works on the two whole images instead of going through rows, so both get
      // their original access back first. Level is not used on this path.
      Source->Access = srcAccess;
      Access = dstAccess;
      TIECodecProgress progress;
      IEThresholdToBW(Source, this, -1, progress);
    }
  };
  // A level of 64 marks the format's maximum, which dithers to white everywhere.
  auto level8 = [](Integer v) { return v >= 255 ? 64 : v >> 2; };

  if (source == target) {
    // Row lengths can differ between the two bitmaps when their bit alignment differs, so only the
    // part both rows have is copied.
    size_t bytes = static_cast<size_t>(IEMin(RowLen, Source->RowLen));
    rows([&](const Byte* s, Byte* d, Integer) { std::memcpy(d, s, bytes); });
    if (source == ie8p && Source->Palette && Palette)
      std::memcpy(Palette.get(), Source->Palette.get(), sizeof(TRGB) * static_cast<size_t>(IEMin(PaletteLength, Source->PaletteLength)));
  } else if (source == ieNull) {
    // nothing to copy
  } else if (target == ie1g) {
    switch (source) {
      case ie8p: {
        const TRGB* pal = Source->Palette.get();
        Integer n = Source->PaletteLength;
        // An index beyond the palette counts as black. The same test keeps pal from being read
        // when the source has no palette and n is 0.
        toBW([&](const Byte* s, Integer x) { return level8(s[x] < n ? Grey8(pal[s[x]]) : 0); });
        break;
      }
      case ie8g: toBW([&](const Byte* s, Integer x) { return level8(s[x]); }); break;
      case ie16g:
        toBW([&](const Byte* s, Integer x) {
          Word v = ReadWord(s + 2 * x);
          // The top 6 bits are the level: 65534 gives 63, and only the exact maximum gives 64.
          return v == 65535 ? 64 : v >> 10;
        });
        break;
      case ie24RGB: toBW([&](const Byte* s, Integer x) { return level8(Grey8(reinterpret_cast<const TRGB*>(s)[x])); }); break;
      case ie32f:
        toBW([&](const Byte* s, Integer x) { return level8(UnitToLevel(ReadSingle(s + 4 * x), 255)); });
        break;
      case ieRGB48:
        toBW([&](const Byte* s, Integer x) { return level8(Grey8(PixelToRGB(ieRGB48, s, x, nullptr, 0))); });
        break;
      default: break;
    }
  } else if (source == ie1g) {
    if (target == ie8p && Palette) {
      // The source bit itself becomes the index, so only entries 0 and 1 are set; the rest of the
      // palette is left as it was.
      Palette[0] = TRGB{0, 0, 0};
      Palette[1] = TRGB{255, 255, 255};
      rows([&](const Byte* s, Byte* d, Integer) {
        for (Integer x = 0; x < w; ++x) d[x] = static_cast<Byte>(IEGetBit(s, x));
      });
    } else if (target == ie32f) {
      rows([&](const Byte* s, Byte* d, Integer) {
        for (Integer x = 0; x < w; ++x) WriteSingle(d + 4 * x, IEGetBit(s, x) ? 1.0f : 0.0f);
      });
    } else {
      rows([&](const Byte* s, Byte* d, Integer) {
        for (Integer x = 0; x < w; ++x) {
          Byte v = IEGetBit(s, x) ? 255 : 0;
          WriteRGBPixel(target, d, x, TRGB{v, v, v});
        }
      });
    }
  } else if (source == ie8p) {
    const TRGB* pal = Source->Palette.get();
    Integer n = Source->PaletteLength;
    rows([&](const Byte* s, Byte* d, Integer) {
      for (Integer x = 0; x < w; ++x) WriteRGBPixel(target, d, x, (pal && s[x] < n) ? pal[s[x]] : TRGB{0, 0, 0});
    });
  } else if (source == ie8g) {
    switch (target) {
      case ie8p: {
        setGreyRamp();
        size_t bytes = static_cast<size_t>(IEMin(RowLen, Source->RowLen));
        rows([&](const Byte* s, Byte* d, Integer) { std::memcpy(d, s, bytes); });
        break;
      }
      case ie16g:
        rows([&](const Byte* s, Byte* d, Integer) {
          // 255 becomes 65535 and 128 becomes 32896, so the full range is used.
          for (Integer x = 0; x < w; ++x) WriteWord(d + 2 * x, Word(s[x] * 257));
        });
        break;
      case ie32f:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) WriteSingle(d + 4 * x, static_cast<float>(s[x] / 255.0));
        });
        break;
      default:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) WriteRGBPixel(target, d, x, TRGB{s[x], s[x], s[x]});
        });
        break;
    }
  } else if (source == ie16g) {
    switch (target) {
      case ie8p:
        setGreyRamp();
        rows([&](const Byte* s, Byte* d, Integer) {
          // Keeping the high byte reverses the widening by 257: 32896 goes back to 128.
          for (Integer x = 0; x < w; ++x) d[x] = static_cast<Byte>(ReadWord(s + 2 * x) >> 8);
        });
        break;
      case ie32f:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) WriteSingle(d + 4 * x, static_cast<float>(ReadWord(s + 2 * x) / 65535.0));
        });
        break;
      case ieRGB48:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) {
            Word v = ReadWord(s + 2 * x);
            WriteRGB48(d + 6 * x, v, v, v);
          }
        });
        break;
      default:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) {
            Byte v = static_cast<Byte>(ReadWord(s + 2 * x) >> 8);
            WriteRGBPixel(target, d, x, TRGB{v, v, v});
          }
        });
        break;
    }
  } else if (source == ie32f) {
    // Values outside 0..1 are limited to it; they would otherwise wrap into arbitrary levels.
    switch (target) {
      case ie8p:
        setGreyRamp();
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) d[x] = static_cast<Byte>(UnitToLevel(ReadSingle(s + 4 * x), 255));
        });
        break;
      case ie16g:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) WriteWord(d + 2 * x, static_cast<Word>(UnitToLevel(ReadSingle(s + 4 * x), 65535)));
        });
        break;
      case ieRGB48:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) {
            Word v = static_cast<Word>(UnitToLevel(ReadSingle(s + 4 * x), 65535));
            WriteRGB48(d + 6 * x, v, v, v);
          }
        });
        break;
      default:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x) {
            Byte v = static_cast<Byte>(UnitToLevel(ReadSingle(s + 4 * x), 255));
            WriteRGBPixel(target, d, x, TRGB{v, v, v});
          }
        });
        break;
    }
  } else if (source == ie24RGB) {
    switch (target) {
      case ie8p: {
        if (!Palette) break;
        // The quantizer fills a full palette of its own; all 256 entries become this image's.
        TRGB palette[256] = {};
        // The quantizer takes its colours from the whole source image and must outlive the row
        // loop, which asks it for the index of each pixel.
        TIEQuantizer quantizer(Source, palette, PaletteColors);
        std::memcpy(Palette.get(), palette, sizeof palette);
        rows([&](const Byte* s, Byte* d, Integer) {
          const TRGB* p = reinterpret_cast<const TRGB*>(s);
          for (Integer x = 0; x < w; ++x) d[x] = static_cast<Byte>(quantizer.RGBIndex(p[x]));
        });
        break;
      }
      case ie8g: {
        // The weights are read once: stores through a byte pointer could otherwise change them
        // for all the compiler knows, and it would load them again for every pixel.
        const Integer red = IEGrayWeights.Red, green = IEGrayWeights.Green, blue = IEGrayWeights.Blue;
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x, s += 3) d[x] = static_cast<Byte>((s[2] * red + s[1] * green + s[0] * blue) / 100);
        });
        break;
      }
      case ie32RGB:
        rows([&](const Byte* s, Byte* d, Integer) {
          for (Integer x = 0; x < w; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
          }
        });
        break;
      default:
        rows([&](const Byte* s, Byte* d, Integer) {
          const TRGB* p = reinterpret_cast<const TRGB*>(s);
          for (Integer x = 0; x < w; ++x) WriteRGBPixel(target, d, x, p[x]);
        });
        break;
    }
  } else if (source == ieRGB48) {
    rows([&](const Byte* s, Byte* d, Integer) {
      for (Integer x = 0; x < w; ++x) {
        const Byte* p = s + 6 * x;
        Word r = ReadWord(p), g = ReadWord(p + 2), b = ReadWord(p + 4);
        // Targets with 8 bits per channel take the high bytes; ie16g and ie32f are computed from
        // the full words to keep their precision.
        TRGB high = IECreateRGB(Byte(r >> 8), Byte(g >> 8), Byte(b >> 8));
        switch (target) {
          case ie16g: WriteWord(d + 2 * x, Grey16From16(r, g, b)); break;
          case ie32f: WriteSingle(d + 4 * x, GreyFFrom16(r, g, b)); break;
          default: WriteRGBPixel(target, d, x, high); break;
        }
      }
    });
  } else if (source == ieCMYK && target == ie24RGB) {
    // Whole rows through the CMYK profile, the colours each pixel's own conversion gives (the
    // formula pixel by pixel where the profile cannot be used).
    auto convert = [&](const Byte* s, Byte* d) {
      // A true result means the row is finished; otherwise the loop below converts it.
      if (IECMYKRowThroughProfile(s, reinterpret_cast<TRGB*>(d), w)) return;
      for (Integer x = 0; x < w; ++x) WriteRGBPixel(target, d, x, PixelToRGB(source, s, x, nullptr, 0));
    };
    // The profile takes several times the reading of the rows: bands of rows in memory are
    // shared by the processor's threads (a file-backed row is fetched by one thread at a time).
    const unsigned cores = std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
    // Small images stay on one thread: the limit is 65536 pixels, such as 256 x 256. There are
    // never more bands than rows.
    const Integer bands = Location == ieMemory && Source->Location == ieMemory && Int64(w) * Height >= (1 << 16)
                              ? Integer(std::min<Int64>(cores, Height))
                              : 1;
    std::vector<std::thread> threads;
    auto band = [&](Integer k) {
      // Each band ends where the next begins, so every row is converted once and no two threads
      // write the same row. With 10 rows and 3 bands they are 0-2, 3-5 and 6-9. The product is
      // taken in 64 bits so that it cannot overflow.
      for (Integer y = Integer(Int64(Height) * k / bands); y < Integer(Int64(Height) * (k + 1) / bands); ++y) {
        const Byte* s = static_cast<const Byte*>(Source->GetScanline(y));
        Byte* d = static_cast<Byte*>(GetScanline(y));
        if (s && d) convert(s, d);
      }
    };
    // Declared outside the try block because its value is needed afterwards: it is then the first
    // band without a thread. Band 0 is kept for the calling thread.
    Integer k = 1;
    try {
      for (; k < bands; ++k) threads.emplace_back(band, k);
    } catch (const std::system_error&) {
      // The bands no thread took are converted here.
    }
    band(0);
    // If starting the thread for band 5 of 8 fails, bands 1 to 4 are already running, and this
    // loop converts 5, 6 and 7 on the calling thread.
    for (Integer rest = k; rest < bands; ++rest) band(rest);
    // All threads must be joined before the access modes change back and before the vector is
    // destroyed, since destroying a joinable std::thread ends the program.
    for (std::thread& t : threads) t.join();
  } else if (source == ieCMYK || source == ieCIELab || source == ie32RGB) {
    // Only ie24RGB and ie32RGB targets arrive here; the rest went through ie24RGB above.
    rows([&](const Byte* s, Byte* d, Integer) {
      for (Integer x = 0; x < w; ++x) WriteRGBPixel(target, d, x, PixelToRGB(source, s, x, nullptr, 0));
    });
  }

  Source->Access = srcAccess;
  Access = dstAccess;
  Source->UnmapAllRows();
  UnmapAllRows();

  // The alpha channel is moved, not copied, and replaces one this bitmap already had. A bitmap
  // that is itself an alpha channel does not take one.
  if (Source->AlphaChannel && !IsAlphaChannel) {
    AlphaChannel = std::move(Source->AlphaChannel);
  }
  if (Location == ieTBitmap) UpdateTBitmapPalette();
}
