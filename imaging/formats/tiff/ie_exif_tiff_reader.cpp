/*
 * Reads the tags of a TIFF structure, such as the one carried by EXIF data, into the parameter
 * record, or decodes the JPEG picture one of its directories points to. The entry point checks the
 * 8-byte head, loads the chosen directory and then goes one of these two ways. For tags it follows
 * pointers to the EXIF and GPS directories, treating a missing one as empty so that old field
 * values are replaced. The maker note is rebuilt as a small little-endian directory for its
 * handler. Offsets count from the stream position at entry, apart from those written into the
 * rebuilt note.
 */
#include "imaging/formats/tiff/ie_exif_tiff_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ie_exif.h"
#include "imaging/core/ie_stream_classes.h"
#include "imaging/core/ie_tags_handler.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "imaging/formats/tiff/ie_tiff_directory.h"
#include "platform/rtl/exceptions.h"

namespace {

constexpr UInt64 kMaxValueBytes = 16u << 20;  // one tag's data
constexpr Integer kThumbnailLimit = 400;

UInt64 TypeSize(Word Type) { return Type == 0 ? 0 : TIFFTypeSize(Type); }

using TEntry = TTIFFEntry;

// The shared directory with the readings the EXIF fields want.
class TDirectory : public TTIFFDirectory {
 public:
  using TTIFFDirectory::TTIFFDirectory;
  const TEntry* Find(Word Tag) const { return Entry(Tag); }
  // A number out of Integer's range gives Default, since casting it would be undefined; a NaN
  // fails both comparisons and does so too.
  Integer Number(Word Tag, Integer Default = 0) const {
    const double v = Item(Tag, 0, Default);
    return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<Integer>(v) : Default;
  }
  // The bytes up to the first zero: ASCII texts and the short UNDEFINED ones (versions,
  // references).
  AnsiString Text(Word Tag) const {
    const TEntry* e = Find(Tag);
    // Types with wider items give an empty text, as their bytes are no characters.
    if (!e || TypeSize(e->Type) != 1) return AnsiString();
    const std::vector<Byte> d = Data(*e);
    size_t n = 0;
    while (n < d.size() && d[n] != 0) ++n;
    return AnsiString(reinterpret_cast<const char*>(d.data()), n);
  }
  // The Windows XP tags: UTF-16 little-endian in BYTE items, up to the first zero character.
  WideString Wide(Word Tag) const {
    const TEntry* e = Find(Tag);
    if (!e || TypeSize(e->Type) != 1) return WideString();
    const std::vector<Byte> d = Data(*e);
    WideString out;
    // Pairs only: an odd last byte is dropped. The low byte comes first whatever the byte order of
    // the file.
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(d[i] | d[i + 1] << 8);
      if (c == 0) break;
      out += c;
    }
    return out;
  }
  // The whole value, zeros included, for tags where a zero byte does not end the content, such as
  // the GPS version and the user comment.
  AnsiString Bytes(Word Tag) const {
    const TEntry* e = Find(Tag);
    if (!e || TypeSize(e->Type) != 1) return AnsiString();
    const std::vector<Byte> d = Data(*e);
    return AnsiString(d.begin(), d.end());
  }
  // Gives the free functions below the byte-order and offset readings of the base class.
  const TTIFFDirectory& Source() const { return *this; }
};

// Follows a pointer entry to its directory. Only LONG (4) and IFD (13) entries count as pointers,
// and Value still holds the file's four raw bytes, so U32 applies the byte order. After False the
// caller clears Dir.
bool LoadPointed(const TDirectory& Page, Word Tag, TDirectory& Dir) {
  const TEntry* e = Page.Find(Tag);
  if (!e || (e->Type != 4 && e->Type != 13) || e->Count < 1) return false;
  return Dir.LoadAt(Page.Source().U32(e->Value));
}

