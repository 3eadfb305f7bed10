/*
 * Lets FFmpeg write a file through a TReplacingFileStream, whose result is either committed or
 * discarded at the end. OpenReplacingOutput ties a stream to a custom AVIOContext, and FFmpeg then
 * reaches the file through the write, read and seek callbacks. A locked set of open contexts tells
 * these outputs from other AVIOContexts, and the queries and the close look there first.
 * CloseReplacingOutput must come last, as it frees both the context and the stream.
 */
#include "media/binding/replacing_output_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "media/binding/entry_points.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/replacing_file_stream.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int IOBufferSize = 32768;

struct TReplacingOutput {
  explicit TReplacingOutput(const AnsiString& Path) : Stream(Path) {}
  TReplacingFileStream Stream;
};

std::mutex OpenOutputsLock;
// Only a context found here has a TReplacingOutput behind its opaque pointer; for another context
// the cast in OutputOf would be wrong.
std::set<const AVIOContext*> OpenOutputs;

TReplacingOutput* OutputOf(const AVIOContext* Pb) {
  std::lock_guard<std::mutex> guard(OpenOutputsLock);
  return Pb && OpenOutputs.count(Pb) ? static_cast<TReplacingOutput*>(Pb->opaque) : nullptr;
}

// Called from FFmpeg's frames, which no exception may cross.
extern "C" int ReplacingOutputWrite(void* Opaque, uint8_t* Buffer, int Size) {
  try {
    auto* output = static_cast<TReplacingOutput*>(Opaque);
    // Cleared so that a short write which sets no errno reports EIO, not a stale error from an
    // earlier call.
    errno = 0;
    const Integer put = output->Stream.Write(Buffer, Size);
    if (put == Size) return Size;
    return AVERROR(errno != 0 ? errno : EIO);
  } catch (...) {
    return AVERROR(EIO);
  }
}

