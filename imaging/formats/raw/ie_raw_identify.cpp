// Recognition of the raw containers (TIFF-based files with their maker notes, CIFF heaps, Fuji,
// Foveon, Phase One, Nucore, Rollei, and bare sensor dumps known by their size), the clean-up
// of the camera names, the defaults, and the final step after the camera table.
//
// Every offset here comes from the file. TIFF directories are read through the one directory
// reader, which checks each table against the stream; the chain of directories is followed only
// to offsets not seen before, CIFF heaps nest only so deep, and header lines stop with the file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "imaging/formats/raw/ie_raw.h"
#include "imaging/formats/raw/ie_raw_decoders.h"
#include "imaging/formats/tiff/ie_tiff_directory.h"

namespace {

// Heaps of a Canon file nest two or three deep; sub-directories are a handful.
constexpr Integer kMaxHeapDepth = 16;
// Counted over all heaps of one walk together, since nested calls share TCiffWalk::Records.
constexpr Integer kMaxHeapRecords = 65536;
constexpr Integer kMaxSubIFDs = 16;
// At 128 bytes a line, the Rollei header search ends after 128 KiB.
constexpr Integer kMaxHeaderLines = 1024;

// Every order value other than the Intel one counts as big-endian for the directory reader.
bool Little(const TIERawDecoder& S) { return S.order == kRawOrderIntel; }

// Bytes at Pos, fewer when the stream ends first (the rest zero).
void ReadAt(TIERawDecoder& S, Int64 Pos, void* Dest, Integer Count) {
  // Zeroing first gives callers defined bytes when the read comes up short or the position lies
  // outside the stream.
  std::memset(Dest, 0, size_t(Count));
  raw_seek(S, Pos);
  if (Pos >= 0 && Pos < raw_size(S)) S.stream->Read(Dest, Count);
}

// A zero divisor gives 0, the same value identify_raw sets before a balance has been read.
float Ratio(double A, double B) { return B == 0 ? 0.0f : float(A / B); }

// --- TIFF-based files -------------------------------------------------------------------

struct TTiffWalk {
  // State of one walk along the directory chain. The strip fields come from the last tag 273 met
  // and the sizes from the last directory that had one, so they can stem from different
  // directories.
  TIERawDecoder& S;
  Int64 Base;
  Integer LastWidth = 0, LastHeight = 0;
  Cardinal StripOffset = 0, SecondStrip = 0;
};

// The value as the raw walk reads it: a SHORT of count below 3 is its first item, anything else
// the whole 32-bit field.
Cardinal EntryValue(const TTIFFDirectory& D, const TTIFFEntry& E) {
  // TIFF packs a SHORT into the first two bytes of the field. In a big-endian file, reading all
  // four would turn 5 into 0x00050000.
  if (E.Type == 3 && E.Count < 3) return D.U16(E.Value);
  return D.ValueField(E);
}

Cardinal U32At(const TTIFFDirectory& D, Int64 Offset) {
  Byte b[4];
  // The 0 returned for an unreadable place is skipped by the caller that walks the tag 330 array.
  if (Offset < 0 || !D.ReadAt(UInt64(Offset), b, 4)) return 0;
  return D.U32(b);
}

void TextTag(const TTIFFDirectory& D, const TTIFFEntry& E, char* Name) {
  // Clearing the whole field and copying one byte less than its length keeps the name terminated
  // however long the text is.
  std::memset(Name, 0, kRawNamesLength);
  const AnsiString s = D.GetString(E.Tag);
  std::strncpy(Name, s.c_str(), kRawNamesLength - 1);
}

void ReadMakerNote(TIERawDecoder& S, Int64 Pos);

// Results go straight into S, so when several sub-directories give the same tag, the one read last
// wins.
void ReadSubIFD(TIERawDecoder& S, Int64 Base, Int64 Offset) {
  TTIFFDirectory d(S.stream, Little(S), Base);
  if (!d.LoadAt(Offset)) return;
  for (const TTIFFEntry& e : d.Entries()) {
    const Cardinal v = EntryValue(d, e);
    switch (e.Tag) {
      case 256: S.sensor_width = Integer(v); break;
      case 257: S.sensor_height = Integer(v); break;
      case 259: S.compression = Integer(v); break;
      case 262: S.photometric = Integer(v); break;
      // With a count of one the field is the offset itself; otherwise it points to a table, whose
      // first entry is taken.
      case 273: S.data_offset = Integer(e.Count == 1 ? v : U32At(d, v)); break;
      case 291:
        S.tone_curve_start = Integer(v);
        S.tone_curve_length = Integer(e.Count);
        break;
      default: break;
    }
  }
}

void ReadExifSubdir(TIERawDecoder& S, Int64 Base, Int64 Offset) {
  TTIFFDirectory d(S.stream, Little(S), Base);
  if (!d.LoadAt(Offset)) return;
  // The maker note is read just for these two makers, so S.make must be set by now. TIFF sorts its
  // tags upward, which puts 271 ahead of 34665 in the main directory.
  for (const TTIFFEntry& e : d.Entries())
    if (e.Tag == 37500 && (std::strncmp(S.make, "NIKON", 5) == 0 || std::strncmp(S.make, "OLYMPUS", 7) == 0))
      ReadMakerNote(S, Base + Int64(d.ValueField(e)));
}

// Walks the chain of directories that starts at the TIFF header found at Base; offsets inside it
// count from there. S.order is left at this header's byte order, and callers that need another
// must set it again.
void ReadTiffRawTags(TIERawDecoder& S, Int64 Base) {
  Byte head[8];
  ReadAt(S, Base, head, 8);
  S.order = head[0] | head[1] << 8;
  TTiffWalk w{S, Base};
  const Int64 size = raw_size(S);
  std::set<Int64> seen;
  Cardinal next = Little(S) ? Cardinal(head[4]) | Cardinal(head[5]) << 8 | Cardinal(head[6]) << 16 | Cardinal(head[7]) << 24
                            : Cardinal(head[4]) << 24 | Cardinal(head[5]) << 16 | Cardinal(head[6]) << 8 | head[7];
  while (next != 0) {
    const Int64 at = Int64(next) + Base;
    // The chain ends at an offset past the file or one already visited, which stops directories
    // that point back at each other.
    if (at >= size || !seen.insert(at).second) break;
    TTIFFDirectory d(S.stream, Little(S), Base);
    if (!d.LoadAt(next)) break;
    Integer width = 0, height = 0;
    for (const TTIFFEntry& e : d.Entries()) {
      const Cardinal v = EntryValue(d, e);
      switch (e.Tag) {
        // Fixed point with 8 fraction bits: 512 stands for a gain of 2.0.
        case 17: S.camera_wb_red = float(v) / 256; break;
        case 18: S.camera_wb_blue = float(v) / 256; break;
        case 256: width = Integer(v); break;
        case 257: height = Integer(v); break;
        case 271: TextTag(d, e, S.make); break;
        case 272: TextTag(d, e, S.model); break;
        case 273:
          w.StripOffset = v;
          // When the entry points to a table, this is the first offset in it. It is used for
          // Olympus files alone, after the walk.
          w.SecondStrip = U32At(d, v);
          break;
        case 274: {
          static const Integer kFlip[8] = {0, 1, 3, 2, 4, 6, 7, 5};
          // Orientations 1 to 8 become the flip codes, for example 6 to 6 and 8 to 5, the codes
          // the CIFF reader uses for 90 and 270 degrees. The mask keeps the index inside the table
          // for any value.
          S.flip = kFlip[(v - 1) & 7];
          break;
        }
        case 291:
          S.tone_curve_start = Integer(v);
          S.tone_curve_length = Integer(e.Count);
          break;
        case 305:
          // Clearing the maker makes identify_raw refuse the file, unless a later tag names a
          // maker again. Tag 305 sorts after 271, so the name is already there to be cleared.
          if (d.GetString(305).compare(0, 5, "Adobe") == 0) std::memset(S.make, 0, kRawNamesLength);
          break;
        case 324:
          std::memset(S.make, 0, kRawNamesLength);
          std::strcpy(S.make, "Leaf");
          // Width and height are those of this same directory; their tags 256 and 257 sort ahead
          // of 324.
          S.sensor_width = width;
          S.sensor_height = height;
          S.data_offset = Integer(e.Count < 2 ? v : U32At(d, v));
          break;
        case 330: {
          // A single sub-directory has its offset in the field itself; with more, the field points
          // to an array of 32-bit offsets.
          if (e.Count == 1) {
            ReadSubIFD(S, Base, v);
            break;
          }
          Int64 count = std::min<Int64>(e.Count, kMaxSubIFDs);
          if (std::strcmp(S.make, "Kodak") == 0) count = std::min<Int64>(count, 2);
          for (Int64 i = 0; i < count; ++i) {
            const Cardinal sub = U32At(d, Int64(v) + 4 * i);
            if (sub != 0) ReadSubIFD(S, Base, sub);
          }
          break;
        }
        case 33405: TextTag(d, e, S.model_extra); break;
        case 34665: ReadExifSubdir(S, Base, v); break;
        default: break;
      }
    }
    // A directory without a size must not wipe out the size seen in an earlier one.
    if (width || height) {
      w.LastWidth = width;
      w.LastHeight = height;
    }
    next = d.Next();
  }
  // Cutting the name at seven letters drops whatever follows OLYMPUS. The height is rounded up to
  // an even number, so 1935 becomes 1936.
  if (std::strncmp(S.make, "OLYMPUS", 7) == 0) {
    S.make[7] = 0;
    S.sensor_width = w.LastWidth;
    S.sensor_height = Integer((Int64(w.LastHeight) + 1) & ~Int64(1));
    S.data_offset = Integer(w.SecondStrip);
  }
  // The maker must match exactly here, as the names have not been normalised yet. The strip offset
  // replaces any offset taken from a sub-directory.
  if (std::strcmp(S.make, "Canon") == 0 && std::strcmp(S.model, "EOS D2000C") != 0) S.data_offset = Integer(w.StripOffset);
  // These files carry no maker, so the size of the last sized directory is what identifies them.
  if (!S.make[0] && w.LastWidth == 680 && w.LastHeight == 680) {
    std::strcpy(S.make, "Imacon");
    std::strcpy(S.model, "Ixpress");
  }
}

void ReadMakerNote(TIERawDecoder& S, Int64 Pos) {
  // A maker note may have its own byte order, while the caller is still in the middle of the outer
  // directory's data, so the order is put back at the end.
  const Integer savedOrder = S.order;
  char buf[10];
  ReadAt(S, Pos, buf, 10);
  Int64 base = 0, dir = 0;
  // Six bytes are compared, so the zero after the name has to match too. Such a note holds a
  // complete TIFF header 10 bytes in, and its offsets count from that header.
  if (std::memcmp(buf, "Nikon", 6) == 0) {
    base = Pos + 10;
    Byte h[8];
    ReadAt(S, base, h, 8);
    S.order = h[0] | h[1] << 8;
    const Cardinal ifd = Little(S) ? Cardinal(h[4]) | Cardinal(h[5]) << 8 | Cardinal(h[6]) << 16 | Cardinal(h[7]) << 24
                                   : Cardinal(h[4]) << 24 | Cardinal(h[5]) << 16 | Cardinal(h[6]) << 8 | h[7];
    dir = ifd;
  } else {
    // Without an embedded header the base stays 0, so values are positions in the file; the
    // directory starts after an 8-byte signature or right at Pos.
    dir = std::memcmp(buf, "OLYMP", 6) == 0 ? Pos + 8 : Pos;
  }
  TTIFFDirectory d(S.stream, Little(S), base);
  if (d.LoadAt(dir)) {
    for (const TTIFFEntry& e : d.Entries()) {
      // Unlike EntryValue, this takes a SHORT as 16 bits whatever its count.
      const Cardinal v = e.Type == 3 ? d.U16(e.Value) : d.ValueField(e);
      const Int64 at = Int64(v) + base;
      switch (e.Tag) {
        case 12: {
          raw_seek(S, at);
          // Each read moves the stream on, so the order of these variables is the order of the
          // numbers in the file.
          const double a = read_u32(S), b = read_u32(S), c = read_u32(S), e4 = read_u32(S);
          S.camera_wb_red = Ratio(a, b);
          S.camera_wb_blue = Ratio(c, e4);
          break;
        }
        case 140: S.tone_curve_start = Integer(at + 2112); break;
        case 150: S.tone_curve_start = Integer(at + 2); break;
        case 151:
          // The blank at the end belongs to the match: names are trimmed later, in NormaliseNames.
          if (std::strcmp(S.model, "NIKON D100 ") == 0) {
            raw_seek(S, at + 72);
            S.camera_wb_red = float(read_u16(S)) / 256;
            S.camera_wb_blue = float(read_u16(S)) / 256;
          } else if (std::strcmp(S.model, "NIKON D2H") == 0) {
            raw_seek(S, at + 10);
            const double a = read_u16(S), b = read_u16(S), c = read_u16(S), e4 = read_u16(S);
            S.camera_wb_red = Ratio(a, b);
            // Blue is the fourth number over the third here, the reverse of the D70 branch below.
            S.camera_wb_blue = Ratio(e4, c);
          } else if (std::strcmp(S.model, "NIKON D70") == 0) {
            raw_seek(S, at + 20);
            const double a = read_u16(S), b = read_u16(S), c = read_u16(S), e4 = read_u16(S);
            S.camera_wb_red = Ratio(a, b);
            S.camera_wb_blue = Ratio(c, e4);
          }
          break;
        case 4119: S.camera_wb_red = float(v) / 256; break;
        case 4120: S.camera_wb_blue = float(v) / 256; break;
        default: break;
      }
    }
  }
  S.order = savedOrder;
}

// --- CIFF heaps (Canon CRW) ---------------------------------------------------------------

struct TCiffWalk {
  // One walk is shared by all nested heaps: a record in one heap can set Index and a record in
  // another can use it. Index stays at -1 until record 0x102A is met.
  TIERawDecoder& S;
  Integer Index = -1;  // the white-balance entry the camera used
  Integer Records = 0;
};

// Four 16-bit numbers give red as second over first and blue as third over fourth: 500, 1000, 900,
// 1000 gives 2.0 and 0.9. With a zero divisor red becomes 0 and blue keeps the bare third number.
void ReadCameraBalance(TIERawDecoder& S, Int64 At) {
  raw_seek(S, At);
  const double a = read_u16(S), b = read_u16(S), c = read_u16(S), d = read_u16(S);
  S.camera_wb_red = float(a);
  if (a != 0) S.camera_wb_red = float(b / a);
  S.camera_wb_blue = float(c);
  if (d != 0) S.camera_wb_blue = float(c / d);
}

void ReadCanonWhiteBlock(TIERawDecoder& S, Int64 At) {
  raw_seek(S, At + 2);
  // The block is used only if its header matches and its sample width is 10 or 12 bits; otherwise
  // S.white keeps the zeros set by identify_raw.
  if (read_u32(S) != 0x80008 || read_u32(S) == 0) return;
  const Integer bits = read_u16(S);
  if (bits != 10 && bits != 12) return;
  Cardinal store = 0;
  Integer held = 0, refill = 0;
  for (Integer i = 0; i < 8; ++i)
    for (Integer j = 0; j < 8; ++j) {
      while (held < bits) {
        // The words are masked alternately with the two constants, beginning with 1040, so they
        // must be taken strictly in sequence from the start.
        const Cardinal w = Cardinal(read_u16(S)) ^ (refill++ % 2 == 0 ? 1040u : 17907u);
        // At most 11 bits are left over when a word is added, so 27 at most are in use and the
        // 32-bit store loses none of them.
        store = (store << 16) | w;
        held += 16;
      }
      const Cardinal v = (store >> (held - bits)) & ((1u << bits) - 1);
      held -= bits;
      // Samples are raised to 14 bits whichever width they have: a 10-bit 1023 becomes 16368.
      S.white[i][j] = Word(v << (14 - bits));
    }
}

// A heap ends with a 32-bit offset to its directory, which holds a count and then records of 10
// bytes: type, length, offset. Offsets count from the start of the heap. Records are handled in
// file order, and several cases rely on the model or Index set by earlier ones.
void ReadCiffRecords(TCiffWalk& W, Int64 Offset, Int64 Length, Integer Depth) {
  TIERawDecoder& S = W.S;
  // The length test also catches a negative length, which the first call passes when the header
  // claims to be longer than the file.
  if (Depth > kMaxHeapDepth || Length < 4) return;
  const Int64 size = raw_size(S);
  if (Offset < 0 || Offset + Length > size) return;
  raw_seek(S, Offset + Length - 4);
  const Int64 dir = Offset + Int64(read_u32(S));
  if (dir < 0 || dir + 2 > size) return;
  raw_seek(S, dir);
  const Integer count = read_u16(S);
  for (Integer i = 0; i < count && W.Records < kMaxHeapRecords; ++i, ++W.Records) {
    const Int64 rec = dir + 2 + Int64(i) * 10;
    if (rec + 10 > size) return;
    // The cases below move the stream, so each record is sought afresh.
    raw_seek(S, rec);
    const Integer type = read_u16(S);
    const Cardinal length = read_u32(S);
    const Int64 data = Offset + Int64(read_u32(S));
    switch (type) {
      case 0x080A: {
        // Both names come from the file unterminated as often as not: each is cut to its field.
        char buf[2 * kRawNamesLength] = {};
        ReadAt(S, data, buf, 2 * kRawNamesLength);
        std::memset(S.make, 0, kRawNamesLength);
        std::memset(S.model, 0, kRawNamesLength);
        // The model follows the zero that ends the maker: in "Canon", zero, "Canon EOS 10D" the
        // maker is 5 long and the model starts at byte 6.
        const size_t makeLength = strnlen(buf, kRawNamesLength - 1);
        std::memcpy(S.make, buf, makeLength);
        // A maker that fills its field leaves no room for a separator, so no model is taken.
        // Otherwise the model starts early enough for a full-length copy to stay inside buf.
        if (makeLength < kRawNamesLength - 1) {
          const char* model = buf + makeLength + 1;
          std::memcpy(S.model, model, strnlen(model, kRawNamesLength - 1));
        }
        break;
      }
      case 0x102A:
        raw_seek(S, data + 14);
        W.Index = read_u16(S);
        // These two models have their entry 6 renumbered to 7, which keeps them clear of the
        // special case for 6 in record 0x102C.
        if (W.Index == 6 && (std::strcmp(S.model, "Canon EOS DIGITAL REBEL") == 0 ||
                             std::strcmp(S.model, "Canon EOS 300D DIGITAL") == 0))
          W.Index = 7;
        break;
      case 0x102C:
        if (std::strcmp(S.model, "Canon PowerShot G1") == 0 || std::strcmp(S.model, "Canon PowerShot Pro90 IS") == 0) {
          raw_seek(S, data + 120);
          // The numbers are stored in the order 01, 00, 10, 11, so the targets are not in
          // sequence.
          S.white[0][1] = Word(read_u16(S) << 4);
          S.white[0][0] = Word(read_u16(S) << 4);
          S.white[1][0] = Word(read_u16(S) << 4);
          S.white[1][1] = Word(read_u16(S) << 4);
        } else {
          raw_seek(S, data + 100);
          // A zero here means this block holds no balance. Index 15 then lets record 0x1030 supply
          // the white block instead. The test moves the stream, which does no harm because
          // ReadCameraBalance seeks for itself.
          if (W.Index == 6 && read_u32(S) == 0)
            W.Index = 15;
          else
            ReadCameraBalance(S, data + 100);
        }
        break;
      case 0x0032:
        if (std::strcmp(S.model, "Canon EOS D30") == 0) {
          ReadCameraBalance(S, data + 72);
        } else if (S.camera_wb_red == 0) {
          static const Integer kEntry[6] = {1, 2, 3, 4, 5, 1};
          // Entries are 8 bytes apart: Index 2 selects entry 3 and reads at data + 104. An Index
          // outside the table falls back to the first entry.
          const Integer at = W.Index >= 0 && W.Index < 6 ? 8 * kEntry[W.Index] : 0;
          ReadCameraBalance(S, data + 80 + at);
        }
        break;
      case 0x10A9:
        if (std::strcmp(S.model, "Canon EOS 10D") == 0) {
          static const Integer kEntry[10] = {0, 1, 3, 4, 5, 6, 0, 0, 2, 8};
          // Index 8 maps to entry 2, read at data + 18. An Index outside the table uses entry 0.
          const Integer index = W.Index >= 0 && W.Index < 10 ? kEntry[W.Index] : 0;
          raw_seek(S, data + 8 * index + 2);
          const double a = read_u16(S), b = read_u16(S), c = read_u16(S), d = read_u16(S);
          // The ratios are the other way up from those in ReadCameraBalance, which is why that
          // function is not used here.
          S.camera_wb_red = Ratio(a, b);
          S.camera_wb_blue = Ratio(d, c);
        }
        break;
      case 0x1030:
        // Index exceeds 14 either because record 0x102C set it to 15 or because 0x102A gave it so;
        // both records have to come first.
        if (W.Index > 14) ReadCanonWhiteBlock(S, data);
        break;
      case 0x1031:
        raw_seek(S, data + 2);
        S.sensor_width = read_u16(S);
        S.sensor_height = read_u16(S);
        break;
      case 0x180E:
        raw_seek(S, data);
        S.timestamp = Integer(read_u32(S));
        break;
      // This type carries its value in the length field and has no data elsewhere.
      case 0x580E: S.timestamp = Integer(length); break;
      case 0x1810: {
        raw_seek(S, data + 12);
        const Cardinal turn = read_u32(S);
        // Degrees become the same codes as in kFlip; any other angle leaves the flip as it was.
        if (turn == 90) S.flip = 6;
        if (turn == 180) S.flip = 3;
        if (turn == 270) S.flip = 5;
        break;
      }
      case 0x1835:
        raw_seek(S, data);
        // Held to 0, 1 or 2 whatever the file says.
        S.canon_table = Integer(std::min<Cardinal>(read_u32(S), 2));
        break;
      default:
        // Types 0x28xx and 0x30xx are heaps themselves. Depth, the shared record count and the
        // range check at the top keep a heap that contains itself from recursing without end.
        if ((type >> 8) == 0x28 || (type >> 8) == 0x30) ReadCiffRecords(W, data, Int64(length), Depth + 1);
        break;
    }
  }
}

// --- other containers ---------------------------------------------------------------------

Integer DecimalValue(const std::string& Text) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  if (i >= Text.size() || Text[i] < '0' || Text[i] > '9') return 0;
  Int64 v = 0;
  for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
    v = v * 10 + (Text[i] - '0');
    // Checked after every digit, so the 64-bit value cannot overflow however many digits follow.
    if (v > 0x7FFFFFFF) return 0;
  }
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\r' || Text[i] == '\n' || Text[i] == 0)) ++i;
  if (i < Text.size()) return 0;
  return Integer(negative ? -v : v);
}

