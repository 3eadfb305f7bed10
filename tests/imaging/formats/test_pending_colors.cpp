// Colours converted beside the decoding: runs added in any order and of any length, flushed at
// any point, land where they were meant to go as one conversion of all the samples puts them,
// with the caller alone or with threads; a failure of a piece surfaces at the next flush, and
// no thread works on after the object is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>

#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/ie_pending_colors.h"

namespace {

// Samples whose four bytes are all this fail to convert.
constexpr Byte kFailing = 0xEE;
std::atomic<int> Converting{0};
std::atomic<long> Calls{0};
// A pause in each call, so that threads are found in the middle of pieces.
std::atomic<int> PauseMicroseconds{0};

// A conversion of four bytes a pixel to a colour that depends on every byte, which fails on the
// failing samples, and counts its calls and those under way.
void FakeConvert(void* Src, Byte, void* Dst, Byte, Integer Count, TIOParamsVals*) {
  ++Converting;
  ++Calls;
  const Byte* s = static_cast<const Byte*>(Src);
  TRGB* d = static_cast<TRGB*>(Dst);
  bool failing = false;
  for (Integer i = 0; i < Count; ++i, s += 4) {
    failing = failing || (s[0] == kFailing && s[1] == kFailing && s[2] == kFailing && s[3] == kFailing);
    d[i] = TRGB{Byte(s[0] ^ s[3]), Byte(s[1] + s[3]), Byte(s[2] - s[0])};
  }
  if (PauseMicroseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(PauseMicroseconds));
  --Converting;
  if (failing) throw std::runtime_error("failing samples");
}

struct TFakeConversion {
  TIEConvertColorFunction Was = IEConvertColorFunction;
  TFakeConversion() { IEConvertColorFunction = FakeConvert; }
  ~TFakeConversion() {
    IEConvertColorFunction = Was;
    PauseMicroseconds = 0;
  }
};

// Runs of many lengths (one pixel, a few, a tile's width, more than a batch) covering Total
// pixels, in a shuffled order of their places.
struct TRunsOf {
  struct TRun {
    Int64 At, Count;
  };
  std::vector<TRun> Runs;
  std::vector<Byte> Samples;
  std::vector<TRGB> Expected;
  explicit TRunsOf(Int64 Total) {
    const Int64 lengths[] = {1, 7, 16, 4096, 5000, 65536, 70000, 3, 65535, 200000};
    for (Int64 at = 0, k = 0; at < Total; ++k) {
      const Int64 n = std::min(lengths[k % std::size(lengths)], Total - at);
      Runs.push_back({at, n});
      at += n;
    }
    std::mt19937 random(11);
    std::shuffle(Runs.begin(), Runs.end(), random);
    Samples.resize(size_t(Total) * 4);
    for (Byte& b : Samples) b = Byte(random());
    Expected.resize(size_t(Total));
    FakeConvert(Samples.data(), iecCMYK, Expected.data(), iecBGR, Integer(Total), nullptr);
  }
  // Adds run K's samples, for its place in Picture.
  void Add(TIEPendingColors& Pending, size_t K, std::vector<TRGB>& Picture) const {
    const TRun& r = Runs[K];
    Byte* p = Pending.Add(Picture.data() + r.At, Integer(r.Count), Integer(K), Integer(r.At % 1000));
    std::copy_n(Samples.data() + size_t(r.At) * 4, size_t(r.Count) * 4, p);
  }
  // How many of the pixels of runs First to End (not included) differ from the one conversion
  // of them all.
  Int64 Wrong(const std::vector<TRGB>& Picture, size_t First, size_t End) const {
    Int64 wrong = 0;
    for (size_t k = First; k < End; ++k)
      for (Int64 i = Runs[k].At; i < Runs[k].At + Runs[k].Count; ++i) wrong += Picture[size_t(i)] != Expected[size_t(i)];
    return wrong;
  }
};

}  // namespace

