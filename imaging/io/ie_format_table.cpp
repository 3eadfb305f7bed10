/*
 * Owns the editable copy of the built-in format rows and the sorted list of content tests derived
 * from them. Adding, replacing or removing a row changes the copy first, then rebuilds the test
 * list, then passes the change to the registry, so that the three agree. Lookups return pointers
 * into the row vector; a later change to the table may move or overwrite the rows behind them, so
 * such pointers should not be held across one.
 */
#include "imaging/io/ie_format_table.h"

#include <algorithm>
#include <vector>

#include "imaging/io/ie_file_formats.h"
#include "platform/rtl/sysutils.h"

namespace {

struct TTable {
  std::vector<TIEBuiltinFormat> Rows;
  // Every row's content tests in the order detection asks them; made whenever the rows change,
  // all of which happens before the library starts, so detection in any thread only reads it.
  std::vector<TIEOrderedProbe> Probes;

  void OrderProbes() {
    Probes.clear();
    for (const TIEBuiltinFormat& Row : Rows)
      for (const TIEFormatProbe& P : Row.Probes)
        if (P.Test) Probes.push_back({P.Order, P.Test, Row.FileType});
    Probes.push_back({IERegisteredFormatsProbeOrder, nullptr, 0});
    // The sort has to be stable: tests with equal Order keep the table's row order, and a built-in
    // test placed at exactly 26 is still asked before the marker, which was appended last.
    std::stable_sort(Probes.begin(), Probes.end(),
                     [](const TIEOrderedProbe& A, const TIEOrderedProbe& B) { return A.Order < B.Order; });
  }
};

// Made on first use from the I/O unit's rows; rows added later follow them.
TTable& Table() {
  static TTable T = [] {
    TTable Made;
    const auto Own = IEIOUnitFormats();
    Made.Rows.assign(Own.begin(), Own.end());
    Made.OrderProbes();
    return Made;
  }();
  return T;
}

}  // namespace

const TIEBuiltinFormat* IEBuiltinFormat(Integer FileType) {
  for (const TIEBuiltinFormat& Row : Table().Rows)
    if (Row.FileType == FileType) return &Row;
  return nullptr;
}

Integer IEBuiltinFormatCount() { return Integer(Table().Rows.size()); }

const TIEBuiltinFormat* IEBuiltinFormatAt(Integer Index) {
  const auto& Rows = Table().Rows;
  return Index >= 0 && size_t(Index) < Rows.size() ? &Rows[size_t(Index)] : nullptr;
}

const TIEBuiltinFormat* IEBuiltinFormatForSave(const AnsiString& Ext) {
  // An empty Ext would search for "." and match the first row with any save extensions.
  if (Ext.size() < 2) return nullptr;
  // The closing dot forces a whole match: ".tga." is found in ".tga.targa.", while ".tar." is not.
  const AnsiString Wanted = Ext + ".";
  for (const TIEBuiltinFormat& Row : Table().Rows)
    if (AnsiString(Row.SaveExtensions).find(Wanted) != AnsiString::npos) return &Row;
  return nullptr;
}

void IERegisterFormatRow(const TIEBuiltinFormat& Row) {
  TTable& T = Table();
  auto Same = std::find_if(T.Rows.begin(), T.Rows.end(),
                           [&](const TIEBuiltinFormat& R) { return R.FileType == Row.FileType; });
  // Overwriting in place keeps the row's index, and with it its rank among tests of equal Order.
  if (Same != T.Rows.end())
    *Same = Row;
  else
    T.Rows.push_back(Row);
  T.OrderProbes();
  IEFileFormatSyncBuiltin(Row);
}

void IEUnregisterFormatRow(Integer FileType) {
  TTable& T = Table();
  std::erase_if(T.Rows, [&](const TIEBuiltinFormat& R) { return R.FileType == FileType; });
  T.OrderProbes();
  IEFileFormatRemove(FileType);
}

const std::vector<TIEOrderedProbe>& IEFormatProbesInOrder() { return Table().Probes; }

AnsiString IEFormatNotAvailable(Integer FileType, bool Saving) {
  AnsiString Name;
  // The registry's name comes first, then the table's, which covers formats without a registry
  // row; an id known to neither, say 99, gives "Reading Format 99 files is not available".
  if (TIEFileFormatInfo* Row = IEFileFormatGetInfo(FileType)) Name = Row->FullName;
  else if (const TIEBuiltinFormat* Format = IEBuiltinFormat(FileType)) Name = Format->FullName;
  else Name = "Format " + IntToStr(FileType);
  return AnsiString(Saving ? "Writing " : "Reading ") + Name + " files is not available";
}
