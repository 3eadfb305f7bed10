/*
 * Moves bytes through one interface, whether they lie behind a file descriptor, in a memory block
 * or in a string. Concrete streams supply Read, Write and Seek, which report short counts; the
 * exact-count calls of the base class loop over them and turn a lack of progress into an
 * exception. Descriptor streams leave the position to the kernel, while memory and string streams
 * keep FPosition themselves and let it lie outside the data until a read or write checks it.
 */
#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/rtl/files.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr Int64 kInt64Max = std::numeric_limits<Int64>::max();
constexpr Int64 kInt64Min = std::numeric_limits<Int64>::min();
// The largest chunk handed to one Read or Write call, which count in Integer.
constexpr Int64 kMaxChunk = Int64{1} << 30;
// More than a process can address: a block this big is refused without asking the allocator,
// whose answer to absurd sizes may be a crash under sanitizers rather than a nil.
constexpr Int64 kMaxBlock = Int64{1} << 47;

// Base + Offset, saturated: a hostile offset must not overflow into a small position.
Int64 AddSaturated(Int64 Base, Int64 Offset) {
  Int64 Result = 0;
  // A sum overflows only when both terms have the same sign, so the sign of Offset tells which
  // limit was passed: position 10 plus kInt64Max gives kInt64Max.
  if (__builtin_add_overflow(Base, Offset, &Result)) return Offset > 0 ? kInt64Max : kInt64Min;
  return Result;
}

// The result is not clamped to the data: it may be negative or past Size, and the Read and Write
// of the memory and string streams check for that.
Int64 SeekTarget(Int64 Offset, TSeekOrigin Origin, Int64 Position, Int64 Size) {
  switch (Origin) {
    case soCurrent:
      return AddSaturated(Position, Offset);
    case soEnd:
      return AddSaturated(Size, Offset);
    case soBeginning:
    default:
      return Offset;
  }
}