// After each flush, every pixel added before it is in place, whoever converted it: the caller
// alone, one thread beside it, or as many as the processor has; flushed only at the end, every
// few runs (inside and across batches) or after every run. Where the samples are kept too, each
// run's samples have been handed over by then, once, with its place, in the order added.
TEST(PendingColors, RunsLandInPlaceAtEachFlush) {
  const TFakeConversion fake;
  const TRunsOf runs(1500000);
  PauseMicroseconds = 200;
  for (const bool keep : {false, true}) {
    for (const Integer threads : {0, 1, -1}) {
      for (const size_t every : {runs.Runs.size(), size_t(5), size_t(1)}) {
        SCOPED_TRACE(std::string(keep ? "kept, " : "") + "threads " + std::to_string(threads) + ", flushed every " +
                     std::to_string(every) + " runs");
        std::vector<TRGB> picture(runs.Expected.size(), TRGB{1, 2, 3});
        TIEPendingColors pending(iecCMYK, 4, nullptr, threads);
        std::vector<Integer> kept;
        Integer keptWrong = 0;
        if (keep)
          pending.KeepSamples([&](Integer Y, Integer X, const Byte* Samples, Integer Count) {
            const TRunsOf::TRun& r = runs.Runs[size_t(Y)];
            keptWrong += X != r.At % 1000 || Count != r.Count ||
                         !std::equal(Samples, Samples + size_t(Count) * 4, runs.Samples.data() + size_t(r.At) * 4);
            kept.push_back(Y);
          });
        for (size_t k = 0; k < runs.Runs.size(); ++k) {
          runs.Add(pending, k, picture);
          if ((k + 1) % every == 0 || k + 1 == runs.Runs.size()) {
            pending.Flush();
            ASSERT_EQ(runs.Wrong(picture, 0, k + 1), 0) << "after run " << k;
            if (keep) {
              ASSERT_EQ(kept.size(), k + 1);
              ASSERT_EQ(kept[k], Integer(k));
            }
          }
        }
        EXPECT_TRUE(picture == runs.Expected);
        if (keep) {
          std::vector<Integer> order(runs.Runs.size());
          std::iota(order.begin(), order.end(), 0);
          EXPECT_EQ(kept, order);
          EXPECT_EQ(keptWrong, 0);
        }
      }
    }
  }
}

