#include "imaging/core/ie_lattice_nodes.h"

#include <lcms2.h>

#include <immintrin.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

// The engine's rounding of a sampled value to a word: a half added, the ends held, and its fast
// floor, which floors the value rounded to 1/65536 (the bits of a double lifted by 1.5 * 2^36).
Word SaturateToWord(double D) {
  D += 0.5;
  if (D <= 0) return 0;
  if (D >= 65535.0) return 0xffff;
  const double lifted = (D - 32767.0) + 68719476736.0 * 1.5;
  std::uint64_t bits;
  std::memcpy(&bits, &lifted, sizeof bits);
  const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return static_cast<Word>(static_cast<Word>(low >> 16) + 32767u);
}

template <class T>
T* ZeroedArray(size_t Count) {
  return static_cast<T*>(std::calloc(Count, sizeof(T)));
}

}  // namespace

std::unique_ptr<TLatticeNodes> TLatticeNodes::Make(void* Source, DWORD Grid) {
  if (!Source || Grid < 2 || Grid > 255) return nullptr;
  std::unique_ptr<TLatticeNodes> lattice(new (std::nothrow) TLatticeNodes);
  if (!lattice) return nullptr;
  lattice->FGrid = Grid;
  lattice->FNodes = size_t(Grid) * Grid * Grid * Grid;
  // The last input varies fastest, as the engine lays out its tables.
  lattice->FStride[3] = 3;
  for (int i = 2; i >= 0; --i) lattice->FStride[i] = lattice->FStride[i + 1] * Grid;
  // The engine's sampling of an axis: step i of Grid - 1 across the range of words.
  for (DWORD i = 0; i < Grid; ++i) lattice->FAxis[i] = SaturateToWord(double(i) * 65535.0 / double(Grid - 1));
  lattice->FTable.reset(static_cast<Word*>(std::calloc(lattice->FNodes * 3 + 1, sizeof(Word))));
  lattice->FNodeStates.reset(static_cast<std::uint8_t*>(std::calloc(lattice->FNodes, 1)));
  lattice->FCells.reset(static_cast<std::uint64_t*>(std::calloc((lattice->FNodes + 63) / 64, sizeof(std::uint64_t))));
  if (!lattice->FTable || !lattice->FNodeStates || !lattice->FCells) return nullptr;
  lattice->FSource = Source;
  return lattice;
}

TLatticeNodes::~TLatticeNodes() {
  if (FSource) cmsPipelineFree(static_cast<cmsPipeline*>(FSource));
}

std::unique_ptr<TLatticeNodes> TLatticeNodes::CompleteCopy() {
  CompleteAll();
  std::unique_ptr<TLatticeNodes> copy(new (std::nothrow) TLatticeNodes);
  if (!copy) return nullptr;
  copy->FGrid = FGrid;
  copy->FNodes = FNodes;
  std::copy(std::begin(FStride), std::end(FStride), copy->FStride);
  std::copy(std::begin(FAxis), std::end(FAxis), copy->FAxis);
  copy->FTable.reset(static_cast<Word*>(std::malloc((FNodes * 3 + 1) * sizeof(Word))));
  if (!copy->FTable) return nullptr;
  std::memcpy(copy->FTable.get(), FTable.get(), (FNodes * 3 + 1) * sizeof(Word));
  copy->FReadyNodes.store(FNodes, std::memory_order_relaxed);
  copy->FComplete.store(true, std::memory_order_release);
  return copy;
}

TLatticeNodes::TClaim TLatticeNodes::TryCompute(size_t Node) {
  std::atomic_ref<std::uint8_t> state(FNodeStates[Node]);
  std::uint8_t seen = state.load(std::memory_order_acquire);
  if (seen == kReady) return TClaim::Ready;
  if (seen != 0 || !state.compare_exchange_strong(seen, kBegun, std::memory_order_acquire))
    return seen == kReady ? TClaim::Ready : TClaim::Busy;
  const DWORD g = FGrid;
  const size_t steps[4] = {Node / (size_t(g) * g * g), Node / (size_t(g) * g) % g, Node / g % g, Node % g};
  cmsFloat32Number in[4], out[3];
  for (int c = 0; c < 4; ++c) in[c] = static_cast<cmsFloat32Number>(FAxis[steps[c]] / 65535.0);
  cmsPipelineEvalFloat(in, out, static_cast<const cmsPipeline*>(FSource));
  for (int c = 0; c < 3; ++c) FTable[3 * Node + c] = SaturateToWord(out[c] * 65535.0);
  state.store(kReady, std::memory_order_release);
  return TClaim::Computed;
}

void TLatticeNodes::AwaitReady(size_t Node) const {
  std::atomic_ref<std::uint8_t> state(FNodeStates[Node]);
  // Another thread computes it, for a microsecond or two; one that has lost its processor is
  // given it back.
  for (unsigned tries = 0; state.load(std::memory_order_acquire) != kReady; ++tries) {
    if (tries < 64)
      _mm_pause();
    else
      std::this_thread::yield();
  }
}

bool TLatticeNodes::Ensure(size_t Node) {
  const TClaim claim = TryCompute(Node);
  if (claim == TClaim::Busy) AwaitReady(Node);
  return claim == TClaim::Computed;
}

