#include "media/engine/input_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Each sample is long enough to reach past the headers two files made by one tool share (an
// MP4's leading boxes, a transport stream's tables) into their pictures.
constexpr Int64 SampleBytes = 64 * 1024;

// Bytes is cut to what could be read.
void ReadAt(int Handle, Int64 Offset, std::vector<unsigned char>& Bytes) {
  size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t got = ::pread(Handle, Bytes.data() + done, Bytes.size() - done, off_t(Offset + Int64(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  Bytes.resize(done);
}

bool SameTime(const timespec& A, const timespec& B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; }

}  // namespace

TInputWatch::~TInputWatch() { Stop(); }

void TInputWatch::Stop() {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  FSamples.clear();
}

bool TInputWatch::Watch(const AnsiString& Path) {
  Stop();
  // Never blocks on a FIFO or a device: only a regular file is read from.
  const int handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return false;
  struct stat st {};
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(handle);
    return false;
  }
  FHandle = handle;
  FSize = st.st_size;
  FModified = st.st_mtim;
  const Int64 length = std::min(SampleBytes, FSize);
  for (const Int64 offset : {Int64(0), (FSize - length) / 2, FSize - length}) {
    TSample sample;
    sample.Offset = offset;
    sample.Bytes.resize(size_t(length));
    ReadAt(FHandle, offset, sample.Bytes);
    FSamples.push_back(std::move(sample));
  }
  return true;
}

bool TInputWatch::SameAsWatched() const {
  std::vector<unsigned char> now;
  for (const TSample& sample : FSamples) {
    now.assign(sample.Bytes.size(), 0);
    ReadAt(FHandle, sample.Offset, now);
    if (now != sample.Bytes) return false;
  }
  return true;
}

bool TInputWatch::WrittenOver() {
  if (FHandle < 0) return false;
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return false;
  if (st.st_size == FSize && SameTime(st.st_mtim, FModified)) return false;
  // A file cut short has lost the samples' bytes past its end, which is a change too.
  if (!SameAsWatched()) return true;
  // Appended to or touched: what it held stands; only a later write needs reading again.
  FModified = st.st_mtim;
  FSize = std::max<Int64>(FSize, st.st_size);
  return false;
}