// Lines of 128 bytes up to the one that begins "EOHD". The header ends with the file at the
// latest, and after a bounded number of lines: a file without its end line is read to its end
// once, not for ever.
void ReadRolleiHeader(TIERawDecoder& S) {
  Integer tx = 0, ty = 0;
  raw_seek(S, 0);
  bool ended = false;
  for (Integer n = 0; n < kMaxHeaderLines; ++n) {
    char line[129] = {};
    // A line the file cuts short is no line: its value may have lost digits.
    if (S.stream->Read(line, 128) < 128) break;
    if (std::strncmp(line, "EOHD", 4) == 0) {
      ended = true;
      break;
    }
    // Lines without an equals sign carry no value and are passed over.
    const char* eq = static_cast<const char*>(std::memchr(line, '=', 128));
    if (!eq) continue;
    // Keys keep their padding, so the comparisons below include the trailing blanks.
    const std::string key(line, size_t(eq - line));
    std::string value(eq + 1, size_t(line + 128 - eq - 1));
    value = value.substr(0, value.find('\0'));
    const Integer v = DecimalValue(value);
    if (key == "HDR") S.data_offset = v;
    if (key == "X  ") S.sensor_width = v;
    if (key == "Y  ") S.sensor_height = v;
    if (key == "TX ") tx = v;
    if (key == "TY ") ty = v;
  }
  // The thumbnail's size only moves the data: a product beyond any file leaves it past the end.
  const Int64 skip = Int64(std::clamp(tx, 0, 1 << 24)) * std::clamp(ty, 0, 1 << 24) * 2;
  // The sensor data follow a thumbnail of two bytes a pixel: a header of 1024 and a 160 by 120
  // thumbnail put them at 39424.
  S.data_offset = Integer(std::min<Int64>(Int64(S.data_offset) + skip, 0x7FFFFFFF));
  // Damage is noted but does not stop the recognition; the values read so far are kept.
  if (!ended) S.container_damage = "the Rollei header ends before its end line (EOHD): the file is cut short";
  std::strcpy(S.make, "Rollei");
  std::strcpy(S.model, "d530flex");
}

