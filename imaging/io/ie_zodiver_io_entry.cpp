// Loading from streams, buffers and by explicit format id, saving by id, and reading only an
// image's parameters. A format that is not recognised, has no row or cannot be read ends like
// every other failure: Aborting set, a reason, and the finish event.
#include "imaging/core/ie_stream_classes.h"
#include "imaging/core/ie_wide_file_stream.h"
#include "imaging/io/ie_format_detection.h"
#include "imaging/io/ie_format_table.h"
#include "imaging/io/ie_zodiver_io.h"

namespace {

AnsiString NoRowReason(Integer FileType) { return "No image format has the id " + IntToStr(FileType); }

}  // namespace

// Answers false with Aborting, the reason and the finish event untouched when the built-in table
// cannot load this id from a stream, so the caller can report it in its own words. True means only
// that the load was passed on, not that it succeeded.
bool TZodivErIO::LoadStreamById(TStream* Stream, Integer FileType) {
  const TIEBuiltinFormat* Format = IEBuiltinFormat(FileType);
  if (!Format || !Format->CanLoadStream()) return false;
  LoadFormatStream(Stream, FileType);
  return true;
}

bool TZodivErIO::SaveStreamById(TStream* Stream, Integer FileType) {
  const TIEBuiltinFormat* Format = IEBuiltinFormat(FileType);
  if (!Format || !Format->CanWrite()) return false;
  SaveFormatStream(Stream, FileType);
  return true;
}

void TZodivErIO::LoadFromStream(TStream* Stream) {
  const Integer FileType = FindStreamFormat(Stream);
  TIEFileFormatInfo* Row = IEFileFormatGetInfo(FileType);
  if (!Row) {
    // This exit reaches no loader, so it drops the reason an earlier call may have left and raises
    // the finish event itself.
    FFailureReason.clear();
    Fail(FileType == ioAVI ? AnsiString("Reading AVI frames from a stream is not available")
                           : AnsiString("The image format was not recognised"));
    DoFinishWork();
    return;
  }
  if (!Row->InternalFormat) {
    // Detection left the stream where it was: the thread detects the format again.
    if (Row->ReadFunction && InThread(&TZodivErIO::LoadFromStream, Stream)) return;
    return RegisteredLoad(Stream, Row, WideString(), false);
  }
  if (!LoadStreamById(Stream, FileType)) NotAvailable(FileType, false);
}

void TZodivErIO::LoadFromStreamFormat(TStream* Stream, Integer FileType) {
  if (FileType == ioUnknown) return LoadFromStream(Stream);
  TIEFileFormatInfo* Row = IEFileFormatGetInfo(FileType);
  if (!Row) {
    FFailureReason.clear();
    Fail(NoRowReason(FileType));
    DoFinishWork();
    return;
  }
  if (!Row->InternalFormat) {
    // The worker calls this same method again; InThread has to answer false there, so that the
    // second pass falls through to RegisteredLoad.
    if (Row->ReadFunction && InThread(&TZodivErIO::LoadFromStreamFormat, Stream, FileType)) return;
    return RegisteredLoad(Stream, Row, WideString(), false);
  }
  if (LoadStreamById(Stream, FileType)) return;
  // A row with no ReadFunction has no reader at all and is reported as such; one that has a
  // ReadFunction but no usable stream loader ends in NotAvailable below.
  if (!Row->ReadFunction) {
    FFailureReason.clear();
    Fail(Row->FullName + " files cannot be read");
    DoFinishWork();
    return;
  }
  NotAvailable(FileType, false);
}

void TZodivErIO::SaveToStream(TStream* Stream, Integer FileType) {
  // The built-in table is tried first; the code below serves registered rows and reports the ids
  // that cannot be written.
  if (SaveStreamById(Stream, FileType)) return;
  FFailureReason.clear();
  TIEFileFormatInfo* Row = IEFileFormatGetInfo(FileType);
  if (!Row || !Row->WriteFunction) {
    Fail(Row ? Row->FullName + " files cannot be written" : NoRowReason(FileType));
    DoFinishWork();
    return;
  }
  // A built-in row left here holds a placeholder that writes nothing.
  if (Row->InternalFormat) return NotAvailable(FileType, true);
  if (InThread(&TZodivErIO::SaveToStream, Stream, FileType)) return;
  // Row is captured as a pointer, so the registered entry has to stay in place until the save is
  // over.
  SaveStream(Stream, FileType, true, [this, Row](TStream* S, TIECodecProgress& P) {
    FParams->FileType = Row->FileType;
    Row->WriteFunction(S, FImage, *FParams, P);
  });
}

