#include "imaging/formats/compression/ie_inflate_ahead.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>

#include "imaging/formats/compression/ie_deflate_streams.h"

namespace {

// Threads at most: beyond a few, the reader, not the inflating, sets the pace.
constexpr Integer kMostThreads = 3;
// A sleeping thread is woken once this many bytes of rooms were queued since the last wake-up,
// not for every block: waking a thread costs about as much as inflating a small tile, and a
// woken thread goes on through the whole queue.
constexpr size_t kWakeBytes = size_t(256) << 10;
// Rooms for coded data are made in steps of this many bytes (coded blocks differ a little in
// size, and a room serves any block up to its size), and a few at most are kept.
constexpr size_t kCodedRoomStep = size_t(64) << 10;
constexpr size_t kMostCodedSpares = 12;

}  // namespace

TIEAheadRoom::TIEAheadRoom(size_t Size) {
  void* block = mmap(nullptr, std::max<size_t>(Size, 1), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  FData = static_cast<Byte*>(block);
  FSize = Size;
}

TIEAheadRoom::~TIEAheadRoom() {
  if (FData) munmap(FData, std::max<size_t>(FSize, 1));
}

TIEAheadRoom::TIEAheadRoom(TIEAheadRoom&& Other) noexcept
    : FData(std::exchange(Other.FData, nullptr)), FSize(std::exchange(Other.FSize, 0)) {}

TIEAheadRoom& TIEAheadRoom::operator=(TIEAheadRoom&& Other) noexcept {
  if (this != &Other) {
    if (FData) munmap(FData, std::max<size_t>(FSize, 1));
    FData = std::exchange(Other.FData, nullptr);
    FSize = std::exchange(Other.FSize, 0);
  }
  return *this;
}

TIEInflateAhead::TIEInflateAhead(size_t MostBytes, Integer Threads, TFinish Finish)
    : FMostBytes(MostBytes),
      FWantThreads(Threads >= 0 ? Threads
                                : std::min(kMostThreads, Integer(std::max(1u, std::thread::hardware_concurrency())) - 1)),
      FFinish(std::move(Finish)) {}

TIEInflateAhead::~TIEInflateAhead() {
  {
    std::lock_guard<std::mutex> hold(FCoded->Lock);
    FCoded->Closed = true;
    FCoded->Spare.clear();
  }
  {
    std::lock_guard<std::mutex> hold(FLock);
    FStop = true;
    FQueue.clear();
  }
  FWake.notify_all();
  for (std::thread& t : FThreads) t.join();
}

std::shared_ptr<Byte[]> TIEInflateAhead::CodedRoom(size_t Size) {
  TIEAheadRoom room;
  {
    std::lock_guard<std::mutex> hold(FCoded->Lock);
    std::vector<TIEAheadRoom>& spare = FCoded->Spare;
    const auto fits = std::find_if(spare.begin(), spare.end(), [Size](const TIEAheadRoom& R) { return R.Size() >= Size; });
    if (fits != spare.end()) {
      room = std::move(*fits);
      spare.erase(fits);
    }
  }
  if (!room) {
    if (Size > SIZE_MAX - kCodedRoomStep) return nullptr;
    room = TIEAheadRoom((Size + kCodedRoomStep - 1) / kCodedRoomStep * kCodedRoomStep);
    if (!room) return nullptr;
  }
  try {
    Byte* data = room.Data();
    auto held = std::make_shared<TIEAheadRoom>(std::move(room));
    // The deleter holds the rooms kept, not the queue: the block may outlive it.
    return std::shared_ptr<Byte[]>(data, [held, rooms = FCoded](Byte*) mutable {
      std::lock_guard<std::mutex> hold(rooms->Lock);
      if (rooms->Closed || rooms->Spare.size() >= kMostCodedSpares) return;
      try {
        rooms->Spare.push_back(std::move(*held));
      } catch (const std::bad_alloc&) {
        // Given back to the system instead.
      }
    });
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool TIEInflateAhead::HasRoomFor(size_t Room) const {
  std::lock_guard<std::mutex> hold(FLock);
  return FHeldBytes == 0 || (Room <= FMostBytes && FHeldBytes <= FMostBytes - Room);
}

bool TIEInflateAhead::Queue(Int64 Key, std::shared_ptr<Byte[]> Owner, const Byte* Data, size_t Size, size_t Room) {
  if (!Data) return false;
  // The threads start with the first block: a page whose blocks all inflate where they are read
  // starts none.
  if (FThreads.empty() && FWantThreads > 0) {
    try {
      for (Integer k = 0; k < FWantThreads; ++k) FThreads.emplace_back(&TIEInflateAhead::Work, this);
    } catch (const std::system_error&) {
      // The threads that did start share the blocks; none leaves them all to the reader.
    }
    FWantThreads = Integer(FThreads.size());
  }
  if (FThreads.empty()) return false;
  try {
    auto job = std::make_unique<TJob>();
    job->Owner = std::move(Owner);
    job->Data = Data;
    job->Size = Size;
    Room = std::max<size_t>(Room, 1);
    {
      std::lock_guard<std::mutex> hold(FLock);
      if (FJobs.count(Key)) return false;
      // A room given back of the size asked is used again: fresh memory costs more to fill
      // than the inflating of a small block.
      for (TIEAheadRoom& spare : FSpare)
        if (spare && spare.Size() == Room) {
          job->Plain = std::move(spare);
          break;
        }
      FSpare.erase(std::remove_if(FSpare.begin(), FSpare.end(), [](const TIEAheadRoom& S) { return !S; }),
                   FSpare.end());
      if (!job->Plain) job->Plain = TIEAheadRoom(Room);
      if (!job->Plain) return false;
      TJob* queued = job.get();
      FJobs.emplace(Key, std::move(job));
      try {
        FQueue.push_back(queued);
      } catch (...) {
        FJobs.erase(Key);
        throw;
      }
      FHeldBytes += queued->Plain.Size();
      FUnwoken += queued->Plain.Size();
      if (FUnwoken < kWakeBytes) return true;
      FUnwoken = 0;
    }
    FWake.notify_one();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TIEInflateAhead::Holds(Int64 Key) const {
  std::lock_guard<std::mutex> hold(FLock);
  return FJobs.count(Key) != 0;
}

const Byte* TIEInflateAhead::Data(Int64 Key, size_t& Size, std::shared_ptr<Byte[]>& Owner) const {
  std::lock_guard<std::mutex> hold(FLock);
  const auto it = FJobs.find(Key);
  if (it == FJobs.end()) return nullptr;
  Size = it->second->Size;
  Owner = it->second->Owner;
  return it->second->Data;
}

void TIEInflateAhead::Inflate(TJob& Job) {
  Job.Got = ZDecompressInto(Job.Data, Job.Size, Job.Plain.Data(), Job.Plain.Size());
  if (Job.Got >= 0 && FFinish) FFinish(Job.Plain.Data(), Job.Got);
}

bool TIEInflateAhead::Take(Int64 Key, TIEAheadRoom& Plain, Int64& Size) {
  std::unique_ptr<TJob> job;
  {
    std::unique_lock<std::mutex> hold(FLock);
    const auto it = FJobs.find(Key);
    if (it == FJobs.end()) return false;
    TJob* j = it->second.get();
    if (!j->Begun) {
      // No thread has come to it yet (a busy machine): the reader does not wait for one.
      FQueue.erase(std::find(FQueue.begin(), FQueue.end(), j));
      j->Begun = true;
      hold.unlock();
      Inflate(*j);
      hold.lock();
      j->Done = true;
    }
    FDoneWake.wait(hold, [j] { return j->Done; });
    job = std::move(it->second);
    FJobs.erase(it);
    FHeldBytes -= std::min(FHeldBytes, job->Plain.Size());
  }
  Plain = std::move(job->Plain);
  Size = job->Got;
  return true;
}

void TIEInflateAhead::GiveBack(TIEAheadRoom Plain) {
  if (!Plain) return;
  std::lock_guard<std::mutex> hold(FLock);
  // A few rooms are kept, as many as the threads fill at a time; the rest go back.
  if (FSpare.size() >= FThreads.size() + 1) return;
  try {
    FSpare.push_back(std::move(Plain));
  } catch (const std::bad_alloc&) {
    // Given back to the system instead.
  }
}

void TIEInflateAhead::Work() {
  std::unique_lock<std::mutex> hold(FLock);
  for (;;) {
    FWake.wait(hold, [this] { return FStop || !FQueue.empty(); });
    if (FStop) return;
    TJob* job = FQueue.front();
    FQueue.pop_front();
    job->Begun = true;
    hold.unlock();
    Inflate(*job);
    hold.lock();
    job->Done = true;
    FDoneWake.notify_all();
  }
}