// The last four bytes of the file locate a directory. From there the code searches for a marker,
// follows the offset after it to a block of names and values, and takes maker, model and time from
// that text. The image size is read from the fixed place 248.
void ParseFoveon(TIERawDecoder& S) {
  S.order = kRawOrderIntel;
  const Int64 size = raw_size(S);
  raw_seek(S, size - 4);
  const Int64 dir = read_u32(S);
  if (dir >= size) return;
  raw_seek(S, dir);
  bool found = false;
  // The search goes in steps of four bytes from the directory's start, so the marker is found only
  // at such a distance.
  while (raw_tell(S) + 4 <= size)
    if (read_u32(S) == 0x464D4143) {
      found = true;
      break;
    }
  if (!found) return;
  const Int64 o = read_u32(S);
  raw_seek(S, o + 8);
  const Int64 n = read_u32(S);
  // The text starts after 24 bytes of header and n entries of 8 bytes, and is taken to run up to
  // the directory.
  const Int64 start = o + 8 * n + 24;
  if (start < 0 || start >= dir) return;
  const Int64 units = (dir - start) / 2;
  std::vector<char> text = raw_work_buffer<char>(units + 1, "parse_foveon()");
  raw_seek(S, start);
  // Characters are 16 bits wide; the low byte is kept.
  for (Int64 i = 0; i < units; ++i) text[size_t(i)] = char(read_u16(S) & 0xFF);
  // This extra zero stops the last string from running past the buffer when the file leaves it
  // unterminated.
  text[size_t(units)] = 0;
  size_t at = 0;
  auto next = [&]() {
    std::string s(&text[at]);
    at += s.size() + 1;
    return s;
  };
  while (at < size_t(units)) {
    const std::string key = next();
    // A key at the very end has no value, and reading one would start beyond the text.
    if (at >= size_t(units)) break;
    const std::string value = next();
    if (key == "CAMMANUF") std::strncpy(S.make, value.c_str(), kRawNamesLength - 1);
    if (key == "CAMMODEL") std::strncpy(S.model, value.c_str(), kRawNamesLength - 1);
    if (key == "TIME") S.timestamp = DecimalValue(value);
  }
  raw_seek(S, 248);
  S.sensor_width = Integer(read_u32(S));
  S.sensor_height = Integer(read_u32(S));
}

