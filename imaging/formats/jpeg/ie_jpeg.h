// JPEG files on libjpeg (the 6.2 interface of libjpeg-turbo): the TStream source and
// destination, the output size and pixel format, CMYK, the ICC profile split over APP2 markers,
// the APPn and comment markers kept in the parameters for the next save, and the IPTC, EXIF
// and XMP payloads handed to the metadata holders.
#pragma once

#include <functional>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_params.h"
#include "imaging/formats/codec.h"
#include "imaging/formats/jpeg/ie_jpeg_glue.h"
#include "platform/rtl/streams.h"

// Where a JPEG that is one piece of a larger picture (a strip or tile of a TIFF page) is decoded
// to: its top left pixel lands on (X, Y) of Page, an allocated 24-bit picture, and what falls
// outside Page is decoded but dropped.
struct TIEJpegPlacement {
  TIEBitmap* Page = nullptr;
  Integer X = 0, Y = 0;
};

// The quantisation and Huffman tables of a tables-only JPEG datastream (a TIFF page's
// JPEGTables), read once and given to the decompressor of each strip or tile as if each had read
// the datastream itself: a page of thousands of strips does not parse its tables thousands of
// times.
class TIEJpegTables {
 public:
  // Reads Size bytes at Data; false, with the reason, when they are damaged or are not a
  // datastream of tables alone (which must end with its end-of-image marker).
  bool Load(const Byte* Data, size_t Size);
  bool Valid() const { return FValid; }
  const AnsiString& Fault() const { return FFault; }
  // Gives Info (created, not yet reading) the tables. Calls libjpeg's allocator: run it inside
  // IEJpegCall.
  void Apply(jpeg_decompress_struct& Info) const;

 private:
  bool FValid = false;
  AnsiString FFault;
  bool FHaveQuant[NUM_QUANT_TBLS] = {}, FHaveDC[NUM_HUFF_TBLS] = {}, FHaveAC[NUM_HUFF_TBLS] = {};
  JQUANT_TBL FQuant[NUM_QUANT_TBLS] = {};
  JHUFF_TBL FDC[NUM_HUFF_TBLS] = {}, FAC[NUM_HUFF_TBLS] = {};
};

// What a caller that decodes one piece of a larger picture asks besides: Tables in place of a
// tables stream; a frame that Misfit finds fault with (its width, height and component count)
// refused before anything of it is decoded, with the reason Misfit gives; no more than Rows
// rows decoded (-1: all); and, with RepeatChroma, subsampled chroma widened by repeating each
// sample instead of the library's smooth interpolation (how old-style JPEG TIFF pages have
// always been shown: their decoders take the samples raw and colour them themselves).
struct TIEJpegPiece {
  const TIEJpegTables* Tables = nullptr;
  std::function<AnsiString(Integer Width, Integer Height, Integer Components)> Misfit;
  Integer Rows = -1;
  bool RepeatChroma = false;
};

// Decodes the first JPEG that starts within 150 bytes of the stream's position; answers the rows
// decoded (0 for a parameters-only read, the EXIF-thumbnail shortcut and when no JPEG is found).
// A damaged or truncated file fails through the progress record; nothing is raised, except a
// library error in TablesStream (a table-only datastream read before the image), which raises
// EIEJpegError after the failure is recorded.
// RgbComponents: three components are red, green and blue whatever their ids say (a TIFF page's
// photometric tag decides, not the JPEG data); four are red, green, blue and a fourth sample,
// decoded as CMYK is (no colour conversion) whatever an Adobe marker says.
// Into: the rows go straight into that picture instead of Bitmap, which is then left alone (and
// may be nil); the EXIF-thumbnail shortcut and the EXIF orientation do not apply.
// Pool: where the decompressor's image memory comes from (a caller that decodes many small
// datastreams in a row keeps one); libjpeg's own allocator when nil.
// Piece: what a piece of a larger picture asks besides (see TIEJpegPiece).
Integer ReadJPEGStream(TStream* Stream, TStream* TablesStream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                       TIECodecProgress& Progress, bool Preview, bool RgbComponents, bool ReadMetadata, bool InvertCMYK,
                       bool ApplyICC, bool ReadICC, Integer MaxRows, bool NativePixelFormat,
                       const TIEJpegPlacement* Into = nullptr, TIEJpegMemoryPool* Pool = nullptr,
                       const TIEJpegPiece* Piece = nullptr);

// Encodes Bitmap as one JPEG with the options and markers of IOParams. A library error raises
// EIEJpegError (after the failure is recorded); a destination that takes fewer bytes fails
// through the progress record and leaves a cut JPEG.
void WriteJPEGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress);

// Absolute position of the first FF D8 FF starting at one of the 150 positions from the current
// one, -1 when none; the position is kept.
Int64 FindJPEGStart(TStream* Stream);

// Joins the APP2 "ICC_PROFILE" chunks before the first frame header into the parameters'
// embedded profile; the position is kept.
void ReadJPEGICCProfile(TStream* Stream, TIOParamsVals& IOParams);

// Makes Stream the source of Info through a source manager taken from Info's permanent pool (so
// it goes with the decompressor). Progress, when given, records a stream that is empty. Calls
// libjpeg's allocator: run it inside IEJpegCall.
void SetJPEGStreamSource(jpeg_decompress_struct& Info, TStream* Stream, TIECodecProgress* Progress = nullptr);

// Bytes from the position through the end-of-image marker of the JPEG datastream starting there
// (through the end of the data when none comes); the position is kept.
Integer GetJPEGStreamLength(TStream* Stream);
