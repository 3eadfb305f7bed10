// The I/O unit's rows of the table of built-in formats, and their adapters: each reader and
// writer turns the one job the component hands it into the codec's own call, with the stream
// header, buffering and parameters-only variants that format has.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/ie_buffered_read_stream.h"
#include "imaging/core/ie_exif.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_markers.h"
#include "imaging/core/ie_xmp.h"
#include "imaging/formats/bmp/ie_bmp.h"
#include "imaging/formats/bmp/ie_bmp_raw.h"
#include "imaging/formats/dicom/ie_dicom.h"
#include "imaging/formats/gif/ie_gif.h"
#include "imaging/formats/ico/ie_ico.h"
#include "imaging/formats/jp2/ie_jp2.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "imaging/formats/metafile/ie_metafile.h"
#include "imaging/formats/pcx/ie_pcx.h"
#include "imaging/formats/pdf/ie_pdf.h"
#include "imaging/formats/png/ie_png.h"
#include "imaging/formats/pnm/ie_pnm.h"
#include "imaging/formats/ps/ie_ps.h"
#include "imaging/formats/psd/ie_psd.h"
#include "imaging/formats/raw/ie_raw.h"
#include "imaging/formats/tga/ie_tga.h"
#include "imaging/formats/tiff/ie_tiff_reader.h"
#include "imaging/formats/tiff/ie_tiff_writer.h"
#include "imaging/formats/wbmp/ie_wbmp.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_format_detection.h"
#include "imaging/io/ie_format_table.h"
#include "imaging/io/ie_gif_frames.h"
#include "imaging/io/ie_stream_header.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/files.h"
#include "platform/rtl/strings.h"

