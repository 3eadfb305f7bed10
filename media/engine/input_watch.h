// A file being read, watched for another program writing other bytes over it in place (`cat
// other.mp4 > clip.mp4`, a copy onto it, a download started again). What the reader learnt when
// it opened the file (where each picture lies, how long it is) then no longer holds, yet the
// reads go on succeeding whenever the new file is at least as long: they give the new file's
// bytes at the old file's offsets. A file that is only appended to (a recording still being
// made), touched, removed or renamed over keeps the bytes it had, so it is not written over.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <vector>

#include "platform/rtl/types.h"

class TInputWatch {
 public:
  TInputWatch() = default;
  TInputWatch(const TInputWatch&) = delete;
  TInputWatch& operator=(const TInputWatch&) = delete;
  ~TInputWatch();

  // Starts watching the regular file Path as it is now; anything else is not watched (False).
  bool Watch(const AnsiString& Path);
  void Stop();
  bool Watching() const { return FHandle >= 0; }
  // Whether bytes the file held when it was watched have since been written over. A file that
  // changed nothing is told by one look at its size and time; only a file written to since is
  // read again, at a few samples of what it held (its start, middle and end).
  bool WrittenOver();

 private:
  struct TSample {
    Int64 Offset = 0;
    std::vector<unsigned char> Bytes;
  };
  bool SameAsWatched() const;

  // The very file that was opened, whatever its name leads to later.
  int FHandle = -1;
  Int64 FSize = 0;
  timespec FModified{};
  std::vector<TSample> FSamples;
};
