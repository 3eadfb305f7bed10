// Deflate blocks inflated ahead of their reader: whatever the threads reached, each block taken
// holds what zlib inflates it to, finished by the caller's step; data that do not inflate into
// their room come back as failed for the reader to decode itself; the bound on the rooms held
// holds; and an object dropped with blocks still queued stops without them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "imaging/formats/compression/ie_inflate_ahead.h"

namespace {

std::vector<Byte> ZlibOf(const std::vector<Byte>& Plain) {
  uLongf size = compressBound(uLong(Plain.size()));
  std::vector<Byte> coded(size);
  EXPECT_EQ(compress2(coded.data(), &size, Plain.data(), uLong(Plain.size()), 6), Z_OK);
  coded.resize(size);
  return coded;
}

// Blocks of noise and of even runs (which inflate at another pace), each of its own size.
struct TBlocks {
  std::vector<std::vector<Byte>> Plain, Coded;
  explicit TBlocks(size_t Count) {
    std::mt19937 random(3);
    for (size_t k = 0; k < Count; ++k) {
      std::vector<Byte> plain(20000 + k * 977);
      for (size_t i = 0; i < plain.size(); ++i) plain[i] = k % 3 == 0 ? Byte(i / 100) : Byte(random());
      Coded.push_back(ZlibOf(plain));
      Plain.push_back(std::move(plain));
    }
  }
  void Queue(TIEInflateAhead& Ahead, size_t K, size_t Room) const {
    auto owner = std::shared_ptr<Byte[]>(new Byte[Coded[K].size()]);
    std::copy(Coded[K].begin(), Coded[K].end(), owner.get());
    ASSERT_TRUE(Ahead.Queue(Int64(K), owner, owner.get(), Coded[K].size(), Room));
  }
};

}  // namespace

// With one thread or several, taken as soon as queued or after all were queued, every block is
// zlib's inflation of it with the caller's step applied (each byte turned), in a room of the size
// asked, and is taken once; a block not queued is not held.
TEST(InflateAhead, BlocksComeBackInflatedAndFinished) {
  const TBlocks blocks(24);
  for (const Integer threads : {1, 3}) {
    for (const bool takeAtOnce : {true, false}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + (takeAtOnce ? "taken at once" : "taken at the end"));
      std::atomic<int> finished{0};
      TIEInflateAhead ahead(size_t(64) << 20, threads, [&finished](Byte* Plain, Int64 Size) {
        for (Int64 i = 0; i < Size; ++i) Plain[i] = Byte(~Plain[i]);
        ++finished;
      });
      ASSERT_TRUE(ahead.Working());
      auto take = [&](size_t K) {
        TIEAheadRoom plain;
        Int64 size = -2;
        ASSERT_TRUE(ahead.Take(Int64(K), plain, size));
        ASSERT_EQ(plain.Size(), blocks.Plain[K].size() + 100);
        ASSERT_EQ(size, Int64(blocks.Plain[K].size()));
        for (size_t i = 0; i < blocks.Plain[K].size(); ++i)
          ASSERT_EQ(plain.Data()[i], Byte(~blocks.Plain[K][i])) << "block " << K << " byte " << i;
        EXPECT_FALSE(ahead.Holds(Int64(K)));
        ahead.GiveBack(std::move(plain));
      };
      for (size_t k = 0; k < blocks.Plain.size(); ++k) {
        blocks.Queue(ahead, k, blocks.Plain[k].size() + 100);
        if (takeAtOnce) take(k);
      }
      if (!takeAtOnce)
        for (size_t k = 0; k < blocks.Plain.size(); ++k) take(k);
      EXPECT_EQ(finished.load(), int(blocks.Plain.size()));
      TIEAheadRoom plain;
      Int64 size = 0;
      EXPECT_FALSE(ahead.Take(Int64(blocks.Plain.size()), plain, size));
    }
  }
}

// Data that inflate to more than their room, that are cut short, or that are not zlib data come
// back as failed (-1), unfinished; the blocks around them are whole.
TEST(InflateAhead, DataThatDoNotFitTheirRoomComeBackFailed) {
  const TBlocks blocks(4);
  std::atomic<int> finished{0};
  TIEInflateAhead ahead(size_t(64) << 20, 2, [&finished](Byte*, Int64) { ++finished; });
  blocks.Queue(ahead, 0, blocks.Plain[0].size());
  blocks.Queue(ahead, 1, blocks.Plain[1].size() - 1);  // one byte too small
  std::vector<Byte> cut(blocks.Coded[2].begin(), blocks.Coded[2].begin() + blocks.Coded[2].size() / 2);
  auto owner = std::shared_ptr<Byte[]>(new Byte[cut.size()]);
  std::copy(cut.begin(), cut.end(), owner.get());
  ASSERT_TRUE(ahead.Queue(2, owner, owner.get(), cut.size(), blocks.Plain[2].size()));
  const std::vector<Byte> notZlib(5000, 0xAB);
  auto junk = std::shared_ptr<Byte[]>(new Byte[notZlib.size()]);
  std::copy(notZlib.begin(), notZlib.end(), junk.get());
  ASSERT_TRUE(ahead.Queue(3, junk, junk.get(), notZlib.size(), 8000));
  const Int64 expected[] = {Int64(blocks.Plain[0].size()), -1, -1, -1};
  for (Int64 k = 0; k < 4; ++k) {
    TIEAheadRoom plain;
    Int64 size = 0;
    ASSERT_TRUE(ahead.Take(k, plain, size));
    EXPECT_EQ(size, expected[k]) << "block " << k;
  }
  EXPECT_EQ(finished.load(), 1);
}

// The rooms of the blocks queued and not taken stay under the bound (one block alone may pass
// it, or nothing could be queued); taking a block frees its share.
TEST(InflateAhead, RoomsHeldStayUnderTheBound) {
  const TBlocks blocks(3);
  TIEInflateAhead ahead(50000, 1);
  EXPECT_TRUE(ahead.HasRoomFor(80000));
  blocks.Queue(ahead, 0, 30000);
  EXPECT_TRUE(ahead.HasRoomFor(20000));
  EXPECT_FALSE(ahead.HasRoomFor(20001));
  TIEAheadRoom plain;
  Int64 size = 0;
  ASSERT_TRUE(ahead.Take(0, plain, size));
  EXPECT_TRUE(ahead.HasRoomFor(50000));
}

// An object dropped with many blocks queued (a page that failed early) returns without
// inflating them all, and leaves nothing behind.
TEST(InflateAhead, DroppedWithBlocksQueued) {
  const TBlocks blocks(16);
  std::atomic<int> finished{0};
  {
    // Each block takes a while, so that the queue is far from done when the object goes.
    TIEInflateAhead ahead(size_t(64) << 20, 1, [&finished](Byte*, Int64) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++finished;
    });
    for (size_t k = 0; k < blocks.Plain.size(); ++k)
      for (int copy = 0; copy < 50; ++copy) {
        auto owner = std::shared_ptr<Byte[]>(new Byte[blocks.Coded[k].size()]);
        std::copy(blocks.Coded[k].begin(), blocks.Coded[k].end(), owner.get());
        ahead.Queue(Int64(k * 50 + size_t(copy)), owner, owner.get(), blocks.Coded[k].size(), blocks.Plain[k].size());
      }
  }
  EXPECT_LT(finished.load(), 16 * 50);
}