void TZodivErIO::LoadFromFileFormat(const WideString& FileName, Integer FileType) {
  TIEFileFormatInfo* Row = IEFileFormatGetInfo(FileType);
  if (!Row) {
    FFailureReason.clear();
    Fail(NoRowReason(FileType));
    DoFinishWork();
    return;
  }
  if (Row->InternalFormat) {
    // Raw data goes through its own method because that one ignores an empty name.
    if (FileType == ioBMPRAW) return LoadFromFileBMPRAW(FileName);
    // If the id has no file loader, LoadFromFile gets the name alone and settles the format
    // without the id.
    if (!LoadFileById(FileName, FileType)) LoadFromFile(FileName);
    return;
  }
  if (Row->ReadFunction && InThread(&TZodivErIO::LoadFromFileFormat, FileName, FileType)) return;
  // No stream is passed: for a file, RegisteredLoad gets the name instead.
  RegisteredLoad(nullptr, Row, FileName, false);
}

void TZodivErIO::LoadFromFileAuto(const WideString& FileName) {
  const Integer FileType = FindFileFormat(FileName, false);
  if (FileType == ioUnknown) LoadFromFile(FileName);
  else LoadFromFileFormat(FileName, FileType);
}

void TZodivErIO::LoadFromBuffer(const void* Buffer, Integer BufferSize, Integer FileType) {
  // A null buffer counts as empty whatever BufferSize says.
  TIEMemStream Memory(Buffer, Buffer ? BufferSize : 0);
  // The wrapper goes when this call returns: a worker thread must not be left reading it.
  TIESynchronousScope Synchronous;
  if (FileType == ioUnknown) LoadFromStream(&Memory);
  else LoadFromStreamFormat(&Memory, FileType);
}

// --- parameters only -----------------------------------------------------------------------

void TZodivErIO::ParamsRead(TStream* Stream, Integer FileType) {
  TIECodecProgress Progress;
  // The reader writes through these pointers into the component's own fields, so a failure it
  // notes is already in Aborting and FFailureReason when it returns.
  Progress.Aborting = &Aborting;
  Progress.FailureReason = &FFailureReason;
  const TIEBuiltinFormat* Format = IEBuiltinFormat(FileType);
  if (Format && Format->Registered && Format->Read) {
    TIEReadJob Job{*this, Stream, FImage, *FParams, Progress};
    // Marks the job as a parameter read before the same Read function that serves full loads is
    // called.
    Job.Preview = true;
    try {
      Format->Read(Job);
    } catch (...) {
      // An alpha bitmap the reader put in the job belongs to this method, which deletes it on both
      // ways out; deleting null does nothing. The exception goes on to the caller, which turns it
      // into a failure reason.
      delete Job.Alpha;
      throw;
    }
    delete Job.Alpha;
    return;
  }
  TIEFileFormatInfo* Row = IEFileFormatGetInfo(FileType);
  if (!Row) return Fail(FileType == ioUnknown ? AnsiString("The image format was not recognised") : NoRowReason(FileType));
  if (Row->InternalFormat)
    return Fail(Row->ReadFunction ? "Reading " + Row->FullName + " files is not available"
                                  : Row->FullName + " files cannot be read");
  if (!Row->ReadFunction) return Fail(Row->FullName + " files cannot be read");
  Row->ReadFunction(Stream, FImage, *FParams, Progress, true);
}

void TZodivErIO::ParamsFromFileFormat(const WideString& FileName, Integer FileType) {
  FFailureReason.clear();
  FParams->ResetInfo();
  FParams->FileType = FileType;
  // Counts as failed until the file is open, so an exception from the open leaves Aborting set;
  // the flag is cleared just before the reader starts.
  Aborting = true;
  try {
    TIEWideFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
    Aborting = false;
    ParamsRead(&File, FileType);
  } catch (const std::exception& E) {
    Fail(E.what());
  } catch (...) {
    Fail("The reader failed");
  }
  // The type was set before the read, so a failed read has to take it back. The file name is
  // stored and the finish event raised in either case.
  if (Aborting) FParams->FileType = ioUnknown;
  FParams->FileName = FileName;
  DoFinishWork();
}

void TZodivErIO::ParamsFromStreamFormat(TStream* Stream, Integer FileType) {
  FFailureReason.clear();
  FParams->ResetInfo();
  FParams->FileType = FileType;
  // With no file to open, the flag can start cleared; otherwise the steps match those for a file.
  Aborting = false;
  try {
    ParamsRead(Stream, FileType);
  } catch (const std::exception& E) {
    Fail(E.what());
  } catch (...) {
    Fail("The reader failed");
  }
  if (Aborting) FParams->FileType = ioUnknown;
  DoFinishWork();
}

void TZodivErIO::ParamsFromFile(const WideString& FileName) {
  try {
    // Detection runs before the inner method and its handlers. An exception from it ends in the
    // catch below, which leaves ioUnknown as the type and lets nothing out to the caller.
    ParamsFromFileFormat(FileName, FindFileFormat(FileName, true));
  } catch (...) {
    FParams->FileType = ioUnknown;
  }
}

void TZodivErIO::ParamsFromStream(TStream* Stream) {
  try {
    // An unrecognised stream still goes through ParamsRead, which supplies the reason, and the
    // finish event follows.
    ParamsFromStreamFormat(Stream, FindStreamFormat(Stream));
  } catch (...) {
    FParams->FileType = ioUnknown;
  }
}
