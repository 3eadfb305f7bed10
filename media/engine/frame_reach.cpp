#include "media/engine/frame_reach.h"

#include <algorithm>
#include <iterator>

namespace {
// Frames waiting beyond a gap. A stream reorders a few dozen pictures at most; a file whose
// times scatter further than that only loses reach, never gains it.
constexpr size_t MaxFramesAhead = 256;
}  // namespace

bool TFrameReach::Joins(int64_t At, int64_t End) const {
  if (FReach == INT64_MIN || At <= FReach) return true;
  // Times come from the file: the differences, both of times in order, are taken unsigned,
  // where they cannot overflow.
  return End > At && uint64_t(At) - uint64_t(FReach) < uint64_t(End) - uint64_t(At);
}

void TFrameReach::Extend(int64_t End) {
  FReach = std::max(FReach, End);
  while (!FAhead.empty() && Joins(FAhead.begin()->first, FAhead.begin()->second)) {
    FReach = std::max(FReach, FAhead.begin()->second);
    FAhead.erase(FAhead.begin());
  }
}

void TFrameReach::NoteDecodingEnd(int64_t End) {
  if (End > FReach) Extend(End);
}

void TFrameReach::NoteFrame(int64_t At, int64_t End) {
  if (End < At) return;
  if (Joins(At, End)) {
    if (End > FReach) Extend(End);
    return;
  }
  const auto [ahead, made] = FAhead.try_emplace(At, End);
  if (!made) ahead->second = std::max(ahead->second, End);
  if (FAhead.size() > MaxFramesAhead) FAhead.erase(std::prev(FAhead.end()));
}