// The maker note as a directory of its own: entries in little-endian order, each one's data
// copied after the entry table with its offset made relative to the note. Entries whose data
// lie outside the structure are left out; a note that does not hold its table is dropped.
void ReadMakerNote(const TDirectory& Exif, TIETagsHandler* Handler) {
  if (!Handler) return;
  // Clearing comes before the first way out, so a file without a usable note does not keep the
  // note of an earlier one.
  Handler->Clear();
  const TEntry* note = Exif.Find(37500);
  if (!note) return;
  const std::vector<Byte> raw = Exif.Data(*note);
  const TTIFFDirectory& bytes = Exif.Source();
  if (raw.size() < 2) return;
  const Integer n = bytes.U16(raw.data());
  // The table takes 2 bytes for the count and 12 for each entry: 3 entries need 38 bytes. Counts
  // above 256 are taken as a sign that this is no directory.
  if (n >= 257 || size_t(n) * 12 + 2 > raw.size()) return;
  std::vector<Byte> table, data;
  Integer kept = 0;
  auto put16 = [](std::vector<Byte>& v, Word w) { v.push_back(Byte(w)); v.push_back(Byte(w >> 8)); };
  auto put32 = [](std::vector<Byte>& v, DWORD d) { for (int k = 0; k < 4; ++k) v.push_back(Byte(d >> (8 * k))); };
  // Data is filled for values longer than 4 bytes, and for inline ones that must be turned round;
  // when it is empty, Value holds the bytes as they are.
  struct TKept { Word Tag, Type; DWORD Count; std::vector<Byte> Data; Byte Value[4]; };
  std::vector<TKept> entries;
  for (Integer i = 0; i < n; ++i) {
    const Byte* p = raw.data() + 2 + i * 12;
    TKept k{bytes.U16(p), bytes.U16(p + 2), bytes.U32(p + 4), {}, {}};
    std::memcpy(k.Value, p + 8, 4);
    // One unknown type drops the whole note, not just this entry, because the bytes are then
    // unlikely to be a plain directory.
    if (k.Type > 12 || TypeSize(k.Type) == 0) {
      Handler->Clear();
      return;
    }
    // In 64 bits the product cannot wrap, whatever 32-bit count the file gives.
    const UInt64 size = UInt64(k.Count) * TypeSize(k.Type);
    if (size > 4) {
      // Offsets inside a maker note count from the structure's start for most cameras.
      if (size > kMaxValueBytes) continue;
      k.Data.resize(static_cast<size_t>(size));
      // The data are fetched from the structure and not from raw, so they may even lie outside the
      // note's own bytes. When they cannot be read, the entry is skipped before it is counted.
      if (!bytes.ReadAt(bytes.U32(k.Value), k.Data.data(), size)) continue;
    } else if (!bytes.Little && size > 0) {
      // Inline values are turned round item by item below.
      k.Data.assign(k.Value, k.Value + size);
    }
    entries.push_back(std::move(k));
    ++kept;
  }
  // Offsets rest on the entries kept, not on the n found, or each dropped entry would shift them
  // by 12. With 2 kept, data start at 2 + 24 = 26; if the first takes 8 bytes, the next begins at
  // 34.
  const DWORD dataStart = 2 + 12 * DWORD(kept);
  put16(table, static_cast<Word>(kept));
  for (TKept& k : entries) {
    // Items in little-endian order, as the handler keeps them.
    const UInt64 item = TypeSize(k.Type);
    std::vector<Byte> items = k.Data.empty() ? std::vector<Byte>(k.Value, k.Value + 4) : k.Data;
    if (!bytes.Little && item > 1) {
      // The rational types 5 and 10 are two 32-bit numbers. Turning all 8 bytes at once would swap
      // numerator and denominator, so each half is turned separately.
      const UInt64 unit = (k.Type == 5 || k.Type == 10) ? 4 : item;
      for (size_t at = 0; at + unit <= items.size(); at += unit) std::reverse(items.begin() + at, items.begin() + at + unit);
    }
    put16(table, k.Tag);
    put16(table, k.Type);
    put32(table, k.Count);
    if (UInt64(k.Count) * item > 4) {
      put32(table, dataStart + static_cast<DWORD>(data.size()));
      data.insert(data.end(), items.begin(), items.end());
    } else {
      // A value of fewer than 4 bytes is padded, as each entry must stay 12 bytes long for the
      // offsets to hold.
      items.resize(4, 0);
      table.insert(table.end(), items.begin(), items.begin() + 4);
    }
  }
  TMemoryStream* s = Handler->Stream();
  s->WriteBuffer(table.data(), static_cast<Int64>(table.size()));
  if (!data.empty()) s->WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  // The byte order must be set before ReadDirectory, which reads back what was just written to the
  // stream.
  Handler->LittleEndian = true;
  Handler->ReadDirectory();
}

