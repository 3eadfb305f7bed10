#include "media/binding/input_failure_text.h"

#include <cerrno>

#include "media/binding/ffmpeg_headers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace {

// Codes in this range are a system error's number, and the system's own text says it best.
bool IsSystemError(int Code) { return Code < 0 && Code > -4096; }

}  // namespace

AnsiString OpenFailureText(const AnsiString& Shown, int Code) {
  if (Code == AVERROR_INVALIDDATA || Code == AVERROR_DEMUXER_NOT_FOUND)
    return Shown + " is in no format this program can read, or its start is damaged.";
  if (Code == AVERROR_EOF) return Shown + " ends inside its header: it is cut short.";
  if (Code == AVERROR(EINVAL) || Code == AVERROR(EIO))
    return Shown + " could not be read: its header is cut short or damaged.";
  if (Code == AVERROR(ENOMEM)) return "There was not enough memory to open " + Shown + ".";
  if (Code == AVERROR(ENOENT)) return Shown + " does not exist.";
  if (IsSystemError(Code)) return Format("%s could not be read: %s.", Shown, SysErrorMessage(AVUNERROR(Code)));
  return Shown + " could not be opened as a video file.";
}

AnsiString ReadOnFailureText(const AnsiString& Shown, int Code) {
  // The start was read well, so what stops the read lies further in: the data itself, or the
  // device it is on.
  if (Code == AVERROR_INVALIDDATA) return Shown + " could not be read to its end: its data is damaged.";
  if (Code == AVERROR(ENOMEM)) return "There was not enough memory to read " + Shown + ".";
  if (IsSystemError(Code))
    return Format("%s could not be read to its end: %s.", Shown, SysErrorMessage(AVUNERROR(Code)));
  return Shown + " could not be read to its end.";
}
