/*
 * Keeps the per-format image settings and metadata of one parameter object, gives them default
 * values and copies them between objects. The constructor creates the lists, which live as long as
 * the object, while profiles, annotations and the thumbnail are created when their getters or
 * Assign first need them. Some values are stored in several fields, such as the DPI and the EXIF
 * resolution or the page index of each format, and the setters write these together. With an owner
 * present, the DPI setters also pass the value to its view.
 */
#include "imaging/core/ie_params.h"

#include <cstdlib>
#include <cstring>

#include "imaging/core/ie_annot.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_dicom_tags.h"
#include "imaging/core/ie_exif.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_tags_handler.h"
#include "platform/rtl/exceptions.h"

// SetDefaultParams copies these defaults into the object, so a change here does not reach an
// existing object until its next reset.
TIELZWProcedure IEGlobalGifLZWDecompress = nullptr;
TIELZWProcedure IEGlobalGifLZWCompress = nullptr;
TIELZWProcedure IEGlobalTiffLZWDecompress = nullptr;
TIELZWProcedure IEGlobalTiffLZWCompress = nullptr;
Integer IEGlobalDefaultDpiX = 300;
Integer IEGlobalDefaultDpiY = 300;

TIOParamsVals::TIOParamsVals(TIEParamsOwner* AIO) : IO(AIO) {
  JpegMarkerList = new TIEMarkerList;
  IptcInfo = new TIEIPTCInfoList;
  PxmComments = new TStringList;
  GifComments = new TStringList;
  PngTextKeys = new TStringList;
  PngTextValues = new TStringList;
  DicomTags = new TIEDICOMTags;
  ExifMakerNote = new TIETagsHandler;
  // Must come after the lists are created, since it clears them without a null check. It also
  // calls the owner for the bitmap and the view's DPI, so the owner must be ready for that before
  // it creates this object.
  SetDefaultParams();
}

TIOParamsVals::~TIOParamsVals() {
  delete ExifMakerNote;
  FreeExifBitmap();
  FreeColorMap();
  delete JpegMarkerList;
  delete IptcInfo;
  FreeImagingAnnot();
  delete PxmComments;
  delete GifComments;
  delete PngTextKeys;
  delete PngTextValues;
  delete DicomTags;
  FreeProfiles();
}

// The map is released with free, so it must come from malloc, as in Assign, and not from new.
void TIOParamsVals::FreeColorMap() {
  std::free(ColorMap);
  ColorMap = nullptr;
  ColorMapCount = 0;
}

void TIOParamsVals::FreeProfiles() {
  FreeAndNil(EmbeddedICCProfile);
  FreeAndNil(SystemICCProfile);
  FreeAndNil(FallbackICCProfile);
}

void TIOParamsVals::FreeImagingAnnot() { FreeAndNil(ImagingAnnot); }

void TIOParamsVals::FreeExifBitmap() { FreeAndNil(ExifBitmap); }