// Each field is assigned whether or not its tag exists, so nothing remains from a picture read
// earlier.
void ReadPageTags(const TDirectory& D, TIOParamsVals* P) {
  P->ExifMake = D.Text(271);
  P->ExifModel = D.Text(272);
  P->ExifDateTime = D.Text(306);
  P->TiffImageDescription = D.Text(270);
  // A missing orientation reads as 1, upright, and a missing resolution unit below as 2, inches,
  // the defaults TIFF gives them.
  P->SetExifOrientation(D.Number(274, 1));
  P->ExifResolutionUnit = D.Number(296, 2);
  // The resolution as stored: whoever turns it into dots per inch applies the unit once.
  P->SetExifXResolution(D.Item(282, 0));
  P->SetExifYResolution(D.Item(283, 0));
  P->ExifSoftware = D.Text(305);
  P->ExifArtist = D.Text(315);
  P->ExifCopyright = D.Text(33432);
  // Minus 1 tells a missing rating from a recorded rating of 0.
  P->ExifRating = D.Number(18246, -1);
  P->ExifXPTitle = D.Wide(40091);
  P->ExifXPComment = D.Wide(40092);
  P->ExifXPAuthor = D.Wide(40093);
  P->ExifXPKeywords = D.Wide(40094);
  P->ExifXPSubject = D.Wide(40095);
  for (Integer i = 0; i < 2; ++i) P->ExifWhitePoint[i] = D.Item(318, i);
  for (Integer i = 0; i < 6; ++i) P->ExifPrimaryChromaticities[i] = D.Item(319, i);
  for (Integer i = 0; i < 3; ++i) P->ExifYCbCrCoefficients[i] = D.Item(529, i);
  P->ExifYCbCrPositioning = D.Number(531);
  for (Integer i = 0; i < 6; ++i) P->ExifReferenceBlackWhite[i] = D.Item(532, i);
}

// Also called with an emptied directory, which resets the fields to their values for missing tags.
// Exposure values such as shutter speed and aperture are kept as stored, without conversion to
// seconds or f-numbers.
void ReadExifTags(const TDirectory& D, TIOParamsVals* P) {
  P->ExifExposureTime = D.Item(33434, 0);
  P->ExifFNumber = D.Item(33437, 0);
  P->ExifExposureProgram = D.Number(34850);
  P->ExifISOSpeedRatings[0] = static_cast<Integer>(D.Item(34855, 0));
  P->ExifISOSpeedRatings[1] = static_cast<Integer>(D.Item(34855, 1));
  P->ExifExifVersion = D.Text(36864);
  P->ExifFlashPixVersion = D.Text(40960);
  P->ExifDateTimeOriginal = D.Text(36867);
  P->ExifDateTimeDigitized = D.Text(36868);
  P->ExifCompressedBitsPerPixel = D.Item(37122, 0);
  P->ExifShutterSpeedValue = D.Item(37377, 0);
  P->ExifApertureValue = D.Item(37378, 0);
  P->ExifBrightnessValue = D.Item(37379, 0);
  P->ExifExposureBiasValue = D.Item(37380, 0);
  P->ExifMaxApertureValue = D.Item(37381, 0);
  P->ExifSubjectDistance = D.Item(37382, 0);
  P->ExifFocalLength = D.Item(37386, 0);
  P->ExifMeteringMode = D.Number(37383);
  P->ExifLightSource = D.Number(37384);
  P->ExifFlash = D.Number(37385);
  P->ExifSubsecTime = D.Text(37520);
  P->ExifSubsecTimeOriginal = D.Text(37521);
  P->ExifSubsecTimeDigitized = D.Text(37522);
  P->ExifColorSpace = D.Number(40961);
  P->ExifExifImageWidth = D.Number(40962);
  P->ExifExifImageHeight = D.Number(40963);
  P->ExifRelatedSoundFile = D.Text(40964);
  P->ExifImageUniqueID = D.Text(42016);
  P->ExifFocalPlaneXResolution = D.Item(41486, 0);
  P->ExifFocalPlaneYResolution = D.Item(41487, 0);
  P->ExifExposureIndex = D.Item(41493, 0);
  P->ExifDigitalZoomRatio = D.Item(41988, 0);
  P->ExifFocalPlaneResolutionUnit = D.Number(41488);
  P->ExifSensingMethod = D.Number(41495);
  P->ExifFileSource = D.Number(41728);
  P->ExifSceneType = D.Number(41729);
  P->ExifExposureMode = D.Number(41986);
  P->ExifWhiteBalance = D.Number(41987);
  P->ExifFocalLengthIn35mmFilm = D.Number(41989);
  P->ExifSceneCaptureType = D.Number(41990);
  P->ExifGainControl = D.Number(41991);
  P->ExifContrast = D.Number(41992);
  P->ExifSaturation = D.Number(41993);
  P->ExifSharpness = D.Number(41994);
  P->ExifSubjectDistanceRange = D.Number(41996);
  // Those read as 0 when missing; the record remembers which were, so that a save does not
  // write the 0 as if the camera had recorded it.
  static const struct {
    Word Tag;
    // A bit position, not a mask; it is shifted into place where the flags are gathered.
    TIEUnrecordedTag Bit;
  } kFilledWhenMissing[] = {{41986, ieurExposureMode},     {41987, ieurWhiteBalance},
                            {41988, ieurDigitalZoomRatio}, {41989, ieurFocalLengthIn35mmFilm},
                            {41990, ieurSceneCaptureType}, {41991, ieurGainControl},
                            {41992, ieurContrast},         {41993, ieurSaturation},
                            {41994, ieurSharpness},        {41996, ieurSubjectDistanceRange}};
  // Start from none, since the loop only adds flags. A file without contrast and saturation ends
  // with exactly those two bits set.
  P->ExifUnrecordedTags = 0;
  for (const auto& t : kFilledWhenMissing)
    if (!D.Find(t.Tag)) P->ExifUnrecordedTags |= DWORD(1) << t.Bit;
  // The first 8 bytes name the character code and the text follows. Bytes is used because the code
  // itself is padded with zeros, at which Text would stop. A value of 8 bytes or fewer leaves the
  // comment empty.
  const AnsiString comment = D.Bytes(37510);
  P->ExifUserCommentCode = comment.substr(0, 8);
  P->ExifUserComment = comment.size() > 8 ? comment.substr(8) : AnsiString();
  while (!P->ExifUserComment.empty() && P->ExifUserComment.back() == '\0') P->ExifUserComment.pop_back();
  ReadMakerNote(D, P->ExifMakerNote);
}