// The caller sets S.model first, since the special case below tests it, and S.data_offset, since
// the header's value is added to it: 4096 for files starting with BM, 0 for those starting with
// BR.
void ReadNucoreHeader(TIERawDecoder& S) {
  std::strcpy(S.make, "Nucore");
  S.order = kRawOrderIntel;
  raw_seek(S, 10);
  S.data_offset = Integer(Int64(S.data_offset) + read_u32(S));
  raw_skip(S, 4);
  S.sensor_width = Integer(read_u32(S));
  S.sensor_height = Integer(read_u32(S));
  if (S.model[0] == 'B' && S.sensor_width == 2597) {
    S.sensor_width = 2598;
    S.data_offset -= 4096;
  }
}

bool HeadHas(const Byte* Head, Integer At, const char* Text) {
  // The zero that ends Text is not compared. The caller must keep At plus the length within the 32
  // bytes of head; "ARECOYK" at 25 just fits.
  return std::memcmp(Head + At, Text, std::strlen(Text)) == 0;
}

struct TSizeRow {
  Int64 Size;
  const char* Make;
  const char* Model;
};
// Dumps without a header are known by their exact length in bytes. Each size appears once, so at
// most one row matches.
const TSizeRow kBySize[] = {
    {62464, "Kodak", "DC20"},         {124928, "Kodak", "DC20"},       {2465792, "NIKON", "E950"},
    {2940928, "NIKON", "E2100"},      {4771840, "NIKON", "E990"},      {5865472, "NIKON", "E4500"},
    {5869568, "NIKON", "E4300"},      {787456, "Creative", "PC-CAM 600"}, {1976352, "Casio", "QV-2000UX"},
    {3217760, "Casio", "QV-3*00EX"},  {6218368, "Casio", "QV-5700"},   {7684000, "Casio", "QV-4000"},
    {9313536, "Casio", "EX-P600"},    {4841984, "Pentax", "Optio S"},  {6114240, "Pentax", "Optio S4"},
    {12582980, "Sinar", ""},
};

