#include "app/load_failure.h"

#include "media/binding/ffmpeg_headers.h"
#include "media/binding/input_failure_text.h"
#include "media/binding/logger.h"

AnsiString LoadFailureText(const AnsiString& FileName, const TCustomDecoder& Decoder) {
  // The libraries' own words are kept where the user is pointed for the details.
  if (!Decoder.LastErrorMessage.empty()) FFLogger()->Log(nullptr, llError, Decoder.LastErrorMessage);
  const AnsiString problem = InputFileProblem(FileName);
  if (!problem.empty()) return problem;
  const AnsiString shown = "\"" + FileName + "\"";
  const int code = Decoder.LastOpenCode;
  // A read that timed out says nothing of the file, even where it cut the look at its streams
  // short.
  if (code == AVERROR_EXIT) return "No data arrived from " + shown + " in time.";
  if (Decoder.LastOpenProbeFailed)
    return shown + " holds no picture or sound that can be made out: it is cut short, damaged, or coded in a way "
                   "this program cannot read.";
  return OpenFailureText(FileName, code);
}