// Tiles added as runs of several rows land in their rows, whichever way the rows run through
// memory, as one conversion of all the samples puts them: narrow tall tiles, wide short ones,
// tiles cut by the picture's edges, in any order, with the caller alone or with threads. A tile
// of more pixels than a batch holds is refused (and added a row at a time instead); a tile cut
// short keeps its first rows only, the others' colours left as they were. Kept samples come a
// row at a time, with each row's place.
TEST(PendingColors, RowsOfATileLandInTheirRows) {
  const TFakeConversion fake;
  const Integer width = 1000, height = 1200;
  std::mt19937 random(5);
  std::vector<Byte> samples(size_t(width) * height * 4);
  for (Byte& b : samples) b = Byte(random());
  std::vector<TRGB> expected(size_t(width) * height);
  FakeConvert(samples.data(), iecCMYK, expected.data(), iecBGR, Integer(expected.size()), nullptr);
  struct TTile {
    Integer X, Y, W, H;
  };
  std::vector<TTile> tiles;
  for (const auto& [tw, th] : {std::pair{16, 1024}, {300, 1}, {7, 13}, {1, 300}}) {
    for (Integer y = 0; y < height; y += th)
      for (Integer x = 0; x < width; x += tw)
        tiles.push_back({x, y, std::min(tw, width - x), std::min(th, height - y)});
  }
  std::shuffle(tiles.begin(), tiles.end(), random);
  // One more, larger than a batch, over the whole picture again.
  tiles.push_back({0, 0, width, height});
  for (const bool upward : {false, true}) {
    for (const Integer threads : {0, -1}) {
      SCOPED_TRACE(std::string(upward ? "rows upward" : "rows downward") + ", threads " + std::to_string(threads));
      // The picture's rows from the top, laid out bottom-up or top-down in memory.
      std::vector<TRGB> memory(expected.size(), TRGB{1, 2, 3});
      auto rowAt = [&](Integer Y) { return memory.data() + size_t(upward ? height - 1 - Y : Y) * size_t(width); };
      const ptrdiff_t stride = (upward ? -1 : 1) * ptrdiff_t(width) * ptrdiff_t(sizeof(TRGB));
      TIEPendingColors pending(iecCMYK, 4, nullptr, threads);
      Integer keptRows = 0, keptWrong = 0;
      pending.KeepSamples([&](Integer Y, Integer X, const Byte* Kept, Integer Count) {
        ++keptRows;
        keptWrong += !std::equal(Kept, Kept + size_t(Count) * 4, samples.data() + (size_t(Y) * width + size_t(X)) * 4);
      });
      Integer expectedRows = 0, refused = 0;
      // The first tile of at least three rows from the tenth on is cut short after a third of them.
      size_t cut = 9;
      while (tiles[cut].H < 3) ++cut;
      for (size_t k = 0; k < tiles.size(); ++k) {
        const TTile& t = tiles[k];
        const Integer rows = k == cut ? t.H / 3 : t.H;
        Byte* p = pending.AddRows(rowAt(t.Y) + t.X, stride, t.W, t.H, t.Y, t.X);
        if (!p) {
          ++refused;
          for (Integer r = 0; r < t.H; ++r) {
            Byte* q = pending.Add(rowAt(t.Y + r) + t.X, t.W, t.Y + r, t.X);
            std::copy_n(samples.data() + (size_t(t.Y + r) * width + size_t(t.X)) * 4, size_t(t.W) * 4, q);
          }
          expectedRows += t.H;
          continue;
        }
        for (Integer r = 0; r < rows; ++r)
          std::copy_n(samples.data() + (size_t(t.Y + r) * width + size_t(t.X)) * 4, size_t(t.W) * 4,
                      p + size_t(r) * size_t(t.W) * 4);
        if (rows < t.H) pending.KeepFirstRows(rows);
        expectedRows += rows;
        if (k % 97 == 0) pending.Flush();
      }
      pending.Flush();
      EXPECT_EQ(refused, 1);
      // The whole picture came again last: every pixel has its colour, the cut tile's too.
      Int64 wrong = 0;
      for (Integer y = 0; y < height; ++y)
        for (Integer x = 0; x < width; ++x) wrong += rowAt(y)[x] != expected[size_t(y) * width + size_t(x)];
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(keptRows, expectedRows);
      EXPECT_EQ(keptWrong, 0);
    }
  }
}

// A tile cut short leaves the rows it never wrote as they were.
TEST(PendingColors, ATileCutShortLeavesItsOtherRows) {
  const TFakeConversion fake;
  const Integer w = 16, h = 64;
  std::vector<TRGB> picture(size_t(w) * h, TRGB{1, 2, 3});
  std::vector<Byte> samples(size_t(w) * h * 4, 40);
  TIEPendingColors pending(iecCMYK, 4, nullptr, 0);
  Byte* p = pending.AddRows(picture.data(), ptrdiff_t(w * sizeof(TRGB)), w, h);
  ASSERT_NE(p, nullptr);
  std::copy_n(samples.data(), size_t(w) * 10 * 4, p);
  pending.KeepFirstRows(10);
  // A run added after it lands where it was meant to, its samples right after the kept rows'.
  Byte* q = pending.Add(picture.data() + size_t(w) * 50, w);
  std::fill_n(q, size_t(w) * 4, Byte(90));
  pending.Flush();
  TRGB ink40, ink90;
  Byte four40[4] = {40, 40, 40, 40}, four90[4] = {90, 90, 90, 90};
  FakeConvert(four40, iecCMYK, &ink40, iecBGR, 1, nullptr);
  FakeConvert(four90, iecCMYK, &ink90, iecBGR, 1, nullptr);
  for (Integer y = 0; y < h; ++y) {
    const TRGB want = y < 10 ? ink40 : y == 50 ? ink90 : TRGB{1, 2, 3};
    for (Integer x = 0; x < w; ++x) ASSERT_EQ(picture[size_t(y) * w + size_t(x)], want) << x << "," << y;
  }
}

