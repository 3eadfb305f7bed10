/*
 * Identifies an image by running content tests over its stream, then, for files, weighs the answer
 * against the extension. The tests come ready sorted from the format table, and one marker entry
 * among them hands over to the tests in the registry. Each test starts from the same stream
 * position, and the first to accept decides, so the order matters wherever two tests could accept
 * the same bytes. Exceptions are turned into "unknown" or False at the public detection calls,
 * while IEPeekBytes and IsAVI let them through.
 */
#include "imaging/io/ie_format_detection.h"

#include <cstring>

#include "imaging/core/ie_streams.h"
#include "imaging/core/ie_text.h"
#include "imaging/core/ie_wide_file_stream.h"
#include "imaging/formats/tiff/ie_tiff_directory.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_format_table.h"
#include "platform/rtl/files.h"
#include "platform/rtl/strings.h"

namespace {

Integer Detect(TStream* S) {
  TIEStreamPositionKeeper Keep(S);
  const Int64 Start = Keep.Position();
  for (const TIEOrderedProbe& Probe : IEFormatProbesInOrder()) {
    if (Probe.Test) {
      S->SetPosition(Start);
      if (Probe.Test(S)) return Probe.FileType;
      continue;
    }
    // An entry without a test stands for the whole registry. Built-in rows are visited as well,
    // but their placeholder test answers False, so only added rows can match here.
    for (Integer i = 0; i < IEFileFormatCount(); ++i) {
      TIEFileFormatInfo* Row = IEFileFormatAt(i);
      if (!Row->TryFunction) continue;
      S->SetPosition(Start);
      if (Row->TryFunction(S, Row->FileType)) return Row->FileType;
    }
  }
  return ioUnknown;
}

}  // namespace

bool IEPeekBytes(TStream* Stream, Int64 Start, Byte* Buffer, Integer Count) {
  // Clearing first means that a short read leaves zeros, not stray memory, in the rest of the
  // buffer.
  std::memset(Buffer, 0, size_t(Count));
  Stream->SetPosition(Start);
  const Integer Got = Stream->Read(Buffer, Count);
  Stream->SetPosition(Start);
  return Got == Count;
}

Integer FindStreamFormat(TStream* Stream) {
  if (!Stream) return ioUnknown;
  try {
    return Detect(Stream);
  } catch (...) {
    return ioUnknown;
  }
}

bool IsAVI(TStream* Stream) {
  TIEStreamPositionKeeper Keep(Stream);
  Byte b[12];
  return IEPeekBytes(Stream, Keep.Position(), b, 12) && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}

bool IEIsDNG(TStream* Stream) {
  constexpr Word kDNGVersion = 50706, kByte = 1;
  try {
    TIEStreamPositionKeeper Keep(Stream);
    const Int64 Start = Keep.Position();
    Byte h[8];
    if (Stream->Size() - Start < 8 || !IEPeekBytes(Stream, Start, h, 8)) return false;
    if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) return false;
    TTIFFDirectory Dir(Stream, h[0] == 'I', Start);
    // A directory cut short still shows the version when its entry is among those there.
    Dir.AcceptCutTables = true;
    Integer Count = 0;
    if (!Dir.LoadIFD(0, Dir.U32(h + 4), Count)) return false;
    const TTIFFEntry* e = Dir.Entry(kDNGVersion);
    // The tag alone is not enough: the version must be stored as four bytes.
    return e && e->Type == kByte && e->Count == 4;
  } catch (...) {
    return false;
  }
}

Integer FindFileFormat(const WideString& FileName, bool VerifyWithExtension) {
  if (FileName.empty() || !FileExists(WideToAnsi(FileName))) return ioUnknown;
  Integer Content = ioUnknown;
  try {
    TIEWideFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
    Content = FindStreamFormat(&File);
  } catch (...) {
  }
  WideString Ext;
  IEExtractFileExtW(FileName, false, Ext);
  TIEFileFormatInfo* Row = IEFileFormatGetInfoByExt(WideToAnsi(Ext));
  // Camera raw files can be built as TIFF. This must precede the comparison below, where ioRAW
  // against ioTIFF would otherwise count as a contradiction.
  if (Row && Row->FileType == ioRAW && Content == ioTIFF) Content = ioRAW;
  // An added format is chosen by its extension alone, whatever the content test said and even
  // without VerifyWithExtension.
  if (Row && !Row->InternalFormat) return Row->FileType;
  if (VerifyWithExtension && Content != ioUnknown) {
    if (!Row) return ioUnknown;
    if (Content == ioICO || Content == ioCUR) return Row->FileType;
    // PNG content in a file named .jpg ends here as ioUnknown; without VerifyWithExtension it is
    // reported as ioPNG.
    if (Row->FileType != Content) return ioUnknown;
  }
  return Content;
}
