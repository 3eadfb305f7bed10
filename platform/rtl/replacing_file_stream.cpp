#include "platform/rtl/replacing_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace {

// Room left in a 255-byte file name for the dots, the random part and ".tmp".
constexpr size_t kMaxBaseBytes = 200;

AnsiString RandomPart() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 Generator(std::random_device{}() ^
                                         UInt64(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                         UInt64(::getpid()) << 32);
  AnsiString Part(8, ' ');
  for (char& C : Part) C = kChars[Generator() % (sizeof(kChars) - 1)];
  return Part;
}

// A long name is shortened for the temporary file without cutting a UTF-8 character in two.
AnsiString ShortenedBase(AnsiString Base) {
  if (Base.size() <= kMaxBaseBytes) return Base;
  size_t End = kMaxBaseBytes;
  while (End > 0 && (Byte(Base[End]) & 0xC0) == 0x80) --End;
  Base.resize(End);
  return Base;
}

AnsiString CreateMessage(const AnsiString& FileName, const AnsiString& Cause) {
  return Format("Cannot create file \"%s\". %s", ExpandFileName(FileName), Cause);
}

[[noreturn]] void RaiseCreate(const AnsiString& FileName, int Error) {
  throw EFCreateError(CreateMessage(FileName, SysErrorMessage(Error)));
}

// Where a symbolic link points, as it is written in the link.
AnsiString LinkText(const AnsiString& Link) {
  char Buffer[4096];
  const ssize_t Length = ::readlink(Link.c_str(), Buffer, sizeof Buffer);
  return Length > 0 ? AnsiString(Buffer, size_t(Length)) : AnsiString();
}

AnsiString HandlePath(int Handle) { return "/proc/self/fd/" + std::to_string(Handle); }

}  // namespace

