// The loads and saves of the rows of the table of built-in formats, and the per-format methods,
// each of which is one of them.
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ie_markers.h"
#include "imaging/io/ie_format_table.h"
#include "imaging/io/ie_zodiver_io.h"

namespace {
// Second byte of the JPEG APP13 marker: APP0 is 224 (0xE0), and 224 + 13 = 237 (0xED). Photoshop
// keeps its image resources in this segment.
constexpr Byte kAPP13 = 237;
}  // namespace

// --- the rows' loads and saves ---------------------------------------------------------------

Integer TZodivErIO::LoadFormatFile(const WideString& FileName, Integer FileType) {
  // Returns the count the loader gives, 0 when the row cannot load files or has a loader of its
  // own, and -1 when a worker thread has taken the load and no count exists yet.
  const TIEBuiltinFormat* Format = IEBuiltinFormat(FileType);
  if (!Format || !Format->CanLoadFile()) {
    NotAvailable(FileType, false);
    return 0;
  }
  // A row with its own LoadFile takes over the whole load before any thread is started here, and
  // it hands back no count.
  if (Format->LoadFile) {
    Format->LoadFile(*this, FileName, FileType);
    return 0;
  }
  // The worker comes back through LoadFormatFileInWorker and repeats the checks above; InThread
  // must then answer false so that the load goes on below. Rows marked CallerThread never leave
  // the calling thread here.
  if (!Format->CallerThread && InThread(&TZodivErIO::LoadFormatFileInWorker, FileName, FileType)) return -1;
  // Placed after the hand-over so that it runs once, on the thread that does the load.
  if (Format->BeforeFileLoad) Format->BeforeFileLoad(*this);
  if (!Format->FileThroughStream) return LoadFile(FileName, *Format);
  Integer Count = 0;
  // Count is captured by reference, so the callback has to run before LoadFileThroughStream
  // returns. If it is not called, the result stays 0. The last argument tells the loader that the
  // stream is a whole file.
  LoadFileThroughStream(FileName, [&](TStream* S) { Count = LoadFormatStreamHere(S, *Format, true); });
  return Count;
}

Integer TZodivErIO::LoadFormatStream(TStream* Stream, Integer FileType) {
  // Same order as for files: refuse, hand over to the row's own loader, move to a worker, then
  // load here. The results 0 and -1 mean the same as there.
  const TIEBuiltinFormat* Format = IEBuiltinFormat(FileType);
  if (!Format || !Format->CanLoadStream()) {
    NotAvailable(FileType, false);
    return 0;
  }
  if (Format->LoadStream) {
    Format->LoadStream(*this, Stream, FileType);
    return 0;
  }
  if (!Format->CallerThread && InThread(&TZodivErIO::LoadFormatStreamInWorker, Stream, FileType)) return -1;
  // The stream is the caller's and may hold other data around the image, hence false for
  // WholeFile.
  return LoadFormatStreamHere(Stream, *Format, false);
}

void TZodivErIO::LoadFormatFileInWorker(const WideString& FileName, Integer FileType) {
  // Gives InThread a method without a result. The count is dropped because the caller has already
  // been answered with -1.
  LoadFormatFile(FileName, FileType);
}

void TZodivErIO::LoadFormatStreamInWorker(TStream* Stream, Integer FileType) { LoadFormatStream(Stream, FileType); }

// Loads on the current thread, unless the row's Delegate names another format to read the stream
// instead. That load starts afresh in LoadFromStreamFormat, which returns nothing, so the result
// is 0. A delegate must not lead back to its own row, or the calls would go round without end.
Integer TZodivErIO::LoadFormatStreamHere(TStream* Stream, const TIEBuiltinFormat& Format, bool WholeFile) {
  if (Format.Delegate) {
    const Integer Other = Format.Delegate();
    if (Other != ioUnknown) {
      LoadFromStreamFormat(Stream, Other);
      return 0;
    }
  }
  return LoadStream(Stream, Format, WholeFile);
}