namespace {

constexpr TIELoadSteps SDV = lsDefaultDPI | lsAdjustDPI | lsViewDPI;
constexpr TIELoadSteps SD = lsDefaultDPI | lsAdjustDPI;

TColor RGBToColor(TRGB C) { return TColor(C.r | C.g << 8 | C.b << 16); }

// --- content tests that are fixed signatures --------------------------------------------------

// The text of the first Count bytes up to their first zero byte.
AnsiString TagText(const Byte* Buffer, Integer Count) {
  Integer n = 0;
  while (n < Count && Buffer[n] != 0) ++n;
  return AnsiString(reinterpret_cast<const char*>(Buffer), size_t(n));
}

// A stream header with Tag at the position (detection's steps ask for more than the header).
bool HeaderTag(TStream* S, const char* Tag) {
  Byte b[12];
  return S->Size() > 12 && IEPeekBytes(S, S->Position(), b, 12) && TagText(b, 5) == Tag;
}

bool IsJFIFHeader(TStream* S) { return HeaderTag(S, "JFIF"); }
bool IsTIFFHeader(TStream* S) { return HeaderTag(S, "TIFF"); }
bool IsPCX2Header(TStream* S) { return HeaderTag(S, "PCX2"); }

// The older PCX stream header: "PCX" and a zero byte.
bool IsOldPCXHeader(TStream* S) {
  Byte b[4];
  return S->Size() > 4 && IEPeekBytes(S, S->Position(), b, 4) && TagText(b, 4) == "PCX";
}

bool IsGIFSignature(TStream* S) {
  Byte b[13];
  return S->Size() > 13 && IEPeekBytes(S, S->Position(), b, 13) && b[0] == 'G' && b[1] == 'I' && b[2] == 'F';
}

bool IsBMPSignature(TStream* S) {
  Byte b[14];
  return S->Size() > 14 && IEPeekBytes(S, S->Position(), b, 14) && b[0] == 'B' && b[1] == 'M';
}

bool IsPCXSignature(TStream* S) {
  Byte b[128];
  return S->Size() > 128 && IEPeekBytes(S, S->Position(), b, 128) && b[0] == 0x0A && b[1] <= 5;
}

// TIFF, but not the TIFF-structured camera raw files, which the camera raw test takes last.
bool IsPlainTIFF(TStream* S) {
  const Int64 Start = S->Position();
  if (!IsTIFF(S)) return false;
  S->SetPosition(Start);
  return !IsCameraRawTIFF(S);
}

// A DNG is a camera raw file whatever camera made it, also one the raw reader cannot read (which
// it then refuses by name), so it is taken right after the TIFF test passes it over.
bool IsDNGCameraRaw(TStream* S) {
  const Int64 Start = S->Position();
  if (!IsTIFF(S)) return false;
  S->SetPosition(Start);
  if (!IsCameraRawTIFF(S)) return false;
  S->SetPosition(Start);
  return IEIsDNG(S);
}

bool IsPNGFile(TStream* S) { return S->Size() > 8 && IsPNG(S); }
bool IsJPEGStart(TStream* S) { return FindJPEGStart(S) >= 0; }

// --- image helpers ---------------------------------------------------------------------------

// The image's alpha channel as a mask for the writers that take one; nil without an alpha channel.
std::unique_ptr<TIEMask> AlphaMask(TIEBitmap* Image) {
  if (!Image->HasAlphaChannel()) return nullptr;
  auto Mask = std::make_unique<TIEMask>();
  Image->GetAlphaChannel()->CopyToTIEMask(Mask.get());
  Mask->SyncFull();
  return Mask;
}

// --- JPEG ------------------------------------------------------------------------------------

void ReadJPEG(TIEReadJob& J) {
  TIOParamsVals& P = J.Params;
  if (J.Preview) {
    ReadJPEGStream(J.Stream, nullptr, J.Image, P, J.Progress, true, false, true, false, true, true, -1,
                   P.NativePixelFormat);
    return;
  }
  if (J.WholeFile) {
    TIEBufferedReadStream Buffered(J.Stream, 8192, true);
    ReadJPEGStream(&Buffered, nullptr, J.Image, P, J.Progress, false, false, true, false, true, true, -1,
                   P.NativePixelFormat);
    return;
  }
  // A stream is read after a "JFIF" stream header when one is there, whatever StreamHeaders says.
  TStream* S = J.Stream;
  TIEStreamHeader Header;
  const bool Headed = IEReadStreamHeader(S, Header) && Header.Tag == "JFIF";
  if (!Headed) S->SetPosition(Header.Start);
  ReadJPEGStream(S, nullptr, J.Image, P, J.Progress, false, false, true, false, true, true, -1, P.NativePixelFormat);
  if (Headed) IESkipStreamImage(S, Header);
}

// A picture of inks saved as inks (CMYK or YCCK) reaches the writer as inks: brought to 24 bits
// first, they would be separated again into other inks. Any other goes at 24 bits.
void WriteJPEG(TIEWriteJob& J) {
  const bool inks = J.Params.JpegColorSpace == 3 || J.Params.JpegColorSpace == 4;
  if (!(inks && J.Image->GetPixelFormat() == ieCMYK)) IEBringTo24Bit(J.Image);
  const Int64 Start = !J.ToFile && J.IO.StreamHeaders ? IEBeginStreamHeader(J.Stream) : -1;
  try {
    WriteJPEGStream(J.Stream, J.Image, J.Params, J.Progress);
  } catch (...) {
    if (Start >= 0) IEEndStreamHeader(J.Stream, Start, "JFIF");
    throw;
  }
  if (Start >= 0) IEEndStreamHeader(J.Stream, Start, "JFIF");
}

constexpr Byte kAPP1 = 225, kAPP13 = 237;
constexpr Integer kMaxMarkerPayload = 65533;

// The first APP1 marker whose payload Holds, -1 when none.
template <class TTest>
Integer FindAPP1(const TIEMarkerList* List, TTest Holds) {
  for (Integer i = 0; i < List->Count(); ++i)
    if (List->MarkerType(i) == kAPP1 && Holds(List->MarkerData(i), Integer(List->MarkerLength(i)))) return i;
  return -1;
}

// Adds a std::malloc'd payload as a marker and frees it. A payload too long for one marker is
// dropped rather than cut.
bool AddPayload(TIEMarkerList* List, Byte Type, void* Payload, Integer Length, Integer ReplaceIndex) {
  const bool Fits = Payload && Length > 0 && Length <= kMaxMarkerPayload;
  if (Fits) {
    if (ReplaceIndex >= 0) List->SetMarker(ReplaceIndex, Type, Payload, Word(Length));
    else List->AddMarker(Type, Payload, Word(Length));
  }
  std::free(Payload);
  return Fits;
}

// The metadata the parameters hold goes into the markers written with the image: the
// resolution of the Photoshop block, the IPTC block, the EXIF block and the XMP packet.
void PrepareJPEGMarkers(TIEWriteJob& J) {
  J.IO.SyncPhotoshopResolution();
  TIOParamsVals& P = J.Params;
  TIEMarkerList* List = P.JpegMarkerList;
  TIEIPTCInfoList* Iptc = P.IptcInfo;
  if (Iptc->UserChanged || (Iptc->Count() > 0 && List->Count() == 0)) {
    void* Block = nullptr;
    Integer Length = 0;
    Iptc->SaveToBuffer(Block, Length, true);
    const Integer Index = List->IndexOf(kAPP13);
    if (Length > 0) AddPayload(List, kAPP13, Block, Length, Index);
    else {
      std::free(Block);
      if (Index >= 0) List->DeleteMarker(Index);
    }
  }
  if (P.ExifHasEXIFData) {
    // The block describes the image written now, not the one it was read with.
    P.ExifExifImageWidth = J.Image->GetWidth();
    P.ExifExifImageHeight = J.Image->GetHeight();
    void* Block = nullptr;
    Integer Length = 0;
    IESaveEXIFToBuffer(&P, Block, Length);
    // Without a new block the old one stays: better the file's own EXIF than none.
    if (Block && Length > 0 && Length <= kMaxMarkerPayload) {
      const Integer Old = FindAPP1(List, [](const Byte* D, Integer L) { return IEIsEXIFBlock(D, L); });
      if (Old >= 0) List->DeleteMarker(Old);
    }
    AddPayload(List, kAPP1, Block, Length, -1);
  }
  if (!P.XMP.empty()) {
    void* Block = nullptr;
    Integer Length = 0;
    IEWriteXMPToAPP1(&P, Block, Length);
    if (Block && Length > 0 && Length <= kMaxMarkerPayload) {
      const Integer Old = FindAPP1(List, [](const Byte* D, Integer L) { return IEFindXMPPacket(D, L) != nullptr; });
      if (Old >= 0) List->DeleteMarker(Old);
    }
    AddPayload(List, kAPP1, Block, Length, -1);
  }
}

// --- TIFF ------------------------------------------------------------------------------------

void ReadTIFF(TIEReadJob& J) {
  if (J.Preview)
    return ReadTIFFStream(J.Image, J.Stream, J.Count, &J.Params, J.Progress, true, J.Alpha, true, true, false);
  if (J.WholeFile) {
    TIEBufferedReadStream Buffered(J.Stream, 8192, IEBufferedReadRelative);
    return ReadTIFFStream(J.Image, &Buffered, J.Count, &J.Params, J.Progress, false, J.Alpha, true, false, false);
  }
  TStream* S = J.Stream;
  TIEStreamHeader Header;
  if (J.IO.StreamHeaders && (!IEReadStreamHeader(S, Header) || Header.Tag != "TIFF"))
    return IEFail(J.Progress, "the stream holds no TIFF stream header");
  {
    // The view counts positions from the image's start, where the file's offsets count from.
    TIEBufferedReadStream Buffered(S, 8192, true);
    ReadTIFFStream(J.Image, &Buffered, J.Count, &J.Params, J.Progress, false, J.Alpha, true, false, false);
  }
  if (J.IO.StreamHeaders) IESkipStreamImage(S, Header);
}

// The final header is written whether or not the writer failed: it counts what was written,
// so a reader of the stream can step over it to the image after.
void WriteTIFF(TIEWriteJob& J) {
  const Int64 Start = !J.ToFile && J.IO.StreamHeaders ? IEBeginStreamHeader(J.Stream) : -1;
  WriteTIFFStream(J.Stream, false, J.Image, J.Params, J.Progress);
  if (Start >= 0) IEEndStreamHeader(J.Stream, Start, "TIFF");
}

// --- GIF -------------------------------------------------------------------------------------

void ReadGIF(TIEReadJob& J) {
  if (J.Preview) {
    Integer Frames = 0;
    return ReadGIFStream(J.Stream, J.Image, Frames, J.Params, J.Progress, true, J.Alpha, true);
  }
  J.Count = IELoadGIFFrame(J.Stream, J.Image, J.Alpha, J.Params, J.Progress);
}

void GIFBackground(TIEReadJob& J) {
  const TIOParamsVals& P = J.Params;
  J.IO.SetBackground(RGBToColor(P.GifFlagTranspColor ? P.GifTranspColor : P.GifBackground));
}

void WriteGIF(TIEWriteJob& J) { WriteGIFStream(J.Stream, J.Image, J.Params, J.Progress); }

// --- PCX and DCX -----------------------------------------------------------------------------

void ReadPCX(TIEReadJob& J) {
  TStream* S = J.Stream;
  // A file holds one image and no stream header, whatever StreamHeaders says.
  if (J.Preview || J.WholeFile || !J.IO.StreamHeaders)
    return ReadPCXStream(S, J.Image, J.Params, S->Size(), J.Progress, J.Preview);
  TIEStreamHeader Header;
  if (!IEReadStreamHeader(S, Header) || Header.Tag.compare(0, 3, "PCX") != 0)
    return IEFail(J.Progress, "the stream holds no PCX stream header");
  if (Header.Tag == "PCX2") {
    ReadPCXStream(S, J.Image, J.Params, Header.Length, J.Progress, false);
    IESkipStreamImage(S, Header);
    return;
  }
  // The older header is four bytes long and gives no length: the image runs to the end.
  S->SetPosition(Header.Start + 4);
  ReadPCXStream(S, J.Image, J.Params, S->Size(), J.Progress, false);
}

void WritePCX(TIEWriteJob& J) {
  const Int64 Start = !J.ToFile && J.IO.StreamHeaders ? IEBeginStreamHeader(J.Stream) : -1;
  WritePCXStream(J.Stream, J.Image, J.Params, J.Progress);
  if (Start >= 0 && !IEAborting(J.Progress)) IEEndStreamHeader(J.Stream, Start, "PCX2");
}

void ReadDCX(TIEReadJob& J) { ReadDCXStream(J.Stream, J.Image, J.Params, J.Progress, J.Preview); }

// Every save makes a DCX of this one picture: a new file, or the stream's old contents
// replaced. The page the picture was read from has no place in it, so it goes in as page 0
// and the parameters keep their page.
void WriteDCX(TIEWriteJob& J) {
  if (!J.ToFile) {
    J.Stream->SetSize(0);
    J.Stream->SetPosition(0);
  }
  struct TKeepPage {
    TIOParamsVals& P;
    Integer Page;
    ~TKeepPage() { P.DcxImageIndex = Page; }
  } Keep{J.Params, J.Params.DcxImageIndex};
  J.Params.DcxImageIndex = 0;
  WriteDCXStream(J.Stream, J.Image, J.Params, J.Progress);
}

// --- BMP, icons, PNG, Targa, netpbm, WBMP ----------------------------------------------------

void ReadBMP(TIEReadJob& J) {
  if (J.Preview)
    return ReadBMPStream(J.Stream, J.Image, Integer(std::min<Int64>(J.Stream->Size(), 0x7FFFFFFF)), J.Params,
                         J.Progress, true, false, J.Alpha, true);
  ReadBMPStream(J.Stream, J.Image, 0, J.Params, J.Progress, false, false, J.Alpha, !J.Params.BmpHandleTransparency);
}

void WriteBMP(TIEWriteJob& J) {
  WriteBMPStream(J.Stream, J.Image, J.Params, J.Progress, J.Params.BmpHandleTransparency);
}

void ReadICO(TIEReadJob& J) {
  ReadICOStream(J.Stream, J.Image, J.Params, J.Preview, J.Progress, J.Alpha, J.Preview);
}

void ReadCUR(TIEReadJob& J) {
  ReadCURStream(J.Stream, J.Image, J.Params, J.Preview, J.Progress, J.Alpha, J.Preview);
}

// The icon's images: the parameters' sizes and bit counts before the first entry of width 0.
void WriteICO(TIEWriteJob& J) {
  std::vector<std::pair<Integer, Integer>> Sizes;
  std::vector<Integer> BitCounts;
  for (Integer i = 0; i < 16 && J.Params.IcoSizes[i][0] != 0; ++i) {
    Sizes.emplace_back(J.Params.IcoSizes[i][0], J.Params.IcoSizes[i][1]);
    BitCounts.push_back(J.Params.IcoBitCount[i]);
  }
  WriteICOStream(J.Stream, J.Image, J.Params, J.Progress, Sizes, BitCounts);
}

void ReadPNG(TIEReadJob& J) { ReadPNGStream(J.Stream, J.Image, J.Params, J.Progress, J.Preview); }

// A file is read over the component's background colour; the colour the file gives (or the
// one the reader leaves) becomes the component's.
void PNGFileBackground(TZodivErIO& IO) { IO.IOParams()->PngBackground = IETColorToTRGB(IO.Background()); }
void PNGBackground(TIEReadJob& J) { J.IO.SetBackground(RGBToColor(J.Params.PngBackground)); }

void WritePNG(TIEWriteJob& J) {
  std::unique_ptr<TIEMask> Alpha = AlphaMask(J.Image);
  WritePNGStream(J.Stream, J.Image, J.Params, J.Progress, Alpha.get());
}

void ReadTGA(TIEReadJob& J) {
  ReadTGAStream(J.Stream, J.Image, J.Params, J.Progress, J.Preview, J.Alpha, J.Preview);
}

void WriteTGA(TIEWriteJob& J) {
  std::unique_ptr<TIEMask> Alpha = AlphaMask(J.Image);
  WriteTGAStream(J.Stream, J.Image, J.Params, J.Progress, Alpha.get());
}

void ReadPXM(TIEReadJob& J) { ReadPXMStream(J.Stream, J.Image, J.Params, J.Progress, J.Preview); }

// A 16-bit picture reaches the writer as it is, so that every bit is kept; any other goes at
// 24 bits, as to the other 8-bit writers.
void WritePXM(TIEWriteJob& J) {
  if (!PXMKeepsPixelFormat(J.Image->GetPixelFormat())) IEBringTo24Bit(J.Image);
  WritePXMStream(J.Stream, J.Image, J.Params, J.Progress);
}

void ReadWBMP(TIEReadJob& J) { ReadWBMPStream(J.Stream, J.Image, J.Params, J.Progress, J.Preview); }
void WriteWBMP(TIEWriteJob& J) { WriteWBMPStream(J.Stream, J.Image, J.Params, J.Progress); }

// --- JPEG 2000, DICOM, camera raw, raw pixels ------------------------------------------------

// Both containers go through one reader, which tells them apart by content; the row only
// decides the file type recorded.
void ReadJ2000(TIEReadJob& J) { ReadJ2000Stream(J.Stream, J.Image, J.Params, J.Progress, J.Preview); }
// Pictures of 16-bit samples go to the JPEG 2000 writer as they are, which writes them at up to
// 16 bits; others are brought to 24 bits first.
void WriteJ2000(TIEWriteJob& J, Integer Format) {
  const TIEPixelFormat f = J.Image->GetPixelFormat();
  if (f != ie16g && f != ieRGB48) IEBringTo24Bit(J.Image);
  WriteJ2000Stream(J.Stream, J.Image, J.Params, J.Progress, Format);
}
void WriteJP2(TIEWriteJob& J) { WriteJ2000(J, IEJ2000FormatJP2); }
void WriteJ2K(TIEWriteJob& J) { WriteJ2000(J, IEJ2000FormatJ2K); }

void ReadDICOM(TIEReadJob& J) { ReadDICOMStream(J.Stream, J.Params, J.Image, J.Progress, J.Preview); }

// DNG files are TIFF-structured raw files that describe their own raw image; one whose raw image
// the reader cannot read is refused by name rather than as an unknown file.
void ReadCameraRaw(TIEReadJob& J) {
  TStream* S = J.Stream;
  const Int64 Start = S->Position();
  if (IEIsDNG(S) && !IsRAW(S))
    return IEFail(J.Progress, "the DNG file holds no raw image this reader reads (a mosaic of 8 to 16 bits a sample, "
                              "uncompressed or in lossless JPEG)");
  S->SetPosition(Start);
  ReadRAWStream(S, J.Image, J.Params, J.Progress, J.Preview);
}

// A format registered later for the "RAW" extension takes such streams over.
Integer CameraRawOwner() {
  const Integer Owner = IEFileTypeFromExt("RAW");
  return Owner != ioRAW ? Owner : ioUnknown;
}

// The image keeps the size and pixel format the caller gave it: the data has no header to say.
void ReadBMPRAW(TIEReadJob& J) { ReadBMPRAWStream(J.Stream, J.Image, J.Params, J.Progress); }

// --- Photoshop, PostScript, PDF, metafiles ---------------------------------------------------

// One page per call: every save makes a whole document.
void WritePS(TIEWriteJob& J) { WritePSStream(J.Stream, J.Image, J.Params, J.Progress); }
void WritePDF(TIEWriteJob& J) { WritePDFStream(J.Stream, J.Image, J.Params, J.Progress); }

// Metafiles are played on the framework's canvas, which a program without windows does not have.
void ImportMetafile(TZodivErIO& IO, const WideString& FileName, Integer FileType) {
  if (const TIEIODesktopCalls* Desktop = IEIODesktop()) return Desktop->ImportMetafile(IO, FileName, -1, -1, true);
  IO.RunFormatOperation([FileType] { return IEFormatNotAvailable(FileType, false); });
}

const TIEBuiltinFormat kFormats[] = {
    {.FileType = ioTIFF, .FullName = "TIFF Bitmap", .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF",
     .SaveExtensions = ".tif.tiff.fax.g3f.g3n.", .DialogPage = ppTIFF, .Read = ReadTIFF, .Write = WriteTIFF,
     .FileSteps = SDV, .StreamSteps = SDV, .FileThroughStream = true, .Probes = {{7, IsTIFFHeader}, {8, IsPlainTIFF}}},
    {.FileType = ioGIF, .FullName = "CompuServe Bitmap", .Extensions = "GIF", .SaveExtensions = ".gif.",
     .DialogPage = ppGIF, .Read = ReadGIF, .Write = WriteGIF, .FileSteps = SD, .StreamSteps = SD,
     .FileThroughStream = true, .Probes = {{2, IsGIFSignature}}, .AfterLoad = GIFBackground},
    {.FileType = ioJPEG, .FullName = "JPEG Bitmap", .Extensions = "JPG;JPEG;JPE;JIF",
     .SaveExtensions = ".jpg.jpeg.jpe.jif.", .DialogPage = ppJPEG, .Read = ReadJPEG, .Write = WriteJPEG,
     .FileSteps = SDV, .StreamSteps = SDV, .Probes = {{1, IsJFIFHeader}, {15, IsJPEGStart}},
     .BeforeSave = PrepareJPEGMarkers},
    {.FileType = ioPCX, .FullName = "PaintBrush", .Extensions = "PCX", .SaveExtensions = ".pcx.", .DialogPage = ppPCX,
     .Read = ReadPCX, .Write = WritePCX, .FileSteps = SDV, .StreamSteps = SDV, .FileThroughStream = true,
     .SaveTo24Bit = true, .Probes = {{3, IsPCX2Header}, {4, IsOldPCXHeader}, {6, IsPCXSignature}}},
    {.FileType = ioBMP, .FullName = "Windows Bitmap", .Extensions = "BMP;DIB;RLE", .SaveExtensions = ".bmp.dib.rle.",
     .DialogPage = ppBMP, .Read = ReadBMP, .Write = WriteBMP, .FileSteps = SDV, .StreamSteps = SDV,
     .FileThroughStream = true, .Probes = {{5, IsBMPSignature}}},
    {.FileType = ioICO, .FullName = "Windows Icon", .Extensions = "ICO", .SaveExtensions = ".ico.", .Read = ReadICO,
     .Write = WriteICO, .FileSteps = SDV, .StreamSteps = SD, .SaveTo24Bit = true, .Probes = {{11, IsICO}}},
    {.FileType = ioCUR, .FullName = "Windows Cursor", .Extensions = "CUR", .Read = ReadCUR, .FileSteps = SDV,
     .StreamSteps = SD, .Probes = {{12, IsCUR}}},
    {.FileType = ioPNG, .FullName = "Portable Network Graphics", .Extensions = "PNG", .SaveExtensions = ".png.",
     .DialogPage = ppPNG, .Read = ReadPNG, .Write = WritePNG, .FileSteps = SDV, .StreamSteps = SDV,
     .Probes = {{9, IsPNGFile}}, .BeforeFileLoad = PNGFileBackground, .AfterLoad = PNGBackground},
    {.FileType = ioDICOM, .FullName = "DICOM Bitmap", .Extensions = "DCM;DIC;DICOM", .Read = ReadDICOM,
     .Probes = {{10, IsDICOM}}},
    {.FileType = ioWMF, .FullName = "Windows Metafile", .Extensions = "WMF", .Probes = {{20, IsWMF}},
     .LoadFile = ImportMetafile},
    {.FileType = ioEMF, .FullName = "Enhanced Windows Metafile", .Extensions = "EMF", .Probes = {{21, IsEMF}},
     .LoadFile = ImportMetafile},
    {.FileType = ioTGA, .FullName = "Targa Bitmap", .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
     .SaveExtensions = ".tga.targa.vda.icb.vst.win.", .DialogPage = ppTGA, .Read = ReadTGA, .Write = WriteTGA,
     .FileSteps = SDV, .StreamSteps = SD, .SaveTo24Bit = true, .Probes = {{13, IsTGA}}},
    {.FileType = ioPXM, .FullName = "Portable Pixmap, GrayMap, BitMap", .Extensions = "PXM;PPM;PGM;PBM",
     .SaveExtensions = ".pxm.pbm.pgm.ppm.", .Read = ReadPXM, .Write = WritePXM, .FileSteps = SD, .StreamSteps = SD,
     .Probes = {{14, IsPXM}}},
    {.FileType = ioWBMP, .FullName = "Wireless Bitmap", .Extensions = "WBMP", .SaveExtensions = ".wbmp.",
     .Read = ReadWBMP, .Write = WriteWBMP, .FileSteps = lsDefaultDPI, .StreamSteps = lsDefaultDPI,
     .SaveTo24Bit = true},
    {.FileType = ioJP2, .FullName = "JPEG2000", .Extensions = "JP2", .SaveExtensions = ".jp2.", .DialogPage = ppJ2000,
     .Read = ReadJ2000, .Write = WriteJP2, .FileSteps = SDV, .StreamSteps = SDV,
     .Probes = {{16, IsJP2}}},
    {.FileType = ioJ2K, .FullName = "JPEG2000 Code Stream", .Extensions = "J2K;JPC;J2C",
     .SaveExtensions = ".j2k.jpc.j2c.", .DialogPage = ppJ2000, .Read = ReadJ2000, .Write = WriteJ2K,
     .FileSteps = SDV, .StreamSteps = SDV, .Probes = {{17, IsJ2K}}},
    {.FileType = ioPS, .FullName = "PostScript Level 2", .Extensions = "PS;EPS", .SaveExtensions = ".ps.eps.",
     .Write = WritePS, .SaveTo24Bit = true},
    {.FileType = ioPDF, .FullName = "Adobe PDF", .Extensions = "PDF", .SaveExtensions = ".pdf.", .Write = WritePDF,
     .SaveTo24Bit = true},
    {.FileType = ioDCX, .FullName = "Multipage PCX", .Extensions = "DCX", .SaveExtensions = ".dcx.", .Read = ReadDCX,
     .Write = WriteDCX, .FileSteps = SDV, .StreamSteps = SDV, .FileThroughStream = true, .Probes = {{19, IsDCX}}},
    {.FileType = ioRAW, .FullName = "Camera RAW",
     .Extensions = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;DNG",
     .Read = ReadCameraRaw, .FileSteps = SDV, .StreamSteps = SDV, .FileThroughStream = true,
     .Probes = {{8, IsDNGCameraRaw}, {27, IsRAW}}, .Delegate = CameraRawOwner},
    {.FileType = ioPSD, .FullName = "Photoshop PSD", .Extensions = "PSD", .SaveExtensions = ".psd.",
     .Read = IEReadPSDMerged, .Write = IEWritePSDMerged, .FileSteps = SDV, .StreamSteps = SDV,
     .FileThroughStream = true, .CallerThread = true, .Probes = {{22, IsPSD}}},
    {.FileType = ioAVI, .FullName = "AVI frame", .Registered = false, .Probes = {{18, IsAVI}}},
    {.FileType = ioBMPRAW, .FullName = "Raw pixel", .Registered = false, .Read = ReadBMPRAW,
     .FileThroughStream = true},
};

}  // namespace

