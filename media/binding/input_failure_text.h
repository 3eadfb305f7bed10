// Why an input could not be opened, or could not be read on once open, said in the program's own
// words: one sentence that names the file and the cause. What the libraries said is for the log.
#pragma once

#include "platform/rtl/types.h"

// What the file itself shows before any format is looked at: it does not exist, is a folder, is
// empty or cannot be read. Empty when it can be read, and for a network address.
AnsiString InputFileProblem(const AnsiString& FileName);

// Code is the failing call's negative FFmpeg code. A read that timed out is not among the causes:
// its time-out is said where the time-out is known.
AnsiString OpenFailureText(const AnsiString& FileName, int Code);
AnsiString ReadOnFailureText(const AnsiString& FileName, int Code);