TZodivErIO::TSaveBody TZodivErIO::FormatWriter(const TIEBuiltinFormat& Format, bool ToFile,
                                                const WideString& FileName) {
  // The closure may run after this method has returned: the name is copied into it, while Format
  // is held by reference and must be a row that lives on, as the table's rows passed here do.
  return [this, &Format, ToFile, FileName](TStream* S, TIECodecProgress& Progress) {
    TIEWriteJob Job{*this, S, FImage, *FParams, Progress, ToFile, FileName};
    // BeforeSave gets the same job as Write and runs first, so what it changes there is what the
    // writer sees.
    if (Format.BeforeSave) Format.BeforeSave(Job);
    Format.Write(Job);
  };
}

void TZodivErIO::SaveFormatFile(const WideString& FileName, Integer FileType) {
  const TIEBuiltinFormat* Format = IEBuiltinFormat(FileType);
  if (!Format || !Format->CanWrite()) return NotAvailable(FileType, true);
  // This method returns nothing, so it can be its own thread body; the worker looks up the row
  // again and falls through to the save.
  if (!Format->CallerThread && InThread(&TZodivErIO::SaveFormatFile, FileName, FileType)) return;
  // SaveTo24Bit comes from the row and is settled by SaveFile, outside the writer. The writer also
  // gets the file name, which it could not learn from the stream.
  SaveFile(FileName, FileType, Format->SaveTo24Bit, FormatWriter(*Format, true, FileName));
}

void TZodivErIO::SaveFormatStream(TStream* Stream, Integer FileType) {
  const TIEBuiltinFormat* Format = IEBuiltinFormat(FileType);
  if (!Format || !Format->CanWrite()) return NotAvailable(FileType, true);
  if (!Format->CallerThread && InThread(&TZodivErIO::SaveFormatStream, Stream, FileType)) return;
  // ToFile is false and the name empty, so a writer can tell that there is no file beside which or
  // into which it could put more.
  SaveStream(Stream, FileType, Format->SaveTo24Bit, FormatWriter(*Format, false, WideString()));
}

// --- the per-format methods ------------------------------------------------------------------

