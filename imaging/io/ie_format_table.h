// The table of built-in formats. A row tells the I/O component all it does for one format: the
// id and names the registry's row is made of, the reader and the writer (each one adapter over
// the codec's own call), the content tests format detection asks and at which place, the steps
// of the common load frame its loads take, and hooks for the extras a format has around its
// codec. Loads and saves by name, by id and by content, the per-format methods, detection and
// the registry's answers are all served from here: a new format is a new row and its codec.
//
// The I/O unit's own rows are in ie_builtin_formats.cpp. A layer above adds the formats that
// need it (the view: layers, vector objects, the Photoshop layers) with IERegisterFormatRow
// when it registers its start-up, before the library starts.
#pragma once

#include <span>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_params.h"
#include "imaging/formats/codec.h"
#include "platform/rtl/streams.h"

class TZodivErIO;

// The steps the common load frame runs after a format's reader.
using TIELoadSteps = Byte;
// A resolution the file does not give becomes the library's default.
inline constexpr TIELoadSteps lsDefaultDPI = 1u << 0;
// With AutoAdjustDPI, unequal resolutions are evened out by resizing the image.
inline constexpr TIELoadSteps lsAdjustDPI = 1u << 1;
// The attached view takes the resolution that was read.
inline constexpr TIELoadSteps lsViewDPI = 1u << 2;

// What a reader works with. Alpha and Count are what it hands back: a transparency mask, which
// the frame moves into the image's alpha channel, and a page or frame count.
struct TIEReadJob {
  TZodivErIO& IO;  // for the extras: StreamHeaders, Background, the attached view
  TStream* Stream;  // at the image
  TIEBitmap* Image;
  TIOParamsVals& Params;
  TIECodecProgress& Progress;
  // Only the parameters are wanted (ParamsFromFile and its kin); the image may stay as it was.
  bool Preview = false;
  // The stream is a file the component opened: one image, never behind a stream header.
  bool WholeFile = false;
  TIEMask* Alpha = nullptr;
  Integer Count = 0;
};

struct TIEWriteJob {
  TZodivErIO& IO;
  TStream* Stream;
  TIEBitmap* Image;
  TIOParamsVals& Params;
  TIECodecProgress& Progress;
  // A save into the file FileName (written through Stream, a temporary file beside it); False
  // for a save into a caller's stream, where StreamHeaders applies.
  bool ToFile = false;
  WideString FileName;
};

using TIEFormatReader = void (*)(TIEReadJob& Job);
using TIEFormatWriter = void (*)(TIEWriteJob& Job);

// A content test and its place among all of them (1 is asked first). The position of the stream
// is set back before each test and after the last.
struct TIEFormatProbe {
  Byte Order = 0;
  bool (*Test)(TStream* Stream) = nullptr;
};
// The content tests of the formats registered while the program runs are asked at this place;
// tests placed after it (the costly camera raw identification) only when none of those answered.
inline constexpr Byte IERegisteredFormatsProbeOrder = 26;

struct TIEBuiltinFormat {
  Integer FileType = 0;
  const char* FullName = "";
  // The registry's extensions: without dots, ";"-separated, upper case.
  const char* Extensions = "";
  // The extensions SaveToFile writes this format under before it asks the registry: each with
  // its dot and followed by one (".tga.targa.").
  const char* SaveExtensions = "";
  // The page of the save-parameter dialog (a TPreviewParam); -1 for none.
  Integer DialogPage = -1;
  // False for a format without a registry row (single AVI frames, raw pixel data): it is reached
  // by its own methods and by detection only.
  bool Registered = true;

  TIEFormatReader Read = nullptr;  // nil: the format is not read through the common frame
  TIEFormatWriter Write = nullptr;  // nil: not written through the common frame
  // Steps after the reader for a file opened inside the load's own frame, and for a stream (and
  // a file read as one, see FileThroughStream).
  TIELoadSteps FileSteps = 0;
  TIELoadSteps StreamSteps = 0;
  // A file is opened before the frame and read as a stream: the file name is set after the
  // finish event (a failed open still sets Aborting and fires the event before it raises).
  bool FileThroughStream = false;
  // The image is brought to ie24RGB (ie1g stays) before the writer runs.
  bool SaveTo24Bit = false;
  // Never handed to a worker thread: the format reads or writes what the attached view holds,
  // which belongs to the main thread.
  bool CallerThread = false;
  TIEFormatProbe Probes[3] = {};

  // Extras around the codec: before the frame of a file load; right after the reader of a load
  // (not of a parameters-only read); right before the writer.
  void (*BeforeFileLoad)(TZodivErIO& IO) = nullptr;
  void (*AfterLoad)(TIEReadJob& Job) = nullptr;
  void (*BeforeSave)(TIEWriteJob& Job) = nullptr;
  // The id of another row that takes this format's loads over, asked at each load; 0 for none.
  Integer (*Delegate)() = nullptr;

  // Loads of a format that do not run in the common frame: the whole operation is done here
  // (TZodivErIO::RunFormatOperation gives it the common ending).
  void (*LoadFile)(TZodivErIO& IO, const WideString& FileName, Integer FileType) = nullptr;
  void (*LoadStream)(TZodivErIO& IO, TStream* Stream, Integer FileType) = nullptr;

  bool CanLoadFile() const { return Read || LoadFile; }
  bool CanLoadStream() const { return Read || LoadStream; }
  bool CanRead() const { return CanLoadFile() || CanLoadStream(); }
  bool CanWrite() const { return Write != nullptr; }
};

// The row of FileType, or nil.
const TIEBuiltinFormat* IEBuiltinFormat(Integer FileType);
// The rows: the I/O unit's own in their order, then those added by IERegisterFormatRow.
Integer IEBuiltinFormatCount();
const TIEBuiltinFormat* IEBuiltinFormatAt(Integer Index);
// The row whose SaveExtensions hold Ext (lower case, with its dot), or nil.
const TIEBuiltinFormat* IEBuiltinFormatForSave(const AnsiString& Ext);
// Adds Row to the table, or replaces the row of the same id in its place; while the registry
// exists its row follows. Belongs before the library starts.
void IERegisterFormatRow(const TIEBuiltinFormat& Row);
// Takes the row of FileType out of the table and the registry; like adding, before the library
// starts or after it stops.
void IEUnregisterFormatRow(Integer FileType);

// Every row's content tests in the order they are asked, each with the id it answers. The place
// of the registered formats' tests is marked by an entry without a test.
struct TIEOrderedProbe {
  Byte Order = 0;
  bool (*Test)(TStream* Stream) = nullptr;
  Integer FileType = 0;
};
const std::vector<TIEOrderedProbe>& IEFormatProbesInOrder();

// Why an operation on a format the library has no codec for ends: "Reading <name> files is not
// available" (or "Writing").
AnsiString IEFormatNotAvailable(Integer FileType, bool Saving);

// The I/O unit's own rows (ie_builtin_formats.cpp).
std::span<const TIEBuiltinFormat> IEIOUnitFormats();

// The Photoshop row's reader and writer without a view to exchange layers with: the merged
// image only (a file of one layer gives the image that layer's transparency in its place).
void IEReadPSDMerged(TIEReadJob& Job);
void IEWritePSDMerged(TIEWriteJob& Job);
// The pixel format the writers that take 24 bits are given: ie24RGB, or ie1g as it is.
void IEBringTo24Bit(TIEBitmap* Image);
