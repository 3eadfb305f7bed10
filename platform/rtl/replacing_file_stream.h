// A new version of a file, written beside the old one and put in its place only once complete.
// A save that stops half-way (the disk fills up, the writer gives up or raises, the user cancels)
// must leave the file the user had exactly as it was, so nothing touches the target before
// Commit: the bytes go to a temporary file in the target's folder (the same file system, so the
// final rename is atomic), which is removed again when the stream is destroyed uncommitted.
//
// The folder is held by a handle from the start, so the temporary file is made, named and
// removed in that folder even when the folder is renamed meanwhile; the target itself is always
// reached by its name. Where the file system allows it the temporary file has no name in the
// folder until the writing is done, so a folder that stops taking new names while it is written
// (made read-only) is left with nothing of the save; elsewhere (network and FAT file systems) it
// is a hidden file beside the target from the start.
#pragma once

#include <functional>

#include "platform/rtl/streams.h"

class TReplacingFileStream : public THandleStream {
 public:
  // Makes the temporary file. A target that exists keeps its permissions (and, where allowed,
  // its owner); a new file gets the usual mode under the process's umask. A target that is not
  // a regular file (a FIFO, a device) cannot be replaced and is written directly, as before.
  // Raises EFCreateError "Cannot create file \"%s\". %s" (the expanded target name and the
  // system's text) when the file cannot be made, and before anything is written when the
  // target exists but this user may not open it for writing (a read-only file stays as it is),
  // or when it is a symbolic link that leads to no file (pointing at nothing, or round in a
  // loop): such a link is never replaced. A link to a file writes that file and stays a link.
  // NamedOnly makes the temporary file a named one even where an unnamed one could be made.
  explicit TReplacingFileStream(const AnsiString& FileName, bool NamedOnly = false);
  // Uncommitted: the temporary file is removed and the target stays untouched.
  ~TReplacingFileStream() override;

  // Remembers the system's reason of a write the file system refused (a full disk, a file
  // size limit), so that Commit cannot succeed after it even when the writer looked away.
  Integer Write(const void* Buffer, Integer Count) override;

  // Puts the bytes written in place of the target: flushed to the disk first, given a name in
  // the folder, then renamed over the target. Raises EFCreateError naming the step that failed
  // and the cause: "Cannot create file \"%s\". %s" with the target for a refused write or flush
  // and with the temporary file when the folder takes no new name, "Cannot rename file \"%s\"
  // to \"%s\". %s" when the last step fails. The temporary file is gone then and the target
  // untouched; when the folder does not even let it be removed, it is left empty and the
  // message ends by naming it. Without Sync the bytes and the new name are left to reach the
  // disk in their own time, as any file written in place does: for many small files written one
  // after another, where a flush of each would cost more than writing it.
  void Commit(bool Sync = true);
  // Drops what was written; the target stays as it was. Safe to call more than once.
  void Discard();

  const AnsiString& FileName() const { return FFileName; }
  // The system's text for the first write that was refused; empty when none was.
  AnsiString WriteError() const;
  // After a Discard: a sentence naming the temporary file the folder would not let go of (left
  // empty), empty when nothing was left.
  const AnsiString& LeftBehind() const { return FLeftBehind; }

 private:
  [[noreturn]] void FailCommit(AnsiString Message);
  // The temporary file's full name, in the folder where it is now.
  AnsiString TempPath() const;

  AnsiString FFileName;    // as the caller named it
  AnsiString FTarget;      // the file that is replaced (symbolic links followed)
  AnsiString FFolder;      // the target's folder as named, with its "/", empty for the current one
  AnsiString FTempName;    // the temporary file's name in the folder (its name to be, while unnamed)
  AnsiString FLeftBehind;
  int FFolderHandle = -1;  // -1 when the target is written directly
  bool FUnnamed = false;   // the temporary file has no name in the folder yet
  int FWriteErrno = 0;
  bool FDone = false;
};

// Writes a whole file through a TReplacingFileStream: Write puts the bytes, then the file takes
// the target's place. A write the file system refused is reported with its reason (the
// EFCreateError of Commit), not as the bare "Stream write error"; the target stays as it was.
void SaveReplacingFile(const AnsiString& FileName, const std::function<void(TStream&)>& Write);