[[noreturn]] void OutOfMemory() { throw EOutOfMemory("Out of memory"); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStream

Int64 TStream::Position() { return Seek(0, soCurrent); }

void TStream::SetPosition(Int64 Pos) { Seek(Pos, soBeginning); }

// Finds the end by seeking there and back, so the position moves for a moment. On a descriptor
// that cannot seek, lseek answers -1 and so does this.
Int64 TStream::Size() {
  const Int64 Pos = Seek(0, soCurrent);
  const Int64 Result = Seek(0, soEnd);
  Seek(Pos, soBeginning);
  return Result;
}

void TStream::SetSize(Int64) {}

void TStream::ReadBuffer(void* Buffer, Int64 Count) {
  if (Count < 0) throw EReadError("Stream read error");
  auto* P = static_cast<Byte*>(Buffer);
  // Some streams (pipes, sockets) deliver less than asked before the end; only a read that
  // brings nothing means the data is not there.
  while (Count > 0) {
    // The cap keeps the cast to Integer in range: 3 GiB are asked for as three reads of at most 1
    // GiB. Bytes read before a failure stay consumed.
    const Integer Got = Read(P, static_cast<Integer>(std::min(Count, kMaxChunk)));
    if (Got <= 0) throw EReadError("Stream read error");
    P += Got;
    Count -= Got;
  }
}

void TStream::WriteBuffer(const void* Buffer, Int64 Count) {
  if (Count < 0) throw EWriteError("Stream write error");
  const auto* P = static_cast<const Byte*>(Buffer);
  while (Count > 0) {
    const Integer Put = Write(P, static_cast<Integer>(std::min(Count, kMaxChunk)));
    if (Put <= 0) throw EWriteError("Stream write error");
    P += Put;
    Count -= Put;
  }
}

Int64 TStream::CopyFrom(TStream* Source, Int64 Count) {
  if (Count < 0) throw EReadError("Stream read error");
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  const Int64 Result = Count;
  // The buffer is at most 1 MiB, so 2.5 MiB travel as 1, 1 and 0.5 MiB. An empty source gives an
  // empty buffer, the loop is skipped and the answer is 0.
  std::vector<Byte> Buffer(static_cast<std::size_t>(std::min<Int64>(Count, 1 << 20)));
  while (Count > 0) {
    const Int64 Chunk = std::min<Int64>(Count, static_cast<Int64>(Buffer.size()));
    // When the source runs short this raises, and the chunks written before stay in the
    // destination.
    Source->ReadBuffer(Buffer.data(), Chunk);
    WriteBuffer(Buffer.data(), Chunk);
    Count -= Chunk;
  }
  return Result;
}

// ---------------------------------------------------------------------------------------------
// THandleStream

Integer THandleStream::Read(void* Buffer, Integer Count) {
  auto* P = static_cast<char*>(Buffer);
  Integer Total = 0;
  while (Total < Count) {
    const ssize_t Got = ::read(FHandle, P + Total, static_cast<std::size_t>(Count - Total));
    // A signal that interrupts the call before any byte arrives is no error, so the read is tried
    // again.
    if (Got < 0 && errno == EINTR) continue;
    // End of file and an error both stop here; what was read so far is still answered, so a short
    // count does not tell the two apart.
    if (Got <= 0) break;
    Total += static_cast<Integer>(Got);
  }
  return Total;
}

Integer THandleStream::Write(const void* Buffer, Integer Count) {
  const auto* P = static_cast<const char*>(Buffer);
  Integer Total = 0;
  while (Total < Count) {
    const ssize_t Put = ::write(FHandle, P + Total, static_cast<std::size_t>(Count - Total));
    if (Put < 0 && errno == EINTR) continue;
    // A failed write leaves its reason in errno, which TReplacingFileStream::Write picks up right
    // after this returns.
    if (Put <= 0) break;
    Total += static_cast<Integer>(Put);
  }
  return Total;
}

// A refused seek raises nothing; the -1 of lseek is passed on as the answer.
Int64 THandleStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  const int Whence = Origin == soCurrent ? SEEK_CUR : (Origin == soEnd ? SEEK_END : SEEK_SET);
  return static_cast<Int64>(::lseek(FHandle, static_cast<off_t>(Offset), Whence));
}