// A piece that fails while later batches are under way fails the next flush, once the others
// have ended: the batches after it have their colours. The flush after that starts clean.
TEST(PendingColors, FailureOfAPieceSurfacesAtTheNextFlush) {
  const TFakeConversion fake;
  TRunsOf runs(1000000);
  // The first run's first pixel fails; the last run is in another batch.
  std::fill_n(runs.Samples.data() + size_t(runs.Runs[0].At) * 4, 4, kFailing);
  ASSERT_GT(runs.Runs.size(), 8u);
  for (const Integer threads : {0, -1}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<TRGB> picture(runs.Expected.size(), TRGB{1, 2, 3});
    TIEPendingColors pending(iecCMYK, 4, nullptr, threads);
    for (size_t k = 0; k < runs.Runs.size(); ++k) runs.Add(pending, k, picture);
    EXPECT_THROW(pending.Flush(), std::runtime_error);
    EXPECT_EQ(Converting.load(), 0);
    const TRunsOf::TRun& last = runs.Runs.back();
    EXPECT_TRUE(std::equal(picture.begin() + last.At, picture.begin() + last.At + last.Count,
                           runs.Expected.begin() + last.At));
    // The same runs again, without the failing one.
    std::fill(picture.begin(), picture.end(), TRGB{1, 2, 3});
    for (size_t k = 1; k < runs.Runs.size(); ++k) runs.Add(pending, k, picture);
    EXPECT_NO_THROW(pending.Flush());
    EXPECT_EQ(runs.Wrong(picture, 1, runs.Runs.size()), 0);
    EXPECT_EQ(picture[size_t(runs.Runs[0].At)], (TRGB{1, 2, 3}));
  }
}

// Keeping that fails (no memory for the inks) fails the next flush, once every batch has ended
// and been kept: the colours are all in place, and the runs after the failing one were kept.
TEST(PendingColors, AFailureToKeepSurfacesAtTheNextFlush) {
  const TFakeConversion fake;
  const TRunsOf runs(1000000);
  for (const Integer threads : {0, -1}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<TRGB> picture(runs.Expected.size(), TRGB{1, 2, 3});
    TIEPendingColors pending(iecCMYK, 4, nullptr, threads);
    size_t kept = 0;
    pending.KeepSamples([&kept](Integer Y, Integer, const Byte*, Integer) {
      if (Y == 0) throw std::bad_alloc();
      ++kept;
    });
    for (size_t k = 0; k < runs.Runs.size(); ++k) runs.Add(pending, k, picture);
    EXPECT_THROW(pending.Flush(), std::bad_alloc);
    EXPECT_TRUE(picture == runs.Expected);
    EXPECT_GT(kept, 0u);
  }
}

// An object given up without a flush (a page failing) stops its threads: once it is gone no
// conversion is under way or begins, and the picture may go.
TEST(PendingColors, NothingRunsAfterTheObjectIsGone) {
  const TFakeConversion fake;
  const TRunsOf runs(1000000);
  PauseMicroseconds = 1000;
  auto picture = std::make_unique<std::vector<TRGB>>(runs.Expected.size());
  {
    TIEPendingColors pending(iecCMYK, 4, nullptr);
    for (size_t k = 0; k < runs.Runs.size(); ++k) runs.Add(pending, k, *picture);
  }
  EXPECT_EQ(Converting.load(), 0);
  const long calls = Calls;
  picture.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Calls.load(), calls);
}