Integer TZodivErIO::LoadFromFileTIFF(const WideString& FileName) { return LoadFormatFile(FileName, ioTIFF); }
// The TIFF and GIF loads pass on the count of LoadFormatFile or LoadFormatStream, including -1
// when a worker has the load.
Integer TZodivErIO::LoadFromStreamTIFF(TStream* Stream) { return LoadFormatStream(Stream, ioTIFF); }
Integer TZodivErIO::LoadFromFileGIF(const WideString& FileName) { return LoadFormatFile(FileName, ioGIF); }
Integer TZodivErIO::LoadFromStreamGIF(TStream* Stream) { return LoadFormatStream(Stream, ioGIF); }
// From here on the loads drop that result, so a return says nothing about success or even
// completion when a worker was started.
void TZodivErIO::LoadFromFileJPEG(const WideString& FileName) { LoadFormatFile(FileName, ioJPEG); }
void TZodivErIO::LoadFromStreamJPEG(TStream* Stream) { LoadFormatStream(Stream, ioJPEG); }
void TZodivErIO::LoadFromFilePCX(const WideString& FileName) { LoadFormatFile(FileName, ioPCX); }
void TZodivErIO::LoadFromStreamPCX(TStream* Stream) { LoadFormatStream(Stream, ioPCX); }
void TZodivErIO::LoadFromFileDCX(const WideString& FileName) { LoadFormatFile(FileName, ioDCX); }
void TZodivErIO::LoadFromStreamDCX(TStream* Stream) { LoadFormatStream(Stream, ioDCX); }
void TZodivErIO::LoadFromFileBMP(const WideString& FileName) { LoadFormatFile(FileName, ioBMP); }
void TZodivErIO::LoadFromStreamBMP(TStream* Stream) { LoadFormatStream(Stream, ioBMP); }
void TZodivErIO::LoadFromFileICO(const WideString& FileName) { LoadFormatFile(FileName, ioICO); }
void TZodivErIO::LoadFromStreamICO(TStream* Stream) { LoadFormatStream(Stream, ioICO); }
void TZodivErIO::LoadFromFileCUR(const WideString& FileName) { LoadFormatFile(FileName, ioCUR); }
void TZodivErIO::LoadFromStreamCUR(TStream* Stream) { LoadFormatStream(Stream, ioCUR); }
void TZodivErIO::LoadFromFilePNG(const WideString& FileName) { LoadFormatFile(FileName, ioPNG); }
void TZodivErIO::LoadFromStreamPNG(TStream* Stream) { LoadFormatStream(Stream, ioPNG); }
void TZodivErIO::LoadFromFileTGA(const WideString& FileName) { LoadFormatFile(FileName, ioTGA); }
void TZodivErIO::LoadFromStreamTGA(TStream* Stream) { LoadFormatStream(Stream, ioTGA); }
void TZodivErIO::LoadFromFilePXM(const WideString& FileName) { LoadFormatFile(FileName, ioPXM); }
void TZodivErIO::LoadFromStreamPXM(TStream* Stream) { LoadFormatStream(Stream, ioPXM); }
void TZodivErIO::LoadFromFileJP2(const WideString& FileName) { LoadFormatFile(FileName, ioJP2); }
void TZodivErIO::LoadFromFileJ2K(const WideString& FileName) { LoadFormatFile(FileName, ioJ2K); }
void TZodivErIO::LoadFromStreamJP2(TStream* Stream) { LoadFormatStream(Stream, ioJP2); }
void TZodivErIO::LoadFromStreamJ2K(TStream* Stream) { LoadFormatStream(Stream, ioJ2K); }
void TZodivErIO::LoadFromFileWBMP(const WideString& FileName) { LoadFormatFile(FileName, ioWBMP); }
void TZodivErIO::LoadFromStreamWBMP(TStream* Stream) { LoadFormatStream(Stream, ioWBMP); }
void TZodivErIO::LoadFromFileDICOM(const WideString& FileName) { LoadFormatFile(FileName, ioDICOM); }
void TZodivErIO::LoadFromStreamDICOM(TStream* Stream) { LoadFormatStream(Stream, ioDICOM); }
void TZodivErIO::LoadFromFileRAW(const WideString& FileName) { LoadFormatFile(FileName, ioRAW); }
void TZodivErIO::LoadFromStreamRAW(TStream* Stream) { LoadFormatStream(Stream, ioRAW); }
void TZodivErIO::LoadFromFilePSD(const WideString& FileName) { LoadFormatFile(FileName, ioPSD); }
void TZodivErIO::LoadFromStreamPSD(TStream* Stream) { LoadFormatStream(Stream, ioPSD); }
// An empty name loads nothing: the data has no header that an empty file could be checked by.
void TZodivErIO::LoadFromFileBMPRAW(const WideString& FileName) {
  if (!FileName.empty()) LoadFormatFile(FileName, ioBMPRAW);
}
void TZodivErIO::LoadFromStreamBMPRAW(TStream* Stream) { LoadFormatStream(Stream, ioBMPRAW); }

namespace {
bool IsObjectsOrLayers(Integer FileType) { return FileType == ioIEV || FileType == ioLYR || FileType == ioALL; }
}  // namespace

void TZodivErIO::LoadFromFileObjectsLayers(const WideString& FileName, Integer FileType) {
  // The test keeps an ordinary image id from being loaded through this entry, even though
  // LoadFormatFile would accept it; such an id ends in NotAvailable.
  if (IsObjectsOrLayers(FileType)) LoadFormatFile(FileName, FileType);
  else NotAvailable(FileType, false);
}

void TZodivErIO::LoadFromStreamObjectsLayers(TStream* Stream, Integer FileType) {
  if (IsObjectsOrLayers(FileType)) LoadFormatStream(Stream, FileType);
  else NotAvailable(FileType, false);
}

void TZodivErIO::SaveToFileObjectsLayers(const WideString& FileName, Integer FileType) {
  // The same three ids are accepted for saving; whether the row can write is then checked in
  // SaveFormatFile.
  if (IsObjectsOrLayers(FileType)) SaveFormatFile(FileName, FileType);
  else NotAvailable(FileType, true);
}