void THandleStream::SetSize(Int64 NewSize) {
  if (NewSize < 0) {
    errno = EINVAL;
    RaiseLastOSError();
  }
  // ftruncate leaves the file offset alone, so the position is set separately, and has already
  // moved if the resize then fails.
  Seek(NewSize, soBeginning);
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) RaiseLastOSError();
}

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const AnsiString& AFileName, Word Mode)
    : THandleStream(-1), FFileName(AFileName) {
  // fmCreate contains the fmOpenAppend bit (0xFF00 & 0x0100 is 0x0100), so all its bits are
  // compared, and before the append test; otherwise creating a file would be taken for appending.
  if ((Mode & fmCreate) == fmCreate) {
    FHandle = ::open(AFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) {
      // Kept at once, because the calls that build the message may change errno.
      const int Err = errno;
      throw EFCreateError(Format("Cannot create file \"%s\". %s", ExpandFileName(AFileName),
                                 SysErrorMessage(Err)));
    }
    return;
  }
  int Flags = O_CLOEXEC;
  int Err = 0;
  // No folder check is needed on this path: open itself refuses a folder when write access is
  // asked for.
  if ((Mode & fmOpenAppend) != 0) {
    FHandle = ::open(AFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFOpenError(Format("Cannot open file \"%s\". %s", ExpandFileName(AFileName),
                               SysErrorMessage(errno)));
    return;
  }
  // Only the two low bits hold the access mode; share bits are masked off, so fmOpenRead |
  // fmShareDenyWrite (0x0020) gives 0. The value 3 is no mode and ends as EINVAL in the exception
  // below.
  switch (Mode & 0x0003) {
    case fmOpenRead:
      Flags |= O_RDONLY;
      break;
    case fmOpenWrite:
      Flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      Flags |= O_RDWR;
      break;
    default:
      Err = EINVAL;
      break;
  }
  if (Err == 0) {
    FHandle = ::open(AFileName.c_str(), Flags);
    if (FHandle < 0) {
      Err = errno;
    } else {
      // Linux opens a folder for reading without complaint; reading it would then fail on
      // every call, so it is refused here, where the user learns why.
      struct stat Info {};
      if (::fstat(FHandle, &Info) == 0 && S_ISDIR(Info.st_mode)) {
        ::close(FHandle);
        // The -1 leads to the throw below. The descriptor is closed by hand because the destructor
        // does not run for a constructor that throws.
        FHandle = -1;
        Err = EISDIR;
      }
    }
  }
  if (FHandle < 0)
    throw EFOpenError(Format("Cannot open file \"%s\". %s", ExpandFileName(AFileName),
                             SysErrorMessage(Err)));
}

TFileStream::TFileStream(const WideString& AFileName, Word Mode)
    : TFileStream(WideToAnsi(AFileName), Mode) {}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// ---------------------------------------------------------------------------------------------
// TCustomMemoryStream

Integer TCustomMemoryStream::Read(void* Buffer, Integer Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  // With size 10 and position 7, a request for 8 bytes gets 3.
  const Integer N = static_cast<Integer>(std::min<Int64>(Count, FSize - FPosition));
  std::memcpy(Buffer, static_cast<const Byte*>(FMemory) + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

Integer TCustomMemoryStream::Write(const void*, Integer) { return 0; }

Int64 TCustomMemoryStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(Offset, Origin, FPosition, FSize);
  return FPosition;
}

// Writes the whole block whatever the position is, and does not move it.
void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  if (FSize != 0) Stream->WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const AnsiString& FileName) {
  TFileStream Stream(FileName, fmCreate);
  SaveToStream(&Stream);
}

// Neither frees an earlier block nor resets FPosition; Read compares the position with the new
// size.
void TCustomMemoryStream::SetPointer(Pointer Ptr, Int64 Size) {
  FMemory = Ptr;
  FSize = Size;
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

// Changes the block and FCapacity but not FSize, so callers must keep FSize within the capacity.
void TMemoryStream::Reallocate(Int64 NewCapacity) {
  if (NewCapacity == FCapacity) return;
  // Handled apart because realloc with size 0 may answer null, which would look like a failed
  // allocation.
  if (NewCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    return;
  }
  if (NewCapacity < 0 || NewCapacity > kMaxBlock) OutOfMemory();
  // The result goes to P first: when realloc fails the old block is still valid and owned by
  // FMemory, so the contents survive the exception.
  void* P = std::realloc(FMemory, static_cast<std::size_t>(NewCapacity));
  if (P == nullptr) OutOfMemory();
  FMemory = P;
  FCapacity = NewCapacity;
}

// Growing by half the present capacity each time keeps a stream written in small writes from
// copying its contents over and over.
static Int64 GrownCapacity(Int64 Capacity, Int64 Needed) {
  // A first write of 10 bytes gets 256; a capacity of 256 that needs 257 grows to 384. Growth by
  // half stops at kMaxBlock, while a larger Needed passes through for Reallocate to refuse.
  const Int64 Geometric = Capacity > kInt64Max / 2 ? kInt64Max : Capacity + Capacity / 2;
  return std::min(std::max({Needed, Geometric, Int64{256}}), std::max(Needed, kMaxBlock));
}

void TMemoryStream::SetCapacity(Int64 NewCapacity) { Reallocate(std::max(NewCapacity, FSize)); }

void TMemoryStream::SetSize(Int64 NewSize) {
  if (NewSize < 0) OutOfMemory();
  // Done before any field changes, so a refused allocation leaves the stream as it was. Shrinking
  // keeps the block and its capacity.
  if (NewSize > FCapacity) Reallocate(GrownCapacity(FCapacity, NewSize));
  if (NewSize > FSize)
    std::memset(static_cast<Byte*>(FMemory) + FSize, 0, static_cast<std::size_t>(NewSize - FSize));
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

Integer TMemoryStream::Write(const void* Buffer, Integer Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  // Written as a subtraction because FPosition + Count could itself overflow.
  if (FPosition > kInt64Max - Count) OutOfMemory();
  const Int64 End = FPosition + Count;
  // With size 4 and position 10, writing 2 bytes makes End 12: bytes 4 to 9 become zero and 10 to
  // 11 take the data.
  if (End > FSize) {
    const Int64 Start = FPosition;
    SetSize(End);  // zero-fills any gap between the old end and the position
    FPosition = Start;
  }
  std::memcpy(static_cast<Byte*>(FMemory) + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = End;
  return Count;
}

void TMemoryStream::Clear() {
  Reallocate(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  // Loading a stream from itself would change nothing but its position.
  if (Stream == this) return;
  Stream->SetPosition(0);
  const Int64 Count = Stream->Size();
  if (Count < 0) throw EReadError("Stream read error");
  // The old size is given up before the read, so a source that fails midway does not bring the
  // former contents back. The position moves only if it lies past the new end.
  SetSize(Count);
  if (Count != 0) Stream->ReadBuffer(FMemory, Count);
}

void TMemoryStream::LoadFromFile(const AnsiString& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&Stream);
}

// ---------------------------------------------------------------------------------------------
// TStringStream

TStringStream::TStringStream(const AnsiString& AString) : FDataString(AString) {}

Integer TStringStream::Read(void* Buffer, Integer Count) {
  const Int64 Size = static_cast<Int64>(FDataString.size());
  if (Count <= 0 || FPosition < 0 || FPosition >= Size) return 0;
  const Integer N = static_cast<Integer>(std::min<Int64>(Count, Size - FPosition));
  std::memcpy(Buffer, FDataString.data() + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

Integer TStringStream::Write(const void* Buffer, Integer Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  if (FPosition > kInt64Max - Count) OutOfMemory();
  const Int64 End = FPosition + Count;
  // Resizing comes first so the copy stays inside the string; a gap before the position is filled
  // with zero bytes.
  if (End > static_cast<Int64>(FDataString.size())) SetSize(End);
  std::memcpy(FDataString.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = End;
  return Count;
}

Int64 TStringStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(Offset, Origin, FPosition, static_cast<Int64>(FDataString.size()));
  return FPosition;
}

void TStringStream::SetSize(Int64 NewSize) {
  if (NewSize < 0 || NewSize > kMaxBlock) OutOfMemory();
  try {
    FDataString.resize(static_cast<std::size_t>(NewSize), '\0');
  } catch (const std::bad_alloc&) {
    // Turned into EOutOfMemory so that callers meet the same exception as with TMemoryStream.
    OutOfMemory();
  }
  if (FPosition > NewSize) FPosition = NewSize;
}

AnsiString TStringStream::ReadString(Integer Count) {
  const Int64 Size = static_cast<Int64>(FDataString.size());
  if (Count <= 0 || FPosition < 0 || FPosition >= Size) return AnsiString();
  const Int64 N = std::min<Int64>(Count, Size - FPosition);
  AnsiString Result = FDataString.substr(static_cast<std::size_t>(FPosition), static_cast<std::size_t>(N));
  FPosition += N;
  return Result;
}

// Writes the bare bytes, with no length or terminator. A negative position makes Write answer 0,
// which WriteBuffer raises as EWriteError.
void TStringStream::WriteString(const AnsiString& AString) {
  WriteBuffer(AString.data(), static_cast<Int64>(AString.size()));
}
