// How far the frames of one stream reach without a hole, as they are read or decoded.
//
// A stream whose pictures are reordered sends a picture shown late (a P picture after a run of
// B pictures) before the pictures shown ahead of it: a file that ends soon after such a packet
// holds a late time but lacks what lies before it. What was read reaches as far as its decoding
// times say (every frame shown before the next frame's decoding time was read), and further
// only over frames that follow on from there without a gap.
#pragma once

#include <cstdint>
#include <map>

class TFrameReach {
 public:
  // Every frame shown before End has been read (a packet's decoding time plus its length).
  void NoteDecodingEnd(int64_t End);
  // A frame shown from At to End.
  void NoteFrame(int64_t At, int64_t End);
  // Where the frames reach without a hole; INT64_MIN before anything was noted.
  int64_t Reach() const { return FReach; }

 private:
  // Whether a frame from At to End follows on from the reach: it starts there or before, or
  // leaves a gap shorter than itself (times rounded to the container's clock).
  bool Joins(int64_t At, int64_t End) const;
  void Extend(int64_t End);
  int64_t FReach = INT64_MIN;
  // Frames shown past a gap, by start, with their furthest end: they join once it closes.
  std::map<int64_t, int64_t> FAhead;
};
