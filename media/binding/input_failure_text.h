// Why an input could not be opened, or could not be read on once open, said in the program's own
// words: one sentence that names the file and the cause. What the libraries said is for the log.
#pragma once

#include "platform/rtl/types.h"

// Shown is the file's name as the user is to see it, quoted already. Code is the failing call's
// negative FFmpeg code. A read that timed out is not among the causes: its time-out is said
// where the time-out is known.
AnsiString OpenFailureText(const AnsiString& Shown, int Code);
AnsiString ReadOnFailureText(const AnsiString& Shown, int Code);
