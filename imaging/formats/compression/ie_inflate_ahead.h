// Deflate blocks inflated ahead of their reader on threads of their own. A page of Deflate
// strips or tiles spends most of its reading time inflating them one after the other; the reader
// queues the blocks it is about to need, each with the room its rows take, and takes them in
// the same order, inflated (and finished by the caller's step, such as undoing a predictor).
// A block whose data do not inflate into its room is handed back as failed, for the reader to
// decode the slow way, with its own messages. Nothing is held past the object: destroying it
// drops what was not taken and joins the threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/core/ie_types.h"

// The room a block inflates into: memory of its own from the system, given back to it when the
// room goes, so that a page's rooms do not stay with the process after the page (the C
// allocator keeps freed blocks of this size for later).
class TIEAheadRoom {
 public:
  TIEAheadRoom() = default;
  // Size bytes, uninitialised; none (false) when the system has no memory for them.
  explicit TIEAheadRoom(size_t Size);
  ~TIEAheadRoom();
  TIEAheadRoom(TIEAheadRoom&& Other) noexcept;
  TIEAheadRoom& operator=(TIEAheadRoom&& Other) noexcept;
  TIEAheadRoom(const TIEAheadRoom&) = delete;
  TIEAheadRoom& operator=(const TIEAheadRoom&) = delete;
  Byte* Data() const { return FData; }
  size_t Size() const { return FSize; }
  explicit operator bool() const { return FData != nullptr; }

 private:
  Byte* FData = nullptr;
  size_t FSize = 0;
};

class TIEInflateAhead {
 public:
  // Applied by the thread to a block that inflated, before the reader takes it: Plain holds
  // Size bytes of the block's room.
  using TFinish = std::function<void(Byte* Plain, Int64 Size)>;
  // Threads at most (by default, up to three, one less than the processors); MostBytes bounds
  // the rooms of the blocks queued and not taken.
  explicit TIEInflateAhead(size_t MostBytes, Integer Threads = -1, TFinish Finish = nullptr);
  ~TIEInflateAhead();
  TIEInflateAhead(const TIEInflateAhead&) = delete;
  TIEInflateAhead& operator=(const TIEInflateAhead&) = delete;

  // Whether the object may have threads to work with (started with the first block queued):
  // none (one processor) leaves every block to the reader.
  bool Working() const { return FWantThreads > 0; }
  // Memory for Size bytes of a block's coded data, to queue it from: shared with the block's
  // reader, and kept for another block's once the last of them lets go (while the object lasts;
  // given back to the system after). Nil when there is no memory for it.
  std::shared_ptr<Byte[]> CodedRoom(size_t Size);
  // Whether a block of Room bytes fits under the bound beside those queued and not taken.
  bool HasRoomFor(size_t Room) const;
  // Queues block Key: Size bytes at Data, kept alive by Owner until inflated, into Room bytes.
  // False (nothing queued) when the memory for it cannot be had.
  bool Queue(Int64 Key, std::shared_ptr<Byte[]> Owner, const Byte* Data, size_t Size, size_t Room);
  // Whether block Key was queued and not taken yet.
  bool Holds(Int64 Key) const;
  // The bytes queued for block Key (so that the reader does not read them again).
  const Byte* Data(Int64 Key, size_t& Size, std::shared_ptr<Byte[]>& Owner) const;
  // Block Key inflated: its room in Plain and the bytes inflated in Size, -1 when the data do
  // not inflate into the room. Waits for a thread inflating it; one not begun is inflated here.
  // False when Key is not held.
  bool Take(Int64 Key, TIEAheadRoom& Plain, Int64& Size);
  // A room taken before, for the next block to inflate into.
  void GiveBack(TIEAheadRoom Plain);

 private:
  struct TJob {
    std::shared_ptr<Byte[]> Owner;
    const Byte* Data = nullptr;
    size_t Size = 0;
    TIEAheadRoom Plain;
    Int64 Got = -1;
    bool Begun = false, Done = false;
  };
  // Rooms for coded data given back, reused for blocks of at most their size.
  struct TCodedRooms {
    std::mutex Lock;
    std::vector<TIEAheadRoom> Spare;
    bool Closed = false;  // the queue is gone: rooms given back go back to the system
  };
  void Inflate(TJob& Job);
  void Work();

  size_t FMostBytes;
  Integer FWantThreads;
  TFinish FFinish;
  std::vector<std::thread> FThreads;
  mutable std::mutex FLock;
  std::condition_variable FWake;      // a thread: a job was queued, or the object ends
  std::condition_variable FDoneWake;  // the reader: a job was done
  std::map<Int64, std::unique_ptr<TJob>> FJobs;
  std::deque<TJob*> FQueue;  // jobs not begun, in the order queued
  size_t FHeldBytes = 0;     // rooms of the jobs not taken
  size_t FUnwoken = 0;       // rooms queued since a thread was last woken
  std::vector<TIEAheadRoom> FSpare;  // rooms given back
  std::shared_ptr<TCodedRooms> FCoded = std::make_shared<TCodedRooms>();
  bool FStop = false;
};
