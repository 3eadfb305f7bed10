#include "media/binding/input_failure_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "media/binding/ffmpeg_headers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace {

AnsiString Quoted(const AnsiString& FileName) { return "\"" + FileName + "\""; }

// Codes in this range are a system error's number, and the system's own text says it best.
bool IsSystemError(int Code) { return Code < 0 && Code > -4096; }

}  // namespace

AnsiString InputFileProblem(const AnsiString& FileName) {
  // An address of a network protocol names no file here.
  if (FileName.find("://") != AnsiString::npos) return AnsiString();
  const AnsiString shown = Quoted(FileName);
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return shown + " does not exist.";
    return Format("%s cannot be reached: %s.", shown, SysErrorMessage(errno));
  }
  if (S_ISDIR(st.st_mode)) return shown + " is a folder, not a video file.";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return shown + " is empty: it holds no bytes.";
  const int handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return Format("%s cannot be read: %s.", shown, SysErrorMessage(errno));
  ::close(handle);
  return AnsiString();
}

AnsiString OpenFailureText(const AnsiString& FileName, int Code) {
  const AnsiString problem = InputFileProblem(FileName);
  if (!problem.empty()) return problem;
  const AnsiString shown = Quoted(FileName);
  if (Code == AVERROR_INVALIDDATA || Code == AVERROR_DEMUXER_NOT_FOUND)
    return shown + " is in no format this program can read, or its start is damaged.";
  if (Code == AVERROR_EOF) return shown + " ends inside its header: it is cut short.";
  if (Code == AVERROR(EINVAL) || Code == AVERROR(EIO))
    return shown + " could not be read: its header is cut short or damaged.";
  if (Code == AVERROR(ENOMEM)) return "There was not enough memory to open " + shown + ".";
  if (IsSystemError(Code)) return Format("%s could not be read: %s.", shown, SysErrorMessage(AVUNERROR(Code)));
  return shown + " could not be opened as a video file.";
}

AnsiString ReadOnFailureText(const AnsiString& FileName, int Code) {
  // The start was read well, so what stops the read lies further in: the data itself, or the
  // device it is on.
  const AnsiString shown = Quoted(FileName);
  if (Code == AVERROR_INVALIDDATA) return shown + " could not be read to its end: its data is damaged.";
  if (Code == AVERROR(ENOMEM)) return "There was not enough memory to read " + shown + ".";
  if (IsSystemError(Code))
    return Format("%s could not be read to its end: %s.", shown, SysErrorMessage(AVUNERROR(Code)));
  return shown + " could not be read to its end.";
}
