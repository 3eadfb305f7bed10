#include "media/engine/stated_file_size.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using TBytes = std::vector<unsigned char>;

// The file's first Count bytes at most (fewer when it is shorter); empty when it cannot be read.
// Read a piece at a time, so that a small file costs no more than its size.
TBytes ReadHead(const AnsiString& LocalPath, size_t Count) {
  TBytes bytes;
  std::FILE* file = std::fopen(LocalPath.c_str(), "rb");
  if (!file) return bytes;
  unsigned char piece[16384];
  while (bytes.size() < Count) {
    const size_t read = std::fread(piece, 1, std::min(sizeof piece, Count - bytes.size()), file);
    if (read == 0) break;
    bytes.insert(bytes.end(), piece, piece + read);
  }
  std::fclose(file);
  return bytes;
}

// An EBML size field at At: its value, or UINT64_MAX where every bit of it is set (a size left
// open). False where the field is malformed or does not fit in what was read.
bool EbmlSize(const TBytes& B, size_t& At, uint64_t& Value) {
  if (At >= B.size()) return false;
  const unsigned first = B[At];
  size_t length = 1;
  unsigned marker = 0x80;
  while (length <= 8 && !(first & marker)) {
    ++length;
    marker >>= 1;
  }
  if (length > 8 || length > B.size() - At) return false;
  uint64_t value = first & (marker - 1);
  bool open = value == marker - 1;
  for (size_t i = 1; i < length; ++i) {
    value = value << 8 | B[At + i];
    open = open && B[At + i] == 0xFF;
  }
  At += length;
  Value = open ? UINT64_MAX : value;
  return true;
}

// Matroska: an EBML header, then the segment, whose size says where the file's data ends.
uint64_t MatroskaStatedSize(const TBytes& B) {
  static const unsigned char ebml[] = {0x1A, 0x45, 0xDF, 0xA3}, segment[] = {0x18, 0x53, 0x80, 0x67};
  if (B.size() < 4 || std::memcmp(B.data(), ebml, 4) != 0) return 0;
  size_t at = 4;
  uint64_t size = 0;
  if (!EbmlSize(B, at, size) || size == UINT64_MAX || size > B.size() - at) return 0;
  at += static_cast<size_t>(size);
  // Padding a writer may leave before the segment.
  while (at < B.size() && B[at] == 0xEC) {
    ++at;
    if (!EbmlSize(B, at, size) || size == UINT64_MAX || size > B.size() - at) return 0;
    at += static_cast<size_t>(size);
  }
  if (B.size() - at < 4 || std::memcmp(B.data() + at, segment, 4) != 0) return 0;
  at += 4;
  if (!EbmlSize(B, at, size) || size == UINT64_MAX || size > UINT64_MAX - at) return 0;
  return at + size;
}

uint32_t BigEndian(const TBytes& B, size_t At, size_t Count) {
  uint32_t value = 0;
  for (size_t i = 0; i < Count; ++i) value = value << 8 | B[At + i];
  return value;
}

// Steps over one AMF0 value at At (its type byte first), inside [At, End). False where it is
// malformed, runs past End, nests too deep or is of a kind script data does not hold.
bool SkipAmfValue(const TBytes& B, size_t& At, size_t End, int Depth);

// The properties of an AMF0 object, up to its end marker. Where Wanted is given, a number
// property of that name is stored in Found and ends the walk.
bool WalkAmfProperties(const TBytes& B, size_t& At, size_t End, int Depth, const char* Wanted, double* Found) {
  for (;;) {
    if (End - At < 2) return false;
    const size_t length = BigEndian(B, At, 2);
    At += 2;
    if (length == 0) {
      if (At >= End || B[At] != 9) return false;
      ++At;
      return true;
    }
    if (End - At < length + 1) return false;
    const bool match = Wanted && length == std::strlen(Wanted) && std::memcmp(B.data() + At, Wanted, length) == 0;
    At += length;
    if (match && B[At] == 0 && End - At >= 9) {
      uint64_t bits = 0;
      for (size_t i = 1; i <= 8; ++i) bits = bits << 8 | B[At + i];
      std::memcpy(Found, &bits, sizeof bits);
      return true;
    }
    if (!SkipAmfValue(B, At, End, Depth + 1)) return false;
  }
}

