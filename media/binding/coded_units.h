// The units (NAL units) an H.264 or HEVC packet is made of, walked in the order they are stored.
// Two framings carry them: MP4 and Matroska put a big-endian length in front of each unit, of the
// size their configuration record gives; a raw stream or a transport stream puts a start code
// (00 00 01) in front of each. The bytes come from the file: every length is checked against what
// is left of the packet before a unit is read.
#pragma once

#include <cstdint>

enum class TUnitWalk {
  Ended,      // every unit was visited
  Stopped,    // the visitor had seen enough
  Malformed,  // a length field that does not fit the packet, or no unit at all
};

// Calls Visit(Header, Left) with each unit's first header byte and the bytes from there to the
// unit's end (with start codes, to the packet's end; at least one either way); Visit returns false
// to stop. LengthSize is the size of each unit's length field, or 0 for start codes.
template <class TVisit>
TUnitWalk WalkCodedUnits(const uint8_t* Data, int64_t Size, int LengthSize, TVisit&& Visit) {
  if (!Data || Size <= 0) return TUnitWalk::Malformed;
  int64_t at = 0;
  if (LengthSize > 0) {
    while (at < Size) {
      if (Size - at < LengthSize) return TUnitWalk::Malformed;
      int64_t length = 0;
      for (int i = 0; i < LengthSize; ++i) length = (length << 8) | Data[at + i];
      at += LengthSize;
      if (length == 0 || length > Size - at) return TUnitWalk::Malformed;
      if (!Visit(Data + at, length)) return TUnitWalk::Stopped;
      at += length;
    }
    return TUnitWalk::Ended;
  }
  bool sawUnit = false;
  for (; at + 3 < Size; ++at) {
    if (Data[at] != 0 || Data[at + 1] != 0 || Data[at + 2] != 1) continue;
    sawUnit = true;
    if (!Visit(Data + at + 3, Size - at - 3)) return TUnitWalk::Stopped;
    at += 2;
  }
  return sawUnit ? TUnitWalk::Ended : TUnitWalk::Malformed;
}
