// The rule that sends a seek further back until decoding from the landing reaches a key frame
// early enough, on a demuxer modelled by its key frames and how late it lands.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "media/binding/key_frame_seek.h"

namespace {

// Key frames at whole seconds; a seek to T lands Late seconds after T, and reading on finds the
// first key frame from there (or the end).
struct TModelDemuxer {
  std::vector<int64_t> Keys;
  int64_t Late = 0;
  bool SeeksFail = false;
  int64_t Landing = 0;
  std::vector<int64_t> Seeks;

  TKeyFrameRead ReadOn() const {
    TKeyFrameRead read;
    for (const int64_t key : Keys) {
      if (key >= Landing) {
        read.Found = true;
        read.Shown = key;
        return read;
      }
    }
    read.AtEnd = true;
    return read;
  }
  int SeekTo(int64_t To) {
    Seeks.push_back(To);
    Landing = To + Late;
    return SeeksFail ? -1 : 0;
  }
  TKeyFrameLanding Find(int64_t Target, int64_t Start) {
    Landing = Target + Late;
    return FindKeyFrameLanding(
        Target, 1, Start, Target, [this] { return ReadOn(); }, [this](int64_t to) { return SeekTo(to); });
  }
};

TModelDemuxer Model(std::vector<int64_t> Keys, int64_t Late = 0, bool SeeksFail = false) {
  TModelDemuxer model;
  model.Keys = std::move(Keys);
  model.Late = Late;
  model.SeeksFail = SeeksFail;
  return model;
}

TEST(KeyFrameSeek, SendsTheSeekBackUntilTheKeyFrameIsEarlyEnough) {
  // Lands right: nothing more is sought.
  TModelDemuxer exact = Model({0, 10, 20, 30});
  TKeyFrameLanding landing = exact.Find(20, 0);
  EXPECT_TRUE(landing.Suits);
  EXPECT_EQ(landing.To, 20);
  EXPECT_TRUE(exact.Seeks.empty());

  // Lands 3 s late: 1, 2, 4 and 8 s back before the key frame at 20 s comes first.
  TModelDemuxer late = Model({0, 10, 20, 30}, 3);
  landing = late.Find(25, 0);
  EXPECT_TRUE(landing.Suits);
  EXPECT_EQ(landing.To, 10);
  EXPECT_EQ(late.Seeks, (std::vector<int64_t>{24, 22, 18, 10}));

  // Past the last key frame: the end of the input counts as landing past it.
  TModelDemuxer atEnd = Model({0, 10, 20}, 3);
  landing = atEnd.Find(25, 0);
  EXPECT_TRUE(landing.Suits);
  EXPECT_EQ(landing.To, 10);
  EXPECT_EQ(atEnd.Seeks, (std::vector<int64_t>{24, 22, 18, 10}));
}

TEST(KeyFrameSeek, GivesUpAfterSixStepsBeforeTheStartOrWhenASeekFails) {
  // Never early enough: six steps, 63 s back at most.
  TModelDemuxer never = Model({1000});
  TKeyFrameLanding landing = never.Find(100, -1000);
  EXPECT_FALSE(landing.Suits);
  EXPECT_FALSE(landing.SeekFailed);
  EXPECT_FALSE(landing.BeforeStart);
  EXPECT_EQ(never.Seeks, (std::vector<int64_t>{99, 97, 93, 85, 69, 37}));

  // Once sent before the first time there is, no further, and the caller is told that only
  // the input's very beginning is left to try.
  TModelDemuxer start = Model({1000});
  landing = start.Find(1, 0);
  EXPECT_FALSE(landing.Suits);
  EXPECT_TRUE(landing.BeforeStart);
  EXPECT_EQ(start.Seeks, (std::vector<int64_t>{0, -2}));

  // A seek that fails leaves the demuxer where nobody knows: the caller is told.
  TModelDemuxer failing = Model({1000}, 0, true);
  landing = failing.Find(100, 0);
  EXPECT_FALSE(landing.Suits);
  EXPECT_TRUE(landing.SeekFailed);
  EXPECT_EQ(failing.Seeks.size(), 1u);
}

// An FLV file's index holds its one key frame and, marked as a key frame too, the end-of-sequence
// tag at the last decoding time: a seek at or after that time lands on the tag, at the end, and
// one before the first key frame's time is refused. Sent a second back from near the end of a
// file shorter than that, the seek is made at the file's start instead, which lands on the key
// frame; a landing past the time from there is as far back as any seek goes.
TEST(KeyFrameSeek, ASeekRefusedBeforeTheFirstTimeIsMadeAtTheStart) {
  constexpr int64_t Key = 0, EndTag = 967, Start = 67, Target = 977;
  for (const int64_t keyShown : {Start, int64_t{990}}) {
    SCOPED_TRACE(keyShown);
    bool atEnd = true;  // where the first seek, to Target, went
    std::vector<int64_t> seeks;
    const auto seekTo = [&](int64_t To) {
      seeks.push_back(To);
      if (To < Key) return -1;
      atEnd = To >= EndTag;
      return 0;
    };
    const auto readOn = [&] {
      TKeyFrameRead read;
      read.AtEnd = atEnd;
      read.Found = !atEnd;
      if (read.Found) read.Shown = keyShown;
      return read;
    };
    const TKeyFrameLanding landing = FindKeyFrameLanding(Target, 1000, Start, Target, readOn, seekTo);
    EXPECT_EQ(seeks, (std::vector<int64_t>{Target - 1000, Start}));
    EXPECT_FALSE(landing.SeekFailed);
    EXPECT_EQ(landing.Suits, keyShown <= Target);
    EXPECT_EQ(landing.BeforeStart, keyShown > Target);
    if (landing.Suits) {
      EXPECT_EQ(landing.To, Start);
    }
  }
}

}  // namespace