bool SkipAmfValue(const TBytes& B, size_t& At, size_t End, int Depth) {
  if (Depth > 8 || At >= End) return false;
  const unsigned type = B[At++];
  const size_t left = End - At;
  size_t skip = 0;
  switch (type) {
    case 0:  // number
    case 11:  // date (and its time zone, below)
      skip = type == 0 ? 8 : 10;
      break;
    case 1:  // boolean
      skip = 1;
      break;
    case 2:  // string
    case 7:  // reference
      if (left < 2) return false;
      skip = 2 + (type == 2 ? BigEndian(B, At, 2) : 0);
      break;
    case 12:  // long string
      if (left < 4) return false;
      skip = 4 + static_cast<size_t>(BigEndian(B, At, 4));
      break;
    case 5:  // null
    case 6:  // undefined
      return true;
    case 3:  // object
      return WalkAmfProperties(B, At, End, Depth, nullptr, nullptr);
    case 8:  // array of named values
      if (left < 4) return false;
      At += 4;
      return WalkAmfProperties(B, At, End, Depth, nullptr, nullptr);
    case 10: {  // array of values; each takes a byte at least, so the count is bounded by the data
      if (left < 4) return false;
      const uint32_t count = BigEndian(B, At, 4);
      At += 4;
      for (uint32_t i = 0; i < count; ++i)
        if (!SkipAmfValue(B, At, End, Depth + 1)) return false;
      return true;
    }
    default:
      return false;
  }
  if (left < skip) return false;
  At += skip;
  return true;
}

// FLV: the script data at the file's start (onMetaData) may give the whole file's size.
uint64_t FlvStatedSize(const TBytes& B) {
  if (B.size() < 9 || std::memcmp(B.data(), "FLV", 3) != 0) return 0;
  size_t at = BigEndian(B, 5, 4);
  // The size of the tag before the first, then the first tag's header: script data (18).
  if (at < 9 || at > B.size() || B.size() - at < 4 + 11) return 0;
  at += 4;
  if ((B[at] & 0x1F) != 18) return 0;
  const size_t length = BigEndian(B, at + 1, 3);
  at += 11;
  const size_t end = length > B.size() - at ? B.size() : at + length;
  // The script's name, then its values as an object or an array of named values.
  if (!SkipAmfValue(B, at, end, 0) || at >= end) return 0;
  const unsigned type = B[at++];
  if (type == 8) {
    if (end - at < 4) return 0;
    at += 4;
  } else if (type != 3) {
    return 0;
  }
  double size = NAN;
  if (!WalkAmfProperties(B, at, end, 1, "filesize", &size) || !std::isfinite(size) || size < 1 || size > 9.0e18)
    return 0;
  return static_cast<uint64_t>(size);
}

uint64_t LittleEndian(const TBytes& B, size_t At, size_t Count) {
  uint64_t value = 0;
  for (size_t i = Count; i-- > 0;) value = value << 8 | B[At + i];
  return value;
}

// RIFF (AVI, WAV): the first chunk's size, which the 8 bytes before it do not count. RF64 and
// BW64 (a WAV past 4 GB) give it in their ds64 chunk, which comes first. A writer that cannot
// go back to fill it in leaves 0, or every bit set: a WAV written to a pipe, whose size is not
// known then. An AVI recording that was never closed keeps its 4 GB: it lacks its end indeed.
uint64_t RiffStatedSize(const TBytes& B, const char* Form, bool AllSetIsOpen) {
  if (B.size() < 12 || std::memcmp(B.data() + 8, Form, 4) != 0) return 0;
  uint64_t size = 0;
  if (std::memcmp(B.data(), "RIFF", 4) == 0) {
    size = LittleEndian(B, 4, 4);
    if (AllSetIsOpen && size == 0xFFFFFFFF) return 0;
  } else if (std::memcmp(B.data(), "RF64", 4) == 0 || std::memcmp(B.data(), "BW64", 4) == 0) {
    if (B.size() < 28 || std::memcmp(B.data() + 12, "ds64", 4) != 0 || LittleEndian(B, 16, 4) < 8) return 0;
    size = LittleEndian(B, 20, 8);
    if (size == UINT64_MAX) return 0;
  } else {
    return 0;
  }
  return size == 0 || size > UINT64_MAX - 8 ? 0 : size + 8;
}

