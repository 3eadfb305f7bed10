// The lattice of a transform of four inks to three colour words, each node computed from the
// profiles' pipeline the first time a conversion needs it. A fine lattice has 23^4 nodes at a
// microsecond or two each, a twentieth of a second on every processor; a small page reaches a few
// thousand of them and a photograph a tenth or a third. Threads converting at once compute the
// nodes they meet, each node once, and read the others' as soon as they are ready. A node's
// words are the same whoever computes it and whenever, so a page's colours do not depend on what
// was converted before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/rtl/types.h"

class TLatticeNodes {
 public:
  // Grid nodes along each of four inputs, three words each, computed from Source (a pipeline of
  // the colour engine, four inputs to three outputs, evaluated in floating point), which the
  // lattice owns from then on. Nil, Source not taken, when there is no memory for it.
  static std::unique_ptr<TLatticeNodes> Make(void* Source, DWORD Grid);
  ~TLatticeNodes();
  TLatticeNodes(const TLatticeNodes&) = delete;
  TLatticeNodes& operator=(const TLatticeNodes&) = delete;

  // A lattice holding the same words, every node computed; nil when there is no memory.
  std::unique_ptr<TLatticeNodes> CompleteCopy();

  DWORD Domain() const { return FGrid - 1; }
  // Words from a node to the next along Input (the first input's step is the largest).
  DWORD Stride(int Input) const { return FStride[Input]; }
  // Three words a node, and one more after the last, so that a node can be read as four words.
  Word* Table() const { return FTable.get(); }
  // Every node computed: any node may be read as plain words.
  bool Complete() const { return FComplete.load(std::memory_order_acquire); }

  // The cell of a point is named by the word offset of its lowest node, Low; Step holds its
  // four strides (0 along an axis where the point lies on the last node). The sixteen nodes of
  // a ready cell, and the node after each, are computed: any of its nodes may be read as four
  // words. Whether a cell is ready is read from the cells' marks (CellMarks), which a loop keeps
  // at hand: a pointer read through the lattice is read again after every atomic read.
  std::uint64_t* CellMarks() const { return FCells.get(); }
  static bool CellReady(std::uint64_t* Marks, DWORD Low) {
    const size_t cell = Low / 3;
    return std::atomic_ref<std::uint64_t>(Marks[cell / 64]).load(std::memory_order_acquire) >> (cell % 64) & 1;
  }
  // Makes the cell at Low ready: computes the nodes no thread has begun, waits for those another
  // computes. The nodes computed here.
  Int64 MakeCellReady(DWORD Low, const DWORD Step[4]);
  // Makes the Count cells at Lows ready, on several threads when they are many; the nodes
  // computed, already counted (not to be told to Account).
  Int64 MakeCellsReady(const DWORD* Lows, size_t Count);
  // Nodes a conversion computes at most before it tells them (Account).
  static constexpr Int64 kAccountEvery = 4096;
  // Tells that a conversion of Pixels pixels computed Computed nodes itself. Once the nodes
  // computed so, or the pixels converted so, have cost as much as computing all the rest on
  // several threads at once, that is done here, once.
  void Account(Int64 Pixels, Int64 Computed);
  // Computes every node not computed yet (on several threads, unless a fill is under way).
  void CompleteAll();
  // Pixels a page may convert meeting its nodes one by one: a larger page is better served by
  // the whole lattice, computed on several threads.
  static constexpr Int64 kLazyPixels = Int64(1) << 20;
  // Readies the lattice for a page of Pixels pixels: all of it for a large page, computed now
  // (while the page's reader does what comes before its first rows); nothing for a small one.
  void Expect(Int64 Pixels) {
    if (Pixels > kLazyPixels) CompleteAll();
  }

 private:
  static constexpr std::uint8_t kBegun = 1, kReady = 2;
  struct TFree {
    void operator()(void* P) const { std::free(P); }
  };
  TLatticeNodes() = default;
  // What became of a node asked for: computed here, found ready, or being computed by another
  // thread, which is left to it.
  enum class TClaim { Computed, Ready, Busy };
  TClaim TryCompute(size_t Node);
  void AwaitReady(size_t Node) const;
  // Computes Node unless it is ready or another thread computes it (then waits for it); true
  // when it was computed here.
  bool Ensure(size_t Node);
  // Every node not computed yet, on several threads; FFilling taken first, by the caller.
  void Fill();
  // Adds nodes computed to the count of those ready, which completes the lattice.
  void CountReady(Int64 Computed);
  // Work(First, Last) over Items items, Chunk at a time, on the calling thread and up to
  // MostHelpers more (fewer when the processors are busy with other lattices' helpers).
  static void ShareOut(size_t Items, size_t Chunk, unsigned MostHelpers, const std::function<void(size_t, size_t)>& Work);

  void* FSource = nullptr;  // cmsPipeline*
  DWORD FGrid = 0;
  size_t FNodes = 0;
  DWORD FStride[4] = {};
  Word FAxis[256] = {};  // the input word of each step of an axis
  // Memory from the system untouched until used, so that nodes never computed cost no pages.
  std::unique_ptr<Word[], TFree> FTable;
  std::unique_ptr<std::uint8_t[], TFree> FNodeStates;  // each node's: 0, then kBegun, then kReady
  std::unique_ptr<std::uint64_t[], TFree> FCells;       // a bit for each cell, set once it is ready
  std::atomic<size_t> FReadyNodes{0};
  std::atomic<bool> FComplete{false};
  std::atomic<Int64> FLazyPixels{0}, FLazyNodes{0};
  std::atomic<bool> FFilling{false};
};