void TZodivErIO::SaveToStreamObjectsLayers(TStream* Stream, Integer FileType) {
  if (IsObjectsOrLayers(FileType)) SaveFormatStream(Stream, FileType);
  else NotAvailable(FileType, true);
}

void TZodivErIO::SaveToFileTIFF(const WideString& FileName) { SaveFormatFile(FileName, ioTIFF); }
void TZodivErIO::SaveToStreamTIFF(TStream* Stream) { SaveFormatStream(Stream, ioTIFF); }
void TZodivErIO::SaveToFileGIF(const WideString& FileName) { SaveFormatFile(FileName, ioGIF); }
void TZodivErIO::SaveToStreamGIF(TStream* Stream) { SaveFormatStream(Stream, ioGIF); }
void TZodivErIO::SaveToFileJPEG(const WideString& FileName) { SaveFormatFile(FileName, ioJPEG); }
void TZodivErIO::SaveToStreamJPEG(TStream* Stream) { SaveFormatStream(Stream, ioJPEG); }
void TZodivErIO::SaveToFilePCX(const WideString& FileName) { SaveFormatFile(FileName, ioPCX); }
void TZodivErIO::SaveToStreamPCX(TStream* Stream) { SaveFormatStream(Stream, ioPCX); }
void TZodivErIO::SaveToFileDCX(const WideString& FileName) { SaveFormatFile(FileName, ioDCX); }
void TZodivErIO::SaveToStreamDCX(TStream* Stream) { SaveFormatStream(Stream, ioDCX); }
void TZodivErIO::SaveToFileBMP(const WideString& FileName) { SaveFormatFile(FileName, ioBMP); }
void TZodivErIO::SaveToStreamBMP(TStream* Stream) { SaveFormatStream(Stream, ioBMP); }
void TZodivErIO::SaveToFileICO(const WideString& FileName) { SaveFormatFile(FileName, ioICO); }
void TZodivErIO::SaveToStreamICO(TStream* Stream) { SaveFormatStream(Stream, ioICO); }
void TZodivErIO::SaveToFilePNG(const WideString& FileName) { SaveFormatFile(FileName, ioPNG); }
void TZodivErIO::SaveToStreamPNG(TStream* Stream) { SaveFormatStream(Stream, ioPNG); }
void TZodivErIO::SaveToFileTGA(const WideString& FileName) { SaveFormatFile(FileName, ioTGA); }
void TZodivErIO::SaveToStreamTGA(TStream* Stream) { SaveFormatStream(Stream, ioTGA); }
void TZodivErIO::SaveToFilePXM(const WideString& FileName) { SaveFormatFile(FileName, ioPXM); }
void TZodivErIO::SaveToStreamPXM(TStream* Stream) { SaveFormatStream(Stream, ioPXM); }
void TZodivErIO::SaveToFileJP2(const WideString& FileName) { SaveFormatFile(FileName, ioJP2); }
void TZodivErIO::SaveToFileJ2K(const WideString& FileName) { SaveFormatFile(FileName, ioJ2K); }
void TZodivErIO::SaveToStreamJP2(TStream* Stream) { SaveFormatStream(Stream, ioJP2); }
void TZodivErIO::SaveToStreamJ2K(TStream* Stream) { SaveFormatStream(Stream, ioJ2K); }
void TZodivErIO::SaveToFileWBMP(const WideString& FileName) { SaveFormatFile(FileName, ioWBMP); }
void TZodivErIO::SaveToStreamWBMP(TStream* Stream) { SaveFormatStream(Stream, ioWBMP); }
void TZodivErIO::SaveToFilePS(const WideString& FileName) { SaveFormatFile(FileName, ioPS); }
void TZodivErIO::SaveToStreamPS(TStream* Stream) { SaveFormatStream(Stream, ioPS); }
void TZodivErIO::SaveToFilePDF(const WideString& FileName) { SaveFormatFile(FileName, ioPDF); }
void TZodivErIO::SaveToStreamPDF(TStream* Stream) { SaveFormatStream(Stream, ioPDF); }
void TZodivErIO::SaveToFilePSD(const WideString& FileName) { SaveFormatFile(FileName, ioPSD); }
void TZodivErIO::SaveToStreamPSD(TStream* Stream) { SaveFormatStream(Stream, ioPSD); }

