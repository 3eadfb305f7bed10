#include "app/load_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "media/binding/ffmpeg_headers.h"
#include "media/binding/input_failure_text.h"
#include "media/binding/logger.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace {

// What the file itself shows before any format is looked at; empty when it can be read.
AnsiString FileProblem(const AnsiString& Shown, const AnsiString& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Shown + " does not exist.";
    return Format("%s cannot be reached: %s.", Shown, SysErrorMessage(errno));
  }
  if (S_ISDIR(st.st_mode)) return Shown + " is a folder, not a video file.";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return Shown + " is empty: it holds no bytes.";
  const int handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return Format("%s cannot be read: %s.", Shown, SysErrorMessage(errno));
  ::close(handle);
  return AnsiString();
}

}  // namespace

AnsiString LoadFailureText(const AnsiString& FileName, const TCustomDecoder& Decoder) {
  // The libraries' own words are kept where the user is pointed for the details.
  if (!Decoder.LastErrorMessage.empty()) FFLogger()->Log(nullptr, llError, Decoder.LastErrorMessage);
  const AnsiString shown = "\"" + FileName + "\"";
  const AnsiString problem = FileProblem(shown, FileName);
  if (!problem.empty()) return problem;
  const int code = Decoder.LastOpenCode;
  // A read that timed out says nothing of the file, even where it cut the look at its streams
  // short.
  if (code == AVERROR_EXIT) return "No data arrived from " + shown + " in time.";
  if (Decoder.LastOpenProbeFailed)
    return shown + " holds no picture or sound that can be made out: it is cut short, damaged, or coded in a way "
                   "this program cannot read.";
  return OpenFailureText(shown, code);
}