void ReadGpsTags(const TDirectory& D, TIOParamsVals* P) {
  const AnsiString version = D.Bytes(0);
  AnsiString dotted;
  for (size_t i = 0; i < version.size(); ++i) dotted += (i ? "." : "") + std::to_string(Byte(version[i]));
  P->GpsVersionID = dotted;
  P->GpsLatitudeRef = D.Text(1);
  P->GpsLongitudeRef = D.Text(3);
  P->GpsStatus = D.Text(9);
  P->GpsMeasureMode = D.Text(10);
  P->GpsSpeedRef = D.Text(12);
  P->GpsTrackRef = D.Text(14);
  P->GpsImgDirectionRef = D.Text(16);
  P->GpsDestLatitudeRef = D.Text(19);
  P->GpsDestLongitudeRef = D.Text(21);
  P->GpsDestBearingRef = D.Text(23);
  P->GpsDestDistanceRef = D.Text(25);
  // Degrees, minutes and seconds are three items of one tag; the time stamp has the same shape
  // with hour, minute and second.
  auto triple = [&](Word Tag, double& A, double& B, double& C) {
    A = D.Item(Tag, 0);
    B = D.Item(Tag, 1);
    C = D.Item(Tag, 2);
  };
  triple(2, P->GpsLatitudeDegrees, P->GpsLatitudeMinutes, P->GpsLatitudeSeconds);
  triple(4, P->GpsLongitudeDegrees, P->GpsLongitudeMinutes, P->GpsLongitudeSeconds);
  triple(20, P->GpsDestLatitudeDegrees, P->GpsDestLatitudeMinutes, P->GpsDestLatitudeSeconds);
  triple(22, P->GpsDestLongitudeDegrees, P->GpsDestLongitudeMinutes, P->GpsDestLongitudeSeconds);
  triple(7, P->GpsTimeStampHour, P->GpsTimeStampMinute, P->GpsTimeStampSecond);
  P->GpsAltitudeRef = std::to_string(D.Number(5));
  // A missing reference reads as "0" like a recorded one, so this flag is what tells them apart.
  P->GpsUnrecordedTags = D.Find(5) ? 0 : DWORD(1) << ieurGpsAltitudeRef;
  P->GpsAltitude = D.Item(6, 0);
  P->GpsDOP = D.Item(11, 0);
  P->GpsSpeed = D.Item(13, 0);
  P->GpsTrack = D.Item(15, 0);
  P->GpsImgDirection = D.Item(17, 0);
  P->GpsDestBearing = D.Item(24, 0);
  P->GpsDestDistance = D.Item(26, 0);
  P->GpsSatellites = D.Text(8);
  P->GpsMapDatum = D.Text(18);
  P->GpsDateStamp = D.Text(29);
}