// The names as the camera rows know them: one maker word, no trailing blanks, no maker in front
// of the model.
void NormaliseNames(TIERawDecoder& S) {
  // The names may have been copied from the file, so each is terminated before any string function
  // runs over it.
  S.make[kRawNamesLength - 1] = S.model[kRawNamesLength - 1] = S.model_extra[kRawNamesLength - 1] = 0;
  for (const char* word : {"Canon", "NIKON", "Kodak", "PENTAX", "MINOLTA", "Minolta", "Konica"})
    if (std::strstr(S.make, word)) {
      std::memset(S.make, 0, kRawNamesLength);
      std::strcpy(S.make, word);
    }
  if (std::strncmp(S.make, "KODAK", 5) == 0) {
    S.make[16] = 0;
    S.model[16] = 0;
  }
  for (char* name : {S.make, S.model}) {
    size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
  }
  const size_t makeLength = std::strlen(S.make);
  // "Canon EOS 10D" by "Canon" becomes "EOS 10D": the name and the blank after it, 6 bytes, are
  // cut.
  if (makeLength > 0 && std::strncmp(S.model, S.make, makeLength) == 0) {
    // The limit matters when the model is just the maker's name; there is no blank to skip then,
    // and the model becomes empty.
    const size_t cut = std::min(std::strlen(S.model), makeLength + 1);
    std::memmove(S.model, S.model + cut, kRawNamesLength - cut);
    std::memset(S.model + kRawNamesLength - cut, 0, cut);
  }
}