void TIOParamsVals::SetDefaultParams() {
  FreeColorMap();
  FileName.clear();
  FileType = 0;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  NativePixelFormat = false;
  // Without an owner the size and the DPI keep their present values; with an owner but no bitmap,
  // only the size does.
  if (IO) {
    if (TIEBitmap* image = IO->GetBitmap()) {
      Width = image->GetWidth();
      Height = image->GetHeight();
    }
    SetDpiX(IEGlobalDefaultDpiX);
    SetDpiY(IEGlobalDefaultDpiY);
  }
  ImageIndex = 0;
  ImageCount = 0;
  GetExifThumbnail = false;

  GifVersion = "GIF89a";
  SetImageIndex(0);
  GifXPos = GifYPos = GifDelayTime = 0;
  GifWinWidth = GifWinHeight = GifRatio = 0;
  GifTranspColor = GifBackground = TRGB{0, 0, 0};
  GifFlagTranspColor = GifInterlaced = false;
  GifLZWDecompress = IEGlobalGifLZWDecompress;
  GifLZWCompress = IEGlobalGifLZWCompress;
  GifImageCount = 0;
  GifComments->Clear();
  GifAction = 2;

  TiffCompression = 0;
  TiffPhotometInterpret = 2;
  TiffPlanarConfig = 1;
  TiffSubIndex = -1;
  TiffXPos = TiffYPos = 0;
  TiffGetTile = -1;
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  TiffPageNumber = TiffPageCount = -1;
  // Sets the EXIF orientation to 1 as well, but ResetEXIF below puts that one back to 0, so the
  // pair ends as TIFF 1 and EXIF 0.
  SetTiffOrientation(1);
  TiffLZWDecompress = IEGlobalTiffLZWDecompress;
  TiffLZWCompress = IEGlobalTiffLZWCompress;
  TiffImageCount = 0;
  TiffEnableAdjustOrientation = false;
  TiffJpegQuality = 80;
  TiffJpegColorSpace = 2;
  TiffFillOrder = 1;
  TiffZipCompression = 1;
  TiffByteOrder = true;

  JpegColorSpace = 2;
  JpegQuality = 80;
  JpegDCTMethod = 0;
  JpegChromaSubsampling = 1;
  JpegOptimalHuffman = false;
  JpegSmooth = 0;
  JpegProgressive = false;
  JpegScale = 1;
  JpegMarkerList->Clear();
  JpegScaleUsed = 1;
  OriginalWidth = OriginalHeight = 0;
  JpegEnableAdjustOrientation = false;
  SetGetExifThumbnail(false);

  J2000ColorSpace = 1;
  J2000Rate = 1.0;
  J2000Progression = 0;
  BmpCompression = 0;
  BmpVersion = 1;
  BmpHandleTransparency = false;
  PcxVersion = 5;
  PcxCompression = 1;

  IcoBackground = TRGB{255, 255, 255};
  std::memset(IcoSizes, 0, sizeof IcoSizes);
  IcoSizes[0][0] = IcoSizes[0][1] = 64;
  std::memset(IcoBitCount, 0, sizeof IcoBitCount);
  IcoBitCount[0] = 8;
  CurXHotSpot = CurYHotSpot = 0;
  CurBackground = TRGB{255, 255, 255};

  PngInterlaced = false;
  PngBackground = TRGB{0, 0, 0};
  PngFilter = 0;
  PngCompression = 5;
  PngTextKeys->Clear();
  PngTextValues->Clear();
  DicomTags->Clear();

  PsdLoadLayers = false;
  PsdReplaceLayers = true;

  TgaXPos = TgaYPos = 0;
  TgaCompressed = true;
  TgaDescriptor.clear();
  TgaAuthor.clear();
  TgaDate = Date();
  TgaImageName.clear();
  TgaBackground = TRGB{0, 0, 0};
  TgaAspectRatio = 1.0;
  TgaGamma = 2.2;
  TgaGrayscale = false;

  AviFrameCount = AviFrameDelayTime = 0;
  IptcInfo->Clear();
  PxmComments->Clear();

  // Needs the DPI set above, which it copies into the EXIF resolutions. The marker list is already
  // empty, so it finds no EXIF marker to delete.
  ResetEXIF();

  PsPaperWidth = 595;
  PsPaperHeight = 842;
  PsCompression = 1;
  PsTitle = "No Title";
  PdfPaperWidth = 595;
  PdfPaperHeight = 842;
  PdfCompression = 2;
  PdfTitle.clear();
  PdfAuthor.clear();
  PdfSubject.clear();
  PdfKeywords.clear();
  PdfCreator.clear();
  PdfProducer.clear();

  // Objects fetched earlier through GetImagingAnnot or the profile getters are destroyed here, so
  // callers must fetch them again after a reset.
  FreeImagingAnnot();
  FreeProfiles();

  RawHalfSize = false;
  RawGamma = 0.6;
  RawBrightness = 1.0;
  RawRedScale = RawBlueScale = 1.0;
  RawQuickInterpolate = true;
  RawAutoWB = RawCameraWB = RawFourColorRGB = false;
  RawCamera.clear();
  RawGetExifThumbnail = RawMatchExifThumbnail = false;
  BmpRawStoredBGR = false;
  BmpRawPlanar = 0;
  BmpRawRowAlign = 8;
  BmpRawHeaderSize = 0;
  XMP.clear();
}

