/*
 * Holds the process-wide format list behind one pointer, which every lookup scans from the front,
 * so the earliest row with a matching id or extension answers. Built-in rows are copied out of the
 * format table, either all at once when the list is started afresh or singly when the table
 * changes; other rows come in through IEFileFormatAdd. Lookups hand out plain pointers into rows
 * the list owns, valid until the row is removed or the list is freed. Nothing here locks the list,
 * so changes must not overlap with lookups in other threads.
 */
#include "imaging/io/ie_file_formats.h"

#include <memory>
#include <vector>

#include "imaging/core/ie_text.h"
#include "imaging/io/ie_format_table.h"

namespace {

using TRowList = std::vector<std::unique_ptr<TIEFileFormatInfo>>;
// Nil before the I/O unit starts and after it stops.
TRowList* gRows = nullptr;

AnsiString Lower(const AnsiString& S) {
  AnsiString R;
  IELowerCase(S, R);
  return R;
}

// The registry's row of a built-in format.
void FillBuiltinRow(TIEFileFormatInfo& Row, const TIEBuiltinFormat& B) {
  Row.FileType = B.FileType;
  Row.FullName = B.FullName;
  Row.Extensions = B.Extensions;
  Row.InternalFormat = true;
  // A negative page becomes the empty set; otherwise the page number selects a bit, so ppTIFF (3)
  // is stored as 8.
  Row.DialogPage = B.DialogPage < 0 ? 0 : IEPreviewPage(TPreviewParam(B.DialogPage));
  Row.ReadFunction = B.CanRead() ? IEFileFormatNoRead : nullptr;
  Row.WriteFunction = B.CanWrite() ? IEFileFormatNoWrite : nullptr;
  Row.TryFunction = IEFileFormatNoTry;
}

}  // namespace

void IEFileFormatNoRead(TStream*, TIEBitmap*, TIOParamsVals&, TIECodecProgress&, bool) {}
void IEFileFormatNoWrite(TStream*, TIEBitmap*, TIOParamsVals&, TIECodecProgress&) {}
bool IEFileFormatNoTry(TStream*, Integer) { return false; }

// "TIF;TIFF" returns "TIF" and leaves "TIFF"; the last item leaves Rest empty, which is what ends
// the callers' loops.
AnsiString IEFileFormatCutExt(AnsiString& Rest) {
  const size_t p = Rest.find(';');
  AnsiString Item;
  if (p != AnsiString::npos) {
    Item = Rest.substr(0, p);
    Rest = Rest.substr(p + 1);
  } else {
    Item = Rest;
    Rest.clear();
  }
  return Item;
}

TIEFileFormatInfo* IEFileFormatGetInfo(Integer FileType) {
  if (!gRows) return nullptr;
  for (auto& Row : *gRows)
    if (Row->FileType == FileType) return Row.get();
  return nullptr;
}

AnsiString IEFileFormatGetExt(Integer FileType, Integer Index) {
  TIEFileFormatInfo* Row = IEFileFormatGetInfo(FileType);
  if (!Row || Index < 0) return "";
  AnsiString Rest = Row->Extensions, Item;
  for (Integer i = 0; i <= Index; ++i) {
    if (Rest.empty()) return "";
    Item = IEFileFormatCutExt(Rest);
  }
  return Item;
}

// Each step cuts the list again from its start, and counting stops at the first empty item: "A;;B"
// counts 1, although the search by extension still reaches B.
Integer IEFileFormatGetExtCount(Integer FileType) {
  Integer Count = 0;
  while (!IEFileFormatGetExt(FileType, Count).empty()) ++Count;
  return Count;
}

TIEFileFormatInfo* IEFileFormatGetInfoByExt(const AnsiString& Ext) {
  if (!gRows) return nullptr;
  AnsiString Wanted = Lower(Ext);
  if (!Wanted.empty() && Wanted[0] == '.') Wanted.erase(0, 1);
  for (auto& Row : *gRows) {
    AnsiString Rest = Row->Extensions;
    while (!Rest.empty())
      if (Lower(IEFileFormatCutExt(Rest)) == Wanted) return Row.get();
  }
  return nullptr;
}

Integer IEFileTypeFromExt(const AnsiString& Ext) {
  TIEFileFormatInfo* Row = IEFileFormatGetInfoByExt(Lower(Ext));
  return Row ? Row->FileType : ioUnknown;
}

// Duplicate ids are accepted, but lookups by id keep finding the earlier row.
void IEFileFormatAdd(TIEFileFormatInfo* Info) {
  if (!Info) return;
  if (!gRows) gRows = new TRowList;
  gRows->emplace_back(Info);
}

void IEFileFormatRemove(Integer FileType) {
  if (!gRows) return;
  for (auto It = gRows->begin(); It != gRows->end(); ++It)
    if ((*It)->FileType == FileType) {
      // Destroys the row, so pointers to it die here. The erase also invalidates the iterator,
      // hence the immediate return; a later row with the same id stays.
      gRows->erase(It);
      return;
    }
}

void IERegisterBuiltinFormats() {
  // This drops rows added at run time too, so they have to be added after this call.
  IEFreeFileFormats();
  gRows = new TRowList;
  for (Integer i = 0; i < IEBuiltinFormatCount(); ++i) {
    const TIEBuiltinFormat* B = IEBuiltinFormatAt(i);
    if (!B->Registered) continue;
    auto* Row = new TIEFileFormatInfo;
    FillBuiltinRow(*Row, *B);
    gRows->emplace_back(Row);
  }
}

void IEFileFormatSyncBuiltin(const TIEBuiltinFormat& Format) {
  if (!gRows || !Format.Registered) return;
  // Refilling in place keeps the row's position and the pointers already handed out; a row added
  // from outside under the same id is left alone.
  for (auto& Row : *gRows)
    if (Row->InternalFormat && Row->FileType == Format.FileType) return FillBuiltinRow(*Row, Format);
  auto* Row = new TIEFileFormatInfo;
  FillBuiltinRow(*Row, Format);
  gRows->emplace_back(Row);
}

void IEFreeFileFormats() {
  delete gRows;
  gRows = nullptr;
}

Integer IEFileFormatCount() { return gRows ? Integer(gRows->size()) : 0; }

TIEFileFormatInfo* IEFileFormatAt(Integer Index) {
  if (!gRows || Index < 0 || Index >= Integer(gRows->size())) return nullptr;
  return (*gRows)[size_t(Index)].get();
}
