// Where the pictures of a transport or program stream start when its first video packets carry
// no time. Some encoders leave PES headers bare, the key pictures' or the first few seconds':
// the demuxer then starts the stream at its first timed packet, after the pictures before it,
// and a run from the start would take them for pictures before the start and drop them.
#pragma once

#include "media/binding/ffmpeg_headers.h"

// Whether the input's format may leave packets untimed (MPEG transport and program streams), so
// that untimed packets at the start of a stream that has a start time are counted from it.
bool MayLeavePacketsUntimed(const AVFormatContext* Input);

// Reads the file again from its start, once, on a context of its own (a pipe is left as it is),
// and moves the chosen video stream's start time (and the file's, and the lengths that count from
// them) back to where its first picture is shown:
// - where the stream opens with untimed packets, a picture's duration before the earliest timed
//   picture that closely follows them, for each of them;
// - where pictures coded among its first packets, or right after its first key picture, are
//   shown before its first packet's picture (a recording started or cut inside a group of
//   pictures, whose leading pictures the demuxer leaves out of the stream's start, which it
//   takes from its first packet), the earliest time among those packets.
// Interrupt is given to the context it reads on.
void MendVideoStart(AVFormatContext* Input, const AVIOInterruptCB& Interrupt);
