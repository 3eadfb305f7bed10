// An output file written over one that already stands at its name. The muxer's bytes go through
// an I/O context of the engine's own into a TReplacingFileStream (a file beside the old one),
// and the new file takes the old one's place only when its task keeps it: a task that fails, or
// one that wrote nothing, leaves the old file as it was.
#pragma once

#include "media/binding/ffmpeg_headers.h"
#include "platform/rtl/types.h"

// True when Path (a local path, links followed) names a regular file that a new output would
// replace.
bool FileStandsAt(const AnsiString& Path);

// What the user is told when no new file could be made beside the one standing at Path (Failure:
// the reason OpenReplacingOutput gave): a folder that takes no new file leaves only writing over
// the old file in place, which a run that fails could not undo, so nothing is written at all.
// Shown is the name as the user gave it.
AnsiString ReplacementRefusedText(const AnsiString& Shown, const AnsiString& Path, const AnsiString& Failure);

// Opens the context for writing Path's replacement; 0, or a negative error code with the cause
// in Failure (the target is then untouched).
int OpenReplacingOutput(AVIOContext** Pb, const AnsiString& Path, AnsiString& Failure);
// True for a context that OpenReplacingOutput made and that is still open.
bool IsReplacingOutput(const AVIOContext* Pb);
// The bytes written so far, or -1 for a context that is no replacing output.
Int64 ReplacingOutputSize(const AVIOContext* Pb);
// A name the bytes written so far can be read back by while the context is open (a muxer that
// goes over its own file again, as MP4's moving of its index to the front); empty for a context
// that is no replacing output.
AnsiString ReplacingOutputReadName(const AVIOContext* Pb);
// Flushes and closes the context. Keep puts the new file in the old one's place; without it the
// old file stays as it was. 0, or a negative error code with the cause in Failure when the bytes
// could not be written whole or put in place (the old file then stays as well). Sync waits for
// the new file to reach the disk before it takes the old one's place (see
// TReplacingFileStream::Commit).
int CloseReplacingOutput(AVIOContext* Pb, bool Keep, AnsiString& Failure, bool Sync = true);
