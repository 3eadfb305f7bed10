// Why a video could not be opened, said in the program's own words: the window's "File load
// error: " and the previews' "Read frame failed: " go before it. What the libraries said goes to
// the engine's log.
#pragma once

#include "media/components/decoder_custom.h"

// One sentence naming FileName and the cause, for a decoder whose OpenFile of it just failed.
AnsiString LoadFailureText(const AnsiString& FileName, const TCustomDecoder& Decoder);