extern "C" int ReplacingOutputRead(void* Opaque, uint8_t* Buffer, int Size) {
  const auto* output = static_cast<TReplacingOutput*>(Opaque);
  ssize_t n;
  do {
    n = ::read(output->Stream.Handle(), Buffer, static_cast<size_t>(Size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  // FFmpeg expects AVERROR_EOF at the end of the file, not a count of 0.
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

extern "C" int64_t ReplacingOutputSeek(void* Opaque, int64_t Position, int Whence) {
  const auto* output = static_cast<TReplacingOutput*>(Opaque);
  const int handle = output->Stream.Handle();
  // A size query must leave the file position where it is, so it is answered by fstat.
  if (Whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(handle, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t result = ::lseek(handle, static_cast<off_t>(Position), Whence & ~AVSEEK_FORCE);
  return result < 0 ? AVERROR(errno) : static_cast<int64_t>(result);
}

}  // namespace

bool FileStandsAt(const AnsiString& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

AnsiString ReplacementRefusedText(const AnsiString& Shown, const AnsiString& Path, const AnsiString& Failure) {
  // The file a link leads to is the one replaced: its folder is the one that must take the new file.
  char* real = ::realpath(Path.c_str(), nullptr);
  const AnsiString target = real ? AnsiString(real) : Path;
  std::free(real);
  const size_t slash = target.find_last_of('/');
  // "/a/b.mp4" gives "/a", "/b.mp4" gives "/", and a bare "b.mp4" gives ".".
  const AnsiString folder = slash == AnsiString::npos ? AnsiString(".") : target.substr(0, slash == 0 ? 1 : slash);
  AnsiString text;
  // AT_EACCESS tests the effective user, the one that file creation is judged by; a new entry
  // needs both write and search permission on the folder.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    text = Format("Cannot write \"%s\": its folder \"%s\" takes no new file (%s). Written over in place, the file "
                  "would be lost if the run failed, so nothing was written.",
                  Shown, folder, SysErrorMessage(errno));
  } else {
    // The file itself refuses (marked read-only, another user's): it could not be written at all.
    text = Failure.empty() ? Format("Cannot write \"%s\"", Shown) : Failure;
    if (text.back() != '.') text += '.';
  }
  return text + " \"" + Shown + "\" is left as it was before the run.";
}

int OpenReplacingOutput(AVIOContext** Pb, const AnsiString& Path, AnsiString& Failure) {
  *Pb = nullptr;
  if (!ff::avio_alloc_context || !ff::av_malloc || !ff::av_free) return AVERROR(ENOSYS);
  std::unique_ptr<TReplacingOutput> output;
  try {
    output = std::make_unique<TReplacingOutput>(Path);
  } catch (const Exception& e) {
    Failure = e.Message;
    return AVERROR(EIO);
  }
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(IOBufferSize));
  AVIOContext* pb = buffer ? ff::avio_alloc_context(buffer, IOBufferSize, 1, output.get(), ReplacingOutputRead,
                                                    ReplacingOutputWrite, ReplacingOutputSeek)
                           : nullptr;
  if (!pb) {
    ff::av_free(buffer);
    return AVERROR(ENOMEM);
  }
  // The context's opaque pointer now owns the output, until CloseReplacingOutput takes it back.
  output.release();
  {
    std::lock_guard<std::mutex> guard(OpenOutputsLock);
    OpenOutputs.insert(pb);
  }
  *Pb = pb;
  return 0;
}

bool IsReplacingOutput(const AVIOContext* Pb) { return OutputOf(Pb) != nullptr; }

// Bytes still in the context's buffer are not counted; -1 for a context not opened here or when
// fstat fails.
Int64 ReplacingOutputSize(const AVIOContext* Pb) {
  const TReplacingOutput* output = OutputOf(Pb);
  if (!output) return -1;
  struct stat st {};
  return ::fstat(output->Stream.Handle(), &st) == 0 ? Int64(st.st_size) : -1;
}

AnsiString ReplacingOutputReadName(const AVIOContext* Pb) {
  const TReplacingOutput* output = OutputOf(Pb);
  if (!output) return AnsiString();
  // The file may have no name of its own yet: the process reaches it through its handle.
  return "file:/proc/self/fd/" + std::to_string(output->Stream.Handle());
}

int CloseReplacingOutput(AVIOContext* Pb, bool Keep, AnsiString& Failure, bool Sync) {
  TReplacingOutput* output = OutputOf(Pb);
  if (!output) return 0;
  {
    std::lock_guard<std::mutex> guard(OpenOutputsLock);
    // Erased before the context is freed: a later context could get the same address and be taken
    // for this one.
    OpenOutputs.erase(Pb);
  }
  std::unique_ptr<TReplacingOutput> owned(output);
  // The flush calls the write callback, so the stream must still be alive, and the error is read
  // only afterwards to include the last bytes.
  ff::avio_flush(Pb);
  int ret = Pb->error < 0 ? Pb->error : 0;
  // Freed through the context, as FFmpeg may have swapped the buffer given at opening;
  // avio_context_free leaves it alone.
  ff::av_freep(&Pb->buffer);
  ff::avio_context_free(&Pb);
  if (ret < 0) {
    const AnsiString refused = owned->Stream.WriteError();
    Failure = Format("Cannot write \"%s\": %s", owned->Stream.FileName(),
                     refused.empty() ? SysErrorMessage(AVUNERROR(ret)) : refused);
  }
  // With Keep set and a full disk, ret is AVERROR(ENOSPC), so the commit is skipped and the output
  // discarded.
  if (Keep && ret >= 0) {
    try {
      owned->Stream.Commit(Sync);
      return 0;
    } catch (const Exception& e) {
      Failure = e.Message;
      ret = AVERROR(EIO);
    }
  }
  owned->Stream.Discard();
  if (!owned->Stream.LeftBehind().empty()) Failure += (Failure.empty() ? "" : ". ") + owned->Stream.LeftBehind();
  return ret;
}