std::span<const TIEBuiltinFormat> IEIOUnitFormats() { return kFormats; }

void IEBringTo24Bit(TIEBitmap* Image) {
  const TIEPixelFormat F = Image->GetPixelFormat();
  if (F != ie24RGB && F != ie1g) Image->ConvertPixelFormat(ie24RGB);
}

// The single layer's transparency at its place in the merged image; what the layer does not
// cover is transparent, and the parts of the layer outside the image are dropped.
static void PlaceLayerAlpha(TIEBitmap* Image, TIEPSDLayer* Layer) {
  TIEBitmap* source = Layer->Bitmap;
  // The layer shows its pixels at its opacity times its fill opacity.
  const Integer scale = std::clamp(Layer->Opacity, 0, 255) * std::clamp(Layer->FillOpacity, 0, 255);
  if (Image->IsEmpty() || source->IsEmpty() || (!source->HasAlphaChannel() && scale == 255 * 255)) return;
  TIEBitmap* from = source->HasAlphaChannel() ? source->GetAlphaChannel() : nullptr;
  TIEBitmap* to = Image->GetAlphaChannel();
  to->Fill(0);
  const Int64 x0 = std::max<Int64>(0, Layer->PosX), y0 = std::max<Int64>(0, Layer->PosY);
  const Int64 x1 = std::min<Int64>(Image->GetWidth(), Int64(Layer->PosX) + source->GetWidth());
  const Int64 y1 = std::min<Int64>(Image->GetHeight(), Int64(Layer->PosY) + source->GetHeight());
  for (Int64 y = y0; y < y1; ++y) {
    const Byte* s = from ? static_cast<const Byte*>(from->GetScanline(Integer(y - Layer->PosY))) : nullptr;
    Byte* d = static_cast<Byte*>(to->GetScanline(Integer(y)));
    for (Int64 x = x0; x < x1; ++x) d[x] = Byte(((s ? s[x - Layer->PosX] : 255) * scale + 255 * 255 / 2) / (255 * 255));
  }
  to->Full = false;
}

void IEReadPSDMerged(TIEReadJob& J) {
  if (J.Preview) return ReadPSDStream(J.Stream, nullptr, J.Params, J.Progress, false, nullptr);
  TIEPSDLayers Layers;
  ReadPSDStream(J.Stream, J.Image, J.Params, J.Progress, false, &Layers);
  // The merged transparency the file gives is the picture's; without it the one layer's says
  // where the picture is.
  if (Layers.size() == 1 && !J.Params.GetExifThumbnail && !IEAborting(J.Progress) && !J.Image->HasAlphaChannel())
    PlaceLayerAlpha(J.Image, Layers.front().get());
}

void IEWritePSDMerged(TIEWriteJob& J) {
  TIEPSDLayers None;
  WritePSDStream(J.Stream, J.Params, J.Progress, J.Image, None);
}