// Decides which of the two Nikon loaders applies. It compares the model without its maker, so it
// must run after NormaliseNames.
bool NikonDataIsCompressed(TIERawDecoder& S) {
  if (S.compression != 34713) return false;
  if (std::strcmp(S.model, "D100") != 0) return true;
  Byte test[256];
  ReadAt(S, S.data_offset, test, 256);
  // For the D100 the compression tag does not settle it. If every 16th byte of the first 256 is
  // zero, the data count as uncompressed; a single non-zero one makes them compressed.
  for (Integer i = 15; i < 256; i += 16)
    if (test[i]) return true;
  return false;
}

}  // namespace

// Returns 0 when the file can be decoded and 1 when it is not recognised. The container is found
// from the first 32 bytes, its reader fills in names, size and data offset, the names are
// normalised, defaults are set, and the DNG tags or the camera table adjust them. The stream is
// left at the sensor data.
Integer identify_raw(TIERawDecoder& S) {
  // The container readers write just the fields they find, so everything they may leave alone
  // starts from a known value.
  S.sensor_height = S.sensor_width = S.flip = 0;
  std::memset(S.make, 0, kRawNamesLength);
  std::memset(S.model, 0, kRawNamesLength);
  std::memset(S.model_extra, 0, kRawNamesLength);
  std::memset(S.white, 0, sizeof S.white);
  S.camera_wb_red = S.camera_wb_blue = 0;
  S.timestamp = S.data_offset = S.tone_curve_start = S.tone_curve_length = S.compression = 0;
  S.ff_stuffing = 0;
  S.canon_table = 0;
  S.dng = TIERawDng{};
  S.container_damage = nullptr;
  bool tiffContainer = false;

  Byte head[32];
  ReadAt(S, 0, head, 32);
  S.order = head[0] | head[1] << 8;
  raw_seek(S, 2);
  const Cardinal headerLength = read_u32(S);
  const Int64 fileSize = raw_size(S);

  // The marker may stand anywhere in the first 32 bytes. It is looked for first, because such a
  // file could also begin with a byte-order mark and be taken for a TIFF.
  const Byte* phase = std::search(head, head + 32, reinterpret_cast<const Byte*>("MMMMRawT"),
                                  reinterpret_cast<const Byte*>("MMMMRawT") + 8);
  if (phase != head + 32) {
    std::strcpy(S.make, "Phase One");
    S.data_offset = Integer(phase - head);
    raw_seek(S, S.data_offset + 8);
    raw_skip(S, Int64(read_u32(S)) + 136);
    S.sensor_width = Integer(read_u32(S));
    raw_skip(S, 12);
    S.sensor_height = Integer(read_u32(S));
  } else if (S.order == kRawOrderIntel || S.order == kRawOrderMotorola) {
    if (HeadHas(head, 6, "HEAPCCDR")) {
      S.data_offset = Integer(headerLength);
      // The rest of the file after the header is the outermost heap.
      TCiffWalk w{S};
      ReadCiffRecords(w, headerLength, fileSize - Int64(headerLength), 0);
      // No balance entry chosen: the camera's balance is unknown (Canon EOS D30 stores its own).
      if (w.Index == 0 && std::strcmp(S.model, "Canon EOS D30") != 0) S.camera_wb_red = -1;
    } else if (!identify_dng(S)) {
      // Reached when identify_dng has declined the file, as a DNG is a TIFF container too.
      ReadTiffRawTags(S, 0);
      tiffContainer = true;
      // Without a sensor size there is nothing to decode; the emptied maker makes the function
      // return 1 further down.
      if (std::strncmp(S.make, "NIKON", 5) == 0 && S.sensor_width == 0) std::memset(S.make, 0, kRawNamesLength);
    }
  } else if (head[0] == 0 && HeadHas(head, 1, "MRM")) {
    // The embedded TIFF header at 48 also sets S.order, which the reads below depend on.
    ReadTiffRawTags(S, 48);
    raw_seek(S, 4);
    S.data_offset = Integer(read_u32(S) + 8);
    raw_seek(S, 24);
    S.sensor_height = read_u16(S);
    S.sensor_width = read_u16(S);
    raw_seek(S, 12);
    // Two blocks of variable length lie in between; each is skipped by its own stored length.
    raw_skip(S, Int64(read_u32(S)) + 4);
    raw_skip(S, Int64(read_u32(S)) + 12);
    const double a = read_u16(S), b = read_u16(S), c = read_u16(S), d = read_u16(S);
    S.camera_wb_red = Ratio(a, b);
    S.camera_wb_blue = Ratio(d, c);
  } else if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE1 && HeadHas(head, 6, "Exif")) {
    raw_seek(S, 4);
    // The segment's length field at 4 counts itself, so the segment ends at 4 plus its value.
    // Another 0xFF there begins the next JPEG marker and means an ordinary picture; other bytes
    // mean raw data follow.
    const Int64 after = Int64(read_u16(S)) + 4;
    Byte c = 0xFF;
    ReadAt(S, after, &c, 1);
    // ReadAt gives 0 past the end, which would pass for raw data, so a file that stops here is
    // treated as a plain JPEG.
    if (after >= fileSize) c = 0xFF;
    if (c != 0xFF) ReadTiffRawTags(S, 12);
  } else if (head[0] == 'B' && head[1] == 'M') {
    S.data_offset = 4096;
    S.order = kRawOrderIntel;
    raw_seek(S, 38);
    const Cardinal x = read_u32(S), y = read_u32(S);
    // An ordinary bitmap fails this test, keeps an empty maker and is refused.
    if (x == 2834 && y == 2834) {
      std::strcpy(S.model, "BMQ");
      ReadNucoreHeader(S);
    }
  } else if (head[0] == 'B' && head[1] == 'R') {
    std::strcpy(S.model, "RAW");
    ReadNucoreHeader(S);
  } else if (HeadHas(head, 25, "ARECOYK")) {
    std::strcpy(S.make, "CONTAX");
    std::strcpy(S.model, "N DIGITAL");
  } else if (HeadHas(head, 0, "FUJIFILM")) {
    raw_seek(S, 84);
    ReadTiffRawTags(S, Int64(read_u32(S)) + 12);
    // ReadTiffRawTags took over the byte order of the embedded header; the field at 100 belongs to
    // the outer file, which is big-endian.
    S.order = kRawOrderMotorola;
    raw_seek(S, 100);
    S.data_offset = Integer(read_u32(S));
  } else if (HeadHas(head, 0, "DSC-Image")) {
    ReadRolleiHeader(S);
  } else if (HeadHas(head, 0, "FOVb")) {
    ParseFoveon(S);
  } else {
    for (const TSizeRow& r : kBySize)
      if (r.Size == fileSize) {
        std::strcpy(S.make, r.Make);
        std::strcpy(S.model, r.Model);
      }
  }

  NormaliseNames(S);
  // An empty maker is how all the branches above report that they did not recognise the file.
  if (!S.make[0]) return 1;
  // No sensor is this large; the rows' arithmetic on sizes stays well inside 32 bits below it.
  constexpr Integer kMaxSide = 1 << 24;
  if (S.sensor_width < 0 || S.sensor_height < 0 || S.sensor_width > kMaxSide || S.sensor_height > kMaxSide) return 1;

  // These defaults have to precede apply_dng_tags and apply_camera_table, so that what those set
  // is not overwritten.
  S.load_raw = nullptr;
  S.height = S.sensor_height;
  S.width = S.sensor_width;
  S.active_top = S.active_left = 0;
  S.colors = 3;
  S.filters = 0x94949494;
  S.black = 0;
  S.cmy_sensor = S.three_layer_sensor = S.use_fixed_matrix = 0;
  for (float& m : S.wb_multipliers) m = 1;
  S.column_repeat = S.row_repeat = 1;
  S.saturation_level = 0x4000;

  S.canon_file = !S.dng.Present && std::strcmp(S.make, "Canon") == 0;
  if (S.dng.Present) {
    // A DNG says itself how to read it, whichever camera made it.
    if (apply_dng_tags(S) != 0) return 1;
  } else {
    if (S.canon_file) {
      // Canon files that are not CIFF get the lossless loader and a different filter pattern. A
      // CIFF file without a sensor size gets no loader here.
      if (!HeadHas(head, 6, "HEAPCCDR")) {
        S.filters = 0x61616161;
        S.load_raw = lossless_huffman_load_raw;
      } else if (S.sensor_width) {
        S.load_raw = canon_compressed_load_raw;
      }
    }
    if (std::strcmp(S.make, "NIKON") == 0)
      S.load_raw = NikonDataIsCompressed(S) ? nikon_compressed_load_raw : nikon_12bit_load_raw;
    if (apply_camera_table(S) != 0) return 1;
  }

  // The final step.
  if (!S.load_raw || S.height <= 0 || S.width <= 0 || S.height > kMaxSide || S.width > kMaxSide) return 1;
  // A TIFF container's header lies at its first byte: a place of 0 for the sensor data is one
  // its directories never gave (or lost where the file is cut).
  if (tiffContainer && S.data_offset <= 0 && !S.container_damage)
    S.container_damage = "the camera raw file does not say where its sensor data lie (is it cut short?)";
  if (!S.sensor_height) S.sensor_height = S.height;
  if (!S.sensor_width) S.sensor_width = S.width;
  if (S.colors == 4 && !S.use_fixed_matrix) cmyg_to_rgb_coefficients(S);
  if (S.use_fixed_matrix)
    for (Integer c = 0; c < S.colors; ++c) {
      S.fixed_matrix[0][c] *= S.opt_red_factor;
      S.fixed_matrix[2][c] *= S.opt_blue_factor;
    }
  // Each filter field of four bits holds two colours of two bits. 9 is the pair 2, 1 and 6 the
  // pair 1, 2; the additions turn the 1 into a 3, so the green beside blue becomes a colour of its
  // own. 0x94949494 becomes 0xB4B4B4B4. The results 11 and 14 fit in four bits, so nothing carries
  // into the next field.
  if (S.opt_four_color && S.filters && S.colors == 3) {
    for (Integer shift = 0; shift < 32; shift += 4) {
      const Cardinal field = (S.filters >> shift) & 15;
      if (field == 9) S.filters += 2u << shift;
      if (field == 6) S.filters += 8u << shift;
    }
    S.colors = 4;
    // The second green starts with the same multiplier as the first.
    S.wb_multipliers[3] = S.wb_multipliers[1];
    // Green's share is halved and given to both greens, so their sum weighs as much as the single
    // green did.
    if (S.use_fixed_matrix)
      for (auto& row : S.fixed_matrix) row[3] = row[1] /= 2;
  }
  // Identification reads wherever the file points; only what the decoder reads counts as data.
  S.short_reads = 0;
  S.bits_ran_out = false;
  S.phantom_bits = 0;
  // The loader starts reading from here, so the position must be set after all the reads above.
  raw_seek(S, S.data_offset);
  return 0;
}