Int64 TLatticeNodes::MakeCellReady(DWORD Low, const DWORD Step[4]) {
  // Its sixteen nodes and the node after each: a node is read as four words, the fourth that
  // node's first, which must not be being written then (past the last node, the padding word
  // never is). Nodes another thread is computing are waited for last, the others done first.
  size_t busy[32];
  int waiting = 0;
  Int64 computed = 0;
  for (DWORD m = 0; m < 16; ++m) {
    const size_t node =
        (Low + (m & 1 ? Step[0] : 0) + (m & 2 ? Step[1] : 0) + (m & 4 ? Step[2] : 0) + (m & 8 ? Step[3] : 0)) / 3;
    for (const size_t n : {node, node + 1}) {
      if (n >= FNodes) continue;
      const TClaim claim = TryCompute(n);
      computed += claim == TClaim::Computed;
      if (claim == TClaim::Busy) busy[waiting++] = n;
    }
  }
  for (int i = 0; i < waiting; ++i) AwaitReady(busy[i]);
  const size_t cell = Low / 3;
  std::atomic_ref<std::uint64_t>(FCells[cell / 64]).fetch_or(std::uint64_t(1) << (cell % 64), std::memory_order_release);
  return computed;
}

void TLatticeNodes::CountReady(Int64 Computed) {
  // Counted a batch at a time rather than node by node: one count shared by every converting
  // thread, taken for each node, cost more than the nodes.
  if (Computed > 0 && FReadyNodes.fetch_add(size_t(Computed), std::memory_order_acq_rel) + size_t(Computed) == FNodes)
    FComplete.store(true, std::memory_order_release);
}

void TLatticeNodes::Account(Int64 Pixels, Int64 Computed) {
  CountReady(Computed);
  if (Complete() || FFilling.load(std::memory_order_relaxed)) return;
  // The whole lattice is computed on several threads once meeting nodes one by one has cost as
  // much: when the nodes computed so, each on one processor, would have taken the time all the
  // processors take over the whole lattice (an eighth of it), or when enough pixels have checked
  // their cells (a third of each one's conversion: after a megapixel, as much as the lattice).
  const Int64 nodes = FLazyNodes.fetch_add(Computed, std::memory_order_relaxed) + Computed;
  const Int64 pixels = FLazyPixels.fetch_add(Pixels, std::memory_order_relaxed) + Pixels;
  if ((pixels > kLazyPixels || nodes > Int64(FNodes / 8)) && !FFilling.exchange(true, std::memory_order_acq_rel))
    Fill();
}

Int64 TLatticeNodes::MakeCellsReady(const DWORD* Lows, size_t Count) {
  std::atomic<Int64> computed{0};
  // A cell is a few dozen microseconds: a thread is worth starting for a few dozen cells.
  constexpr size_t kCellsAThread = 32;
  ShareOut(Count, 8, unsigned(std::min<size_t>(7, Count / kCellsAThread)), [&](size_t First, size_t Last) {
    Int64 here = 0;
    for (size_t i = First; i < Last; ++i) {
      const size_t node = Lows[i] / 3;
      const DWORD g = FGrid;
      const size_t steps[4] = {node / (size_t(g) * g * g), node / (size_t(g) * g) % g, node / g % g, node % g};
      DWORD step[4];
      for (int c = 0; c < 4; ++c) step[c] = steps[c] < Domain() ? FStride[c] : 0;
      here += MakeCellReady(Lows[i], step);
    }
    CountReady(here);
    computed += here;
  });
  return computed.load();
}

void TLatticeNodes::CompleteAll() {
  if (Complete()) return;
  if (!FFilling.exchange(true, std::memory_order_acq_rel)) {
    Fill();
    return;
  }
  // A fill is under way: the nodes it has not reached yet are computed here.
  Int64 computed = 0;
  for (size_t i = 0; i < FNodes; ++i) computed += Ensure(i);
  CountReady(computed);
}

void TLatticeNodes::Fill() {
  ShareOut(FNodes, 1024, 7, [this](size_t First, size_t Last) {
    Int64 computed = 0;
    for (size_t i = First; i < Last; ++i) computed += Ensure(i);
    CountReady(computed);
  });
}

namespace {
// Helper threads running for all lattices at once: never more than the processors.
std::atomic<int> HelpersRunning{0};
}  // namespace

void TLatticeNodes::ShareOut(size_t Items, size_t Chunk, unsigned MostHelpers,
                             const std::function<void(size_t, size_t)>& Work) {
  // Items are taken in chunks by whichever thread is free; the calling thread works too.
  std::atomic<size_t> next{0};
  auto run = [&]() noexcept {
    for (size_t first; (first = next.fetch_add(Chunk)) < Items;) Work(first, std::min(Items, first + Chunk));
  };
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> helpers;
  for (unsigned t = 0; t < MostHelpers; ++t) {
    if (HelpersRunning.fetch_add(1) >= cores - 1) {
      HelpersRunning.fetch_sub(1);
      break;
    }
    try {
      helpers.emplace_back(run);
    } catch (...) {
      HelpersRunning.fetch_sub(1);
      break;  // fewer helpers; the calling thread finishes the rest
    }
  }
  run();
  for (std::thread& h : helpers) h.join();
  HelpersRunning.fetch_sub(int(helpers.size()));
}