void TIOParamsVals::ResetEXIF() {
  ExifHasEXIFData = false;
  FreeExifBitmap();

  // Every EXIF and GPS value back to its reset value; the DPI and the TIFF orientation stay.
  TIOParamsValues fresh;
  ExifImageDescription = fresh.ExifImageDescription;
  ExifMake = fresh.ExifMake;
  ExifModel = fresh.ExifModel;
  // Written directly, since SetExifOrientation would change the TIFF orientation too.
  ExifOrientation = 0;
  // The resolutions mirror the DPI, which a reset of the EXIF part does not touch.
  ExifXResolution = DpiX;
  ExifYResolution = DpiY;
  ExifResolutionUnit = fresh.ExifResolutionUnit;
  ExifSoftware = fresh.ExifSoftware;
  ExifArtist = fresh.ExifArtist;
  ExifDateTime = fresh.ExifDateTime;
  std::memset(ExifWhitePoint, 0, sizeof ExifWhitePoint);
  std::memset(ExifPrimaryChromaticities, 0, sizeof ExifPrimaryChromaticities);
  std::memset(ExifYCbCrCoefficients, 0, sizeof ExifYCbCrCoefficients);
  ExifYCbCrPositioning = 0;
  std::memset(ExifReferenceBlackWhite, 0, sizeof ExifReferenceBlackWhite);
  IECopyEXIFValues(fresh, *this);
  ExifMakerNote->Clear();
  IECopyGPSValues(fresh, *this);

  // Drops the first EXIF marker so that the stored block does not outlive the values just reset.
  // The type 0xE1 (APP1) alone does not settle it, because XMP uses the same one, so the content
  // is tested as well.
  for (Integer i = 0; i < JpegMarkerList->Count(); ++i)
    if (JpegMarkerList->MarkerType(i) == 0xE1 &&
        IEIsEXIFBlock(JpegMarkerList->MarkerData(i), JpegMarkerList->MarkerLength(i))) {
      JpegMarkerList->DeleteMarker(i);
      break;
    }
}

// Clears what describes one particular image and keeps settings such as compression, quality and
// the DPI. Of the profiles only the embedded one is freed; the fallback and system profiles stay.
void TIOParamsVals::ResetInfo() {
  IptcInfo->Clear();
  FreeImagingAnnot();
  JpegMarkerList->Clear();
  ResetEXIF();
  GifComments->Clear();
  DicomTags->Clear();
  PngTextKeys->Clear();
  PngTextValues->Clear();
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  TgaDescriptor.clear();
  TgaAuthor.clear();
  TgaImageName.clear();
  PxmComments->Clear();
  XMP.clear();
  FreeAndNil(EmbeddedICCProfile);
  CMYKInks.reset();
}

void TIOParamsVals::Assign(const TIOParamsVals* Source) {
  // Assigning an object to itself has to stop here, as its colour map would be freed before it was
  // copied.
  if (!Source || Source == this) return;
  // Every plain value is copied as it is, so each page index, both orientations and both
  // thumbnail flags equal Source's; only the pixel-format choice stays the destination's.
  bool native = NativePixelFormat;
  // Copies the base part only; the owned objects are copied one by one below, so that each
  // destructor frees its own.
  static_cast<TIOParamsValues&>(*this) = static_cast<const TIOParamsValues&>(*Source);
  NativePixelFormat = native;
  // The DPI goes through the setters so that the owner's view follows.
  SetDpiX(Source->DpiX);
  SetDpiY(Source->DpiY);
  // The setters have just overwritten the resolutions with whole numbers: a source with DPI 72 and
  // resolution 72.5 would otherwise arrive as 72.
  ExifXResolution = Source->ExifXResolution;
  ExifYResolution = Source->ExifYResolution;

  std::free(ColorMap);
  ColorMap = nullptr;
  if (Source->ColorMap && Source->ColorMapCount > 0) {
    // Only the entries are copied here; ColorMapCount relies on the plain copy above.
    size_t bytes = sizeof(TRGB) * static_cast<size_t>(Source->ColorMapCount);
    ColorMap = static_cast<TRGB*>(std::malloc(bytes));
    if (!ColorMap) throw EOutOfMemory("Out of memory");
    std::memcpy(ColorMap, Source->ColorMap, bytes);
  } else {
    ColorMapCount = 0;
  }

  CMYKInks = Source->CMYKInks;
  GifComments->Assign(Source->GifComments);
  PngTextKeys->Assign(Source->PngTextKeys);
  PngTextValues->Assign(Source->PngTextValues);
  PxmComments->Assign(Source->PxmComments);
  JpegMarkerList->Assign(Source->JpegMarkerList);
  IptcInfo->Assign(Source->IptcInfo);
  DicomTags->Assign(Source->DicomTags);

  // The getter creates a missing object with Parent set to this one, which a plain new would not
  // do.
  if (Source->ImagingAnnot)
    GetImagingAnnot()->Assign(Source->ImagingAnnot);
  else
    FreeImagingAnnot();
  // An existing profile object is reused and keeps its address; a profile the source lacks is
  // freed here too.
  auto copyProfile = [](TIEICC*& Dest, const TIEICC* From) {
    if (!From) {
      FreeAndNil(Dest);
      return;
    }
    if (!Dest) Dest = new TIEICC;
    Dest->Assign(From);
  };
  copyProfile(EmbeddedICCProfile, Source->EmbeddedICCProfile);
  copyProfile(FallbackICCProfile, Source->FallbackICCProfile);
  // The system profile has no bytes to copy: a copy of it is the system profile again.
  if (Source->SystemICCProfile) {
    // A system profile is recognised by being valid without raw bytes; one that has bytes is
    // copied like the others.
    if (Source->SystemICCProfile->RawLength() == 0 && Source->SystemICCProfile->IsValid())
      GetSystemICCProfile();
    else
      copyProfile(SystemICCProfile, Source->SystemICCProfile);
  } else {
    FreeAndNil(SystemICCProfile);
  }

  // A thumbnail left from the destination's own image would not belong to the copy.
  if (Source->ExifBitmap && !Source->ExifBitmap->IsEmpty())
    GetExifBitmap()->Assign(Source->ExifBitmap);
  else
    FreeExifBitmap();

  ExifMakerNote->CopyFrom(Source->ExifMakerNote);
}

