/*
 * Sets up and tears down the library-wide state of image I/O, and appends lines to its log files.
 * IERegisterFileIOUnit hands both halves to the start-up code as one step. Start-up assigns the
 * codec switches afresh, so a second start after a shut-down begins from the same defaults.
 */
#include "imaging/io/ie_io_unit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_buffered_read_stream.h"
#include "imaging/core/ie_params.h"
#include "imaging/core/ie_startup.h"
#include "imaging/core/ie_streams.h"
#include "imaging/formats/compression/ie_lzw.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/tiff/ie_tiff_writer.h"
#include "imaging/io/ie_acquire_params.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_url_download.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

std::vector<TIEIOPlugin*>* IEPluginList = nullptr;
Integer IEMaxMetafileSize = 8000;
AnsiString IEDebugLogFileName;
bool IEAVIFileInitialized = false;
AnsiString IETWainLogFileName;

void IEInitZodivErIO() {
  IEInstallLZWCoders();
  IERegisterExifTiffWriter();
  IETempFolder.clear();
  IETWainLogFileName.clear();
  IEInitWia();
  // A component made and dropped at once: its construction must not need the registry.
  delete new TZodivErIO(nullptr);
  IERegisterBuiltinFormats();
  IEAVIFileInitialized = false;
  IEInitWinINet();
  IEConvertColorFunction = IEDefaultConvertColorFunction;
  IEEnableCMS = false;
  // A list that already exists is kept, together with the plug-ins in it.
  if (!IEPluginList) IEPluginList = new std::vector<TIEIOPlugin*>;
  IEMemoryThresholdOverride = -1;
  IEBufferedReadRelative = false;
  IEUseCMYKProfile = true;
  // The profiles themselves are made on first use, not here.
  IEFreeCMYKProfiles();
  IEMaxMetafileSize = 8000;
}

void IEUnloadPlugins() {
  if (!IEPluginList) return;
  for (TIEIOPlugin* Plugin : *IEPluginList) {
    IEFileFormatRemove(Plugin->FileType);
    if (!(Plugin->Flags & 1)) delete Plugin->Lock;
    // The library is released only after the registry row added for it is gone.
    if (Plugin->LibHandle) FreeLibrary(Plugin->LibHandle);
    delete Plugin;
  }
  // The list itself stays, so it can be filled again; IEFinalZodivErIO deletes it.
  IEPluginList->clear();
}

void IEFinalZodivErIO() {
  IEFreeCMYKProfiles();
  // Runs before IEFreeFileFormats because unloading removes rows from the registry, and before the
  // list is deleted because it walks that list.
  IEUnloadPlugins();
  IEFreeFileFormats();
  IEAVIFileInitialized = false;
  IEFreeWinINet();
  delete IEPluginList;
  IEPluginList = nullptr;
  IEFinalWia();
  IEDebugLogFileName.clear();
  IETWainLogFileName.clear();
  IETempFolder.clear();
}

void IERegisterFileIOUnit() { IERegisterStartupStep(iessFileIO, IEInitZodivErIO, IEFinalZodivErIO); }

void IEDebugLog(const AnsiString& Msg) { IEAppendLogLine(IEDebugLogFileName, Msg); }

void IEAppendLogLine(const AnsiString& FileName, const AnsiString& Msg) {
  if (FileName.empty()) return;
  FILE* f = std::fopen(FileName.c_str(), "a");
  if (!f) throw EInOutError(std::strerror(errno), errno);
  const TDateTime When = Now();
  // In FormatDateTime "nn" stands for the minutes, as "mm" is the month.
  const AnsiString Line = FormatDateTime("yyyy-mm-dd", When) + " " + FormatDateTime("hh:nn:ss", When) + " : " + Msg + "\n";
  const bool Written = std::fwrite(Line.data(), 1, Line.size(), f) == Line.size();
  // Closed before either result is tested, so a short write does not leave the file open. Closing
  // also flushes the buffer, so it can fail where fwrite seemed to succeed.
  const bool Closed = std::fclose(f) == 0;
  if (!Written || !Closed) throw EInOutError("I/O error", EIO);
}