TReplacingFileStream::TReplacingFileStream(const AnsiString& FileName, bool NamedOnly)
    : THandleStream(-1), FFileName(FileName), FTarget(FileName) {
  if (FileName.empty()) RaiseCreate(FileName, ENOENT);
  struct stat Old {};
  const bool Exists = ::stat(FileName.c_str(), &Old) == 0;
  if (!Exists) {
    // A link that leads to no file: replacing it would lose the link and still not make the
    // file it names, so it is refused, as cp refuses it.
    const int Error = errno;
    struct stat Link {};
    if (::lstat(FileName.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode)) {
      if (Error != ENOENT) RaiseCreate(FileName, Error);
      throw EFCreateError(
          CreateMessage(FileName, "The symbolic link points at \"" + LinkText(FileName) + "\", which does not exist"));
    }
  }
  if (Exists && S_ISDIR(Old.st_mode)) RaiseCreate(FileName, EISDIR);
  if (Exists && !S_ISREG(Old.st_mode)) {
    // A device or a FIFO has no contents of its own to keep, and renaming a file over it would
    // take its place in the folder.
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) RaiseCreate(FileName, errno);
    return;
  }
  // A file its user may not write to (marked read-only, or another user's) is refused as
  // opening it for writing would be refused: the folder's permission to rename over it is no
  // permission to change it. Opened without truncation, it is not touched.
  if (Exists) {
    const int Probe = ::open(FileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (Probe < 0) RaiseCreate(FileName, errno);
    ::close(Probe);
  }
  // Through a symbolic link the file it points at is replaced; the link stays a link.
  if (Exists) {
    struct stat Link {};
    if (::lstat(FileName.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode))
      if (char* Real = ::realpath(FileName.c_str(), nullptr)) {
        FTarget = Real;
        std::free(Real);
      }
  }
  const size_t Slash = FTarget.rfind('/');
  FFolder = Slash == AnsiString::npos ? AnsiString() : FTarget.substr(0, Slash + 1);
  const AnsiString Base = ShortenedBase(FTarget.substr(Slash == AnsiString::npos ? 0 : Slash + 1));
  FFolderHandle = ::open(FFolder.empty() ? "." : FFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FFolderHandle < 0) RaiseCreate(FileName, errno);
  const auto TempName = [&] { return "." + Base + "." + RandomPart() + ".tmp"; };
  if (!NamedOnly) {
    // Created with the usual mode, so the umask applies as it does to any new file.
    FHandle = ::openat(FFolderHandle, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    const int Error = errno;
    struct stat Self {};
    if (FHandle >= 0 && ::lstat(HandlePath(FHandle).c_str(), &Self) == 0) {
      FUnnamed = true;
      FTempName = TempName();
    } else if (FHandle >= 0) {
      ::close(FHandle);  // without /proc an unnamed file could not be given its name
      FHandle = -1;
    } else if (Error != EOPNOTSUPP && Error != EISDIR && Error != EINVAL) {
      Discard();
      RaiseCreate(FileName, Error);
    }
  }
  for (int Attempt = 0; !FUnnamed; ++Attempt) {
    FTempName = TempName();
    FHandle = ::openat(FFolderHandle, FTempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (FHandle >= 0) break;
    const int Error = errno;
    if (Error != EEXIST || Attempt >= 100) {
      FTempName.clear();
      Discard();
      RaiseCreate(FileName, Error);
    }
  }
  if (Exists) {
    // Owner first: a change of owner clears the set-id bits, which the mode then restores.
    // Either may be refused to an ordinary user; the file is then simply the user's own.
    if (Old.st_uid != ::geteuid() || Old.st_gid != ::getegid()) (void)!::fchown(FHandle, Old.st_uid, Old.st_gid);
    (void)!::fchmod(FHandle, Old.st_mode & 07777);
  }
}

TReplacingFileStream::~TReplacingFileStream() { Discard(); }

Integer TReplacingFileStream::Write(const void* Buffer, Integer Count) {
  errno = 0;
  const Integer Put = THandleStream::Write(Buffer, Count);
  if (Put < Count && FWriteErrno == 0) FWriteErrno = errno != 0 ? errno : EIO;
  return Put;
}

AnsiString TReplacingFileStream::WriteError() const { return FWriteErrno ? SysErrorMessage(FWriteErrno) : AnsiString(); }

AnsiString TReplacingFileStream::TempPath() const {
  // The folder may have been renamed since: the handle knows where it is now.
  char Buffer[4096];
  const ssize_t Length =
      FFolderHandle >= 0 ? ::readlink(HandlePath(FFolderHandle).c_str(), Buffer, sizeof Buffer) : ssize_t(-1);
  AnsiString Folder = Length > 0 ? AnsiString(Buffer, size_t(Length)) : AnsiString();
  static const AnsiString kDeleted = " (deleted)";  // a folder removed meanwhile has no path
  if (!Folder.empty() && Folder[0] == '/' &&
      (Folder.size() < kDeleted.size() || Folder.compare(Folder.size() - kDeleted.size(), kDeleted.size(), kDeleted) != 0)) {
    if (Folder.back() != '/') Folder += '/';
    return Folder + FTempName;
  }
  return ExpandFileName(FFolder + FTempName);
}

void TReplacingFileStream::Discard() {
  // Removed through the folder's handle, wherever the folder is now. A folder that no longer
  // lets it go (made read-only) keeps it, emptied, and the caller is told which file it is.
  if (FFolderHandle >= 0 && !FUnnamed && !FTempName.empty() &&
      ::unlinkat(FFolderHandle, FTempName.c_str(), 0) != 0 && errno != ENOENT) {
    const int Error = errno;
    const bool Emptied = FHandle >= 0 && ::ftruncate(FHandle, 0) == 0;
    FLeftBehind = "The temporary file \"" + TempPath() + "\" could not be removed (" + SysErrorMessage(Error) + ")" +
                  (Emptied ? " and is left empty" : "");
  }
  FTempName.clear();
  FUnnamed = false;
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  if (FFolderHandle >= 0) ::close(FFolderHandle);
  FFolderHandle = -1;
  FDone = true;
}

void TReplacingFileStream::FailCommit(AnsiString Message) {
  Discard();
  if (!FLeftBehind.empty()) Message += ". " + FLeftBehind;
  throw EFCreateError(Message);
}

void TReplacingFileStream::Commit(bool Sync) {
  if (FDone) return;
  if (FWriteErrno != 0) FailCommit(CreateMessage(FFileName, SysErrorMessage(FWriteErrno)));
  if (FFolderHandle < 0) {  // written in place
    FDone = true;
    return;
  }
  // Some file systems report a full disk only when the data reaches it.
  if (Sync && ::fsync(FHandle) != 0) FailCommit(CreateMessage(FFileName, SysErrorMessage(errno)));
  if (FUnnamed) {
    // The finished file gets its name in the folder only now.
    for (int Attempt = 0;; ++Attempt) {
      if (::linkat(AT_FDCWD, HandlePath(FHandle).c_str(), FFolderHandle, FTempName.c_str(), AT_SYMLINK_FOLLOW) == 0)
        break;
      const int Error = errno;
      if (Error != EEXIST || Attempt >= 100) FailCommit(CreateMessage(TempPath(), SysErrorMessage(Error)));
      const size_t Dot = FTempName.size() - 12;  // the random part and ".tmp"
      FTempName = FTempName.substr(0, Dot) + RandomPart() + ".tmp";
    }
    FUnnamed = false;
  }
  // The target by its name: a folder renamed meanwhile is not where the file was to go.
  if (::renameat(FFolderHandle, FTempName.c_str(), AT_FDCWD, FTarget.c_str()) != 0) {
    const int Error = errno;
    FailCommit(Format("Cannot rename file \"%s\" to \"%s\". %s", TempPath(), ExpandFileName(FTarget),
                      SysErrorMessage(Error)));
  }
  FTempName.clear();
  // The bytes are on the disk already (the flush above); the new name lasts through a crash
  // once the folder itself is on the disk.
  const int Dir = Sync ? ::openat(FFolderHandle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (Dir >= 0) {
    (void)::fsync(Dir);
    ::close(Dir);
  }
  Discard();
}

void SaveReplacingFile(const AnsiString& FileName, const std::function<void(TStream&)>& Write) {
  TReplacingFileStream stream(FileName);
  try {
    Write(stream);
  } catch (const EStreamError&) {
    // "Stream write error" says neither which file nor why; the file system's refusal does.
    if (stream.WriteError().empty()) throw;
  }
  stream.Commit();
}