// Creates the profile on first use and keeps ownership. Even a call that only looks leaves an
// empty profile behind, which Assign then copies as well.
TIEICC* TIOParamsVals::GetEmbeddedICCProfile() {
  if (!EmbeddedICCProfile) EmbeddedICCProfile = new TIEICC;
  return EmbeddedICCProfile;
}

TIEICC* TIOParamsVals::GetFallbackICCProfile() {
  if (!FallbackICCProfile) FallbackICCProfile = new TIEICC;
  return FallbackICCProfile;
}

TIEICC* TIOParamsVals::GetSystemICCProfile() {
  if (!SystemICCProfile) {
    SystemICCProfile = new TIEICC;
    SystemICCProfile->LoadSystemSRGB();
  }
  return SystemICCProfile;
}

TIEImagingAnnot* TIOParamsVals::GetImagingAnnot() {
  if (!ImagingAnnot) {
    ImagingAnnot = new TIEImagingAnnot;
    ImagingAnnot->Parent = this;
  }
  return ImagingAnnot;
}

// A thumbnail created here but left empty counts as none in Assign.
TIEBitmap* TIOParamsVals::GetExifBitmap() {
  if (!ExifBitmap) ExifBitmap = new TIEBitmap;
  return ExifBitmap;
}

// Keeps the EXIF resolution and the owner's view in step with the DPI. A fraction held in
// ExifXResolution is lost, so it has to be stored after this call.
void TIOParamsVals::SetDpiX(Integer Value) {
  DpiX = Value;
  ExifXResolution = Value;
  if (IO) IO->SetViewDpiX(Value);
}

void TIOParamsVals::SetDpiY(Integer Value) {
  DpiY = Value;
  ExifYResolution = Value;
  if (IO) IO->SetViewDpiY(Value);
}

namespace {
// Truncation toward zero that stays defined for values an int cannot hold.
Integer TruncDpi(double Value) {
  // The test is negated so that NaN, for which both comparisons are false, gives 0 as well. Values
  // out of range also give 0, not the nearest limit.
  if (!(Value > -2147483648.0 && Value < 2147483648.0)) return 0;
  return static_cast<Integer>(Value);
}
}  // namespace

void TIOParamsVals::SetExifXResolution(double Value) {
  // Comes first because it writes the truncated value into ExifXResolution: 72.9 ends as a DPI of
  // 72 and a resolution of 72.9.
  SetDpiX(TruncDpi(Value));
  ExifXResolution = Value;
}

void TIOParamsVals::SetExifYResolution(double Value) {
  SetDpiY(TruncDpi(Value));
  ExifYResolution = Value;
}

// A direct write to one of these fields would leave the other formats on their old page.
void TIOParamsVals::SetImageIndex(Integer Value) {
  ImageIndex = TiffImageIndex = DcxImageIndex = GifImageIndex = IcoImageIndex = CurImageIndex = Value;
}

void TIOParamsVals::SetImageCount(Integer Value) { ImageCount = TiffImageCount = AviFrameCount = GifImageCount = Value; }

void TIOParamsVals::SetGetExifThumbnail(bool Value) { GetExifThumbnail = JpegGetExifThumbnail = Value; }

// Stands apart from SetGetExifThumbnail, which does not touch the raw flag.
void TIOParamsVals::SetRawGetExifThumbnail(bool Value) { RawGetExifThumbnail = Value; }

// Both orientation setters write both fields, so the later call wins.
void TIOParamsVals::SetTiffOrientation(Integer Value) { TiffOrientation = ExifOrientation = Value; }

void TIOParamsVals::SetExifOrientation(Integer Value) { ExifOrientation = TiffOrientation = Value; }