// MP3: an Info or Xing header in the first frame (after any ID3v2 tags) may give the bytes of
// the stream, that frame included.
uint64_t Mp3StatedSize(const TBytes& B) {
  uint64_t at = 0;
  // ID3v2 tags, each 10 bytes, the size of what follows (7 bits a byte) and maybe a footer.
  for (int tags = 0; tags < 4 && B.size() >= 10 && at <= B.size() - 10 && std::memcmp(B.data() + at, "ID3", 3) == 0;
       ++tags) {
    const size_t h = static_cast<size_t>(at);
    if ((B[h + 6] | B[h + 7] | B[h + 8] | B[h + 9]) & 0x80) return 0;
    const uint64_t size = uint64_t(B[h + 6]) << 21 | uint64_t(B[h + 7]) << 14 | uint64_t(B[h + 8]) << 7 | B[h + 9];
    at += 10 + size + ((B[h + 5] & 0x10) ? 10 : 0);
  }
  if (at > B.size() || B.size() - at < 4) return 0;
  const size_t frame = static_cast<size_t>(at);
  const unsigned b1 = B[frame + 1], b3 = B[frame + 3];
  // The frame's sync bits, a known version and layer III.
  if (B[frame] != 0xFF || (b1 & 0xE0) != 0xE0 || (b1 & 0x18) == 0x08 || (b1 & 0x06) != 0x02) return 0;
  const bool mpeg1 = (b1 & 0x18) == 0x18, mono = (b3 & 0xC0) == 0xC0;
  // The header follows the frame's side information, whose size the version and channels give.
  const size_t tag = frame + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (B.size() < 16 || tag > B.size() - 16) return 0;
  if (std::memcmp(B.data() + tag, "Xing", 4) != 0 && std::memcmp(B.data() + tag, "Info", 4) != 0) return 0;
  const uint32_t flags = BigEndian(B, tag + 4, 4);
  if (!(flags & 2)) return 0;
  // The byte count follows the frame count where there is one.
  const size_t count = tag + 8 + ((flags & 1) ? 4 : 0);
  if (count > B.size() - 4) return 0;
  const uint64_t bytes = BigEndian(B, count, 4);
  return bytes == 0 ? 0 : at + bytes;
}

}  // namespace

uint64_t StatedFileSize(const char* FormatName, const AnsiString& LocalPath) {
  if (!FormatName || LocalPath.empty()) return 0;
  // FLV script data is read up to a megabyte: an index of key frames written into it may come
  // before the size. Where the size lies further in, none is known.
  if (std::strcmp(FormatName, "matroska,webm") == 0) return MatroskaStatedSize(ReadHead(LocalPath, 4096));
  if (std::strcmp(FormatName, "flv") == 0) return FlvStatedSize(ReadHead(LocalPath, 1 << 20));
  if (std::strcmp(FormatName, "avi") == 0) return RiffStatedSize(ReadHead(LocalPath, 12), "AVI ", false);
  if (std::strcmp(FormatName, "wav") == 0) return RiffStatedSize(ReadHead(LocalPath, 28), "WAVE", true);
  // ID3v2 tags ahead of the first frame are read up to a megabyte (cover pictures make them long).
  if (std::strcmp(FormatName, "mp3") == 0) return Mp3StatedSize(ReadHead(LocalPath, (1 << 20) + 256));
  return 0;
}