// The directory's JPEG image (the thumbnail's JPEGInterchangeFormat pair, or a single JPEG
// strip); False when there is none or it cannot be decoded.
bool ReadJpegImage(const TDirectory& D, TIEBitmap* Bitmap, bool Thumbnail) {
  if (!Bitmap) return false;
  const TTIFFDirectory& bytes = D.Source();
  UInt64 at = 0, length = 0;
  // The offset and length pair is preferred. Without both tags the picture has to be a single
  // strip, as several strips would not form one run of bytes to hand to the decoder.
  if (D.Find(513) && D.Find(514)) {
    at = static_cast<UInt64>(D.Item(513, 0));
    length = static_cast<UInt64>(D.Item(514, 0));
  } else {
    const Integer compression = D.Number(259, 1);
    const TEntry* strips = D.Find(273);
    if ((compression != 6 && compression != 7) || !strips || strips->Count != 1 || !D.Find(279)) return false;
    at = static_cast<UInt64>(D.Item(273, 0));
    length = static_cast<UInt64>(D.Item(279, 0));
  }
  // The length comes from the file, so it is limited before memory is taken for it.
  if (length < 4 || length > kMaxValueBytes) return false;
  std::vector<Byte> jpeg(static_cast<size_t>(length));
  if (!bytes.ReadAt(at, jpeg.data(), length)) return false;

  TIEMemStream stream(jpeg.data(), static_cast<Int64>(jpeg.size()));
  // Parameters and abort flag are local: the embedded picture's own values do not overwrite the
  // caller's, and a failed decode shows as False instead of stopping the caller.
  TIOParamsVals params(nullptr);
  std::atomic<bool> aborting{false};
  TIECodecProgress progress;
  progress.Aborting = &aborting;
  if (Thumbnail) {
    // The size first: a preview of camera size is not decoded only to be thrown away.
    ReadJPEGStream(&stream, nullptr, Bitmap, params, progress, true, false, false, false, false, false, -1, false);
    if (aborting) return false;
    // Either side above the limit is enough: 400 x 300 goes on to be decoded, 640 x 480 does not.
    // The answer is then True with an emptied bitmap, so the caller must not take True as proof of
    // a picture.
    if (params.Width > kThumbnailLimit || params.Height > kThumbnailLimit) {
      Bitmap->FreeImage(true);
      return true;
    }
    // Reading the size has moved the stream, and the full decode starts from the first byte again.
    stream.SetPosition(0);
  }
  // Decoding goes into a bitmap of its own, so a failure in this step does not leave a
  // half-decoded picture in the caller's.
  TIEBitmap decoded;
  ReadJPEGStream(&stream, nullptr, &decoded, params, progress, false, false, false, false, false, false, -1, false);
  if (aborting || decoded.IsEmpty()) return false;
  Bitmap->Assign(&decoded);
  return true;
}

}  // namespace

// With TagsOnly the bitmap is not used; without it no tag fields are filled and the answer is that
// of ReadJpegImage. The directory is chosen by TiffImageIndex in Params, which the caller sets
// beforehand.
bool IEReadExifTiffDirectory(TIEBitmap* Bitmap, TStream* Stream, TIOParamsVals* Params, bool TagsOnly, bool Thumbnail) {
  if (!Stream || !Params) return false;
  // Offsets in the structure count from here, so it may lie anywhere inside a larger stream.
  const Int64 base = Stream->Position();
  Byte head[8];
  Stream->SetPosition(base);
  if (Stream->Size() - base < 8 || Stream->Read(head, 8) != 8) return false;
  bool little;
  if (head[0] == 'I' && head[1] == 'I') little = true;
  else if (head[0] == 'M' && head[1] == 'M') little = false;
  else return false;
  TDirectory page(Stream, little, base);
  // The magic number is read in the byte order just found. Two values besides TIFF's 42 are
  // accepted, and the directory offset follows it in the same way.
  const Word magic = page.U16(head + 2);
  if (magic != 42 && magic != 0x4F52 && magic != 0x5352) return false;
  Integer pages = 0;
  if (!page.LoadIFD(Params->TiffImageIndex, page.U32(head + 4), pages)) return false;
  if (!TagsOnly) return ReadJpegImage(page, Bitmap, Thumbnail);

  ReadPageTags(page, Params);
  // A directory that is absent or damaged reads as one without tags.
  TDirectory exif(Stream, little, base), gps(Stream, little, base);
  if (!LoadPointed(page, 34665, exif)) exif.Clear();
  ReadExifTags(exif, Params);
  if (!LoadPointed(page, 34853, gps)) gps.Clear();
  ReadGpsTags(gps, Params);
  return true;
}

// Puts the reader into the codec's table; calls made through IEExifTiffCodec.Read reach it only
// after this has run.
void IERegisterExifTiffReader() { IEExifTiffCodec.Read = IEReadExifTiffDirectory; }