// The Photoshop row's stream bodies: the load in its frame, the writer without one.
void TZodivErIO::SyncLoadFromStreamPSD(TStream* Stream) { LoadStream(Stream, *IEBuiltinFormat(ioPSD), false); }

void TZodivErIO::SyncSaveToStreamPSD(TStream* Stream, TIECodecProgress& Progress) {
  // Builds the closure and calls it at once with the caller's progress, so neither SaveStream nor
  // a thread is involved, while the row's BeforeSave still runs. Relies on the table having a PSD
  // row.
  FormatWriter(*IEBuiltinFormat(ioPSD), false, WideString())(Stream, Progress);
}

// --- metadata of the JPEG saves --------------------------------------------------------------

void TZodivErIO::SyncPhotoshopResolution() {
  // Brings the resolution stored in the Photoshop segment into line with DpiX and DpiY, so that
  // the marker and the parameters do not disagree. It finds the resolution resource in the first
  // APP13 marker and overwrites its 16 bytes in place. Without such a marker or resource, or with
  // one cut short, the list stays as it was.
  TIEMarkerList* List = FParams->JpegMarkerList;
  const Integer Index = List->IndexOf(kAPP13);
  if (Index < 0) return;
  const Integer Len = List->MarkerLength(Index);
  // Works on a copy, so an early return below leaves the stored marker untouched.
  std::vector<Byte> Data(List->MarkerData(Index), List->MarkerData(Index) + Len);
  // The signature 8BIM followed by resource id 0x03ED, high byte first: Photoshop's resolution
  // info.
  static const Byte kResolutionId[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  // Tries each offset instead of walking from resource to resource. Len is signed, so data shorter
  // than 6 bytes skips the loop.
  for (Integer P = 0; P + 6 <= Len; ++P) {
    if (std::memcmp(&Data[size_t(P)], kResolutionId, 6) != 0) continue;
    if (P + 8 > Len) return;
    const Integer NameLen = Integer(Data[size_t(P) + 6]) << 8 | Data[size_t(P) + 7];
    // With an empty name both length bytes are zero. For a resource at P = 14, just after the
    // 14-byte "Photoshop 3.0" header with its closing zero, the size is at 22 and the data at 26,
    // so Len must be at least 42.
    const Int64 SizeAt = Int64(P) + 8 + NameLen;
    if (SizeAt + 4 > Len) return;
    const Byte* s = &Data[size_t(SizeAt)];
    // Stored high byte first. Widening before the shift keeps a first byte of 0x80 or more from
    // making the size negative.
    const UInt64 Size = UInt64(s[0]) << 24 | UInt64(s[1]) << 16 | UInt64(s[2]) << 8 | s[3];
    const Int64 At = SizeAt + 4;
    // Both the declared size and the bytes really present must cover the 16 that are written
    // below.
    if (Size < 16 || At + 16 > Len) return;
    Byte* d = &Data[size_t(At)];
    auto Put32 = [](Byte* p, UInt64 v) {
      for (int i = 0; i < 4; ++i) p[i] = Byte(v >> (24 - 8 * i));
    };
    auto Put16 = [](Byte* p, Word v) {
      p[0] = Byte(v >> 8);
      p[1] = Byte(v);
    };
    // Resolutions are 16.16 fixed point: 300 dpi becomes 300 << 16 = 0x012C0000, stored as 01 2C
    // 00 00.
    Put32(d, UInt64(Cardinal(FParams->DpiX)) << 16);
    // Unit 1 means pixels per inch, and the next word, also 1, gives inches as the display unit
    // for the width. The vertical half below has the same layout.
    Put16(d + 4, 1);
    Put16(d + 6, 1);
    Put32(d + 8, UInt64(Cardinal(FParams->DpiY)) << 16);
    Put16(d + 12, 1);
    Put16(d + 14, 1);
    // The edit keeps the length, so the segment's other resources go back unchanged. Only the
    // first match is updated.
    List->SetMarker(Index, kAPP13, Data.data(), Word(Len));
    return;
  }
}