bool EndsBeforeItsStatedSize(const char* FormatName, const AnsiString& LocalPath) {
  struct stat st {};
  if (LocalPath.empty() || ::stat(LocalPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t stated = StatedFileSize(FormatName, LocalPath);
  return stated > 0 && stated > static_cast<uint64_t>(st.st_size);
}

namespace {

// The last Count bytes of the file at LocalPath (all of it when it is shorter), and its size.
TBytes ReadTail(const AnsiString& LocalPath, size_t Count, uint64_t& Size) {
  TBytes bytes;
  Size = 0;
  std::FILE* file = std::fopen(LocalPath.c_str(), "rb");
  if (!file) return bytes;
  struct stat st {};
  if (::fstat(fileno(file), &st) == 0 && st.st_size > 0) {
    Size = static_cast<uint64_t>(st.st_size);
    const uint64_t from = Size > Count ? Size - Count : 0;
    if (::fseeko(file, static_cast<off_t>(from), SEEK_SET) == 0) {
      bytes.resize(static_cast<size_t>(Size - from));
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    }
  }
  std::fclose(file);
  return bytes;
}

// A transport stream's packets (188 bytes, 192 with a time code in front, 204 with parity after)
// begin with the sync byte 0x47: the size and the place of the first whose sync bytes recur over
// the first packets read.
bool TransportPackets(const TBytes& Head, size_t& Size, size_t& First) {
  for (const size_t size : {size_t(188), size_t(192), size_t(204)}) {
    const size_t sync = size == 192 ? 4 : 0;
    for (size_t at = 0; at < size; ++at) {
      size_t seen = 0;
      while (seen < 5 && at + sync + seen * size < Head.size() && Head[at + sync + seen * size] == 0x47) ++seen;
      if (seen == 5) {
        Size = size;
        First = at;
        return true;
      }
    }
  }
  return false;
}

// Walks the packets of a program stream's pack from At (its pack start code) in Tail, which ends
// where the file does: true when one of them runs past the end; Known false where the bytes are
// not packets of a pack.
bool PackRunsPastEnd(const TBytes& Tail, size_t At, bool& Known) {
  Known = false;
  const size_t n = Tail.size();
  if (At + 14 > n) return false;
  size_t p;
  if ((Tail[At + 4] & 0xC4) == 0x44) {
    // MPEG-2: fourteen bytes and up to seven of stuffing; its marker bits set.
    if (!(Tail[At + 6] & 4) || !(Tail[At + 8] & 4) || !(Tail[At + 9] & 1) || (Tail[At + 12] & 3) != 3) return false;
    p = At + 14 + (Tail[At + 13] & 7);
  } else if ((Tail[At + 4] & 0xF1) == 0x21) {
    p = At + 12;  // MPEG-1
  } else {
    return false;
  }
  while (p < n) {
    if (p + 4 > n) {
      Known = true;
      return true;
    }
    if (Tail[p] != 0 || Tail[p + 1] != 0 || Tail[p + 2] != 1 || Tail[p + 3] < 0xB9) return false;
    if (Tail[p + 3] == 0xBA) break;  // the next pack
    if (Tail[p + 3] == 0xB9) {  // the stream's end code
      p += 4;
      continue;
    }
    if (p + 6 > n) {
      Known = true;
      return true;
    }
    const size_t length = (size_t(Tail[p + 4]) << 8) | Tail[p + 5];
    if (length == 0) return false;
    p += 6 + length;
  }
  Known = true;
  return p > n;
}

}  // namespace

bool EndsInsideAPacket(const char* FormatName, const AnsiString& LocalPath) {
  if (!FormatName || LocalPath.empty()) return false;
  struct stat st {};
  if (::stat(LocalPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (std::strcmp(FormatName, "mpegts") == 0) {
    size_t size = 0, first = 0;
    if (!TransportPackets(ReadHead(LocalPath, 1100), size, first)) return false;
    const uint64_t bytes = static_cast<uint64_t>(st.st_size);
    return bytes > first && (bytes - first) % size != 0;
  }
  if (std::strcmp(FormatName, "mpeg") == 0) {
    // The last pack that can be made out, among the last 256 kilobytes.
    uint64_t size = 0;
    const TBytes tail = ReadTail(LocalPath, 256 << 10, size);
    for (size_t at = tail.size() >= 4 ? tail.size() - 4 : 0; at-- > 0;) {
      if (tail[at] != 0 || tail[at + 1] != 0 || tail[at + 2] != 1 || tail[at + 3] != 0xBA) continue;
      bool known = false;
      const bool past = PackRunsPastEnd(tail, at, known);
      if (known) return past;
    }
  }
  return false;
}
