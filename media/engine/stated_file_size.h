// The size a media file's own header says the whole file has, where its format keeps one: a copy
// or a download that has not reached its end holds fewer bytes than that.
#pragma once

#include <cstdint>

#include "platform/rtl/strings.h"

// The number of bytes the file at LocalPath says it spans, read from its first bytes, for the
// formats that state one: Matroska and WebM (the end of their first segment), FLV (the file
// size its script data gives), AVI and WAV (their RIFF size; RF64's in its ds64 chunk) and MP3
// (the byte count of an Info or Xing header, after the ID3v2 tags). 0 where the format keeps
// none, the header leaves it open (a live recording's segment of unknown size, a size never
// filled in, a WAV written to a pipe) or cannot be read.
uint64_t StatedFileSize(const char* FormatName, const AnsiString& LocalPath);

// Whether the file at LocalPath holds fewer bytes than its header states (see StatedFileSize).
bool EndsBeforeItsStatedSize(const char* FormatName, const AnsiString& LocalPath);

// Whether the stream file at LocalPath ends inside one of its packets, as a copy cut at some byte
// does: a transport stream (FormatName "mpegts") whose bytes from its first packet on are not a
// whole number of packets, a program stream ("mpeg") whose last pack holds a packet that runs
// past the end. False for a file that ends on a packet's end, for other formats, and where the
// packets cannot be made out.
bool EndsInsideAPacket(const char* FormatName, const AnsiString& LocalPath);
