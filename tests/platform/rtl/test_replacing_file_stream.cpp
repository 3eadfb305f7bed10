// Writing a new version of a file: the target changes only on Commit, whole, with the mode it
// had (or the umask's for a new file); whatever stops the writing first leaves it untouched and
// no temporary file behind.
#include "platform/rtl/replacing_file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/rtl/exceptions.h"
#include "tests/support/fixtures.h"
#include "tests/support/full_disk.h"
#include "tests/support/ordinary_user.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

void Put(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

mode_t ModeOf(const std::string& Path) {
  struct stat St {};
  EXPECT_EQ(::stat(Path.c_str(), &St), 0) << Path;
  return St.st_mode & 07777;
}

void WriteText(TStream& S, const std::string& Text) { S.WriteBuffer(Text.data(), Int64(Text.size())); }

struct TFolder {
  std::string Path = testsupport::MakeTempDir("replace");
  ~TFolder() { testsupport::RemoveTree(Path); }
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
};

TEST(ReplacingFileStream, TheTargetChangesOnlyOnCommit) {
  TFolder Dir;
  const std::string Target = Dir / "picture.bmp";
  Put(Target, "old");
  ASSERT_EQ(::chmod(Target.c_str(), 0604), 0);
  {
    TReplacingFileStream S(Target);
    WriteText(S, "new contents");
    // Nothing reaches the target while writing, and the new version has no name in the folder.
    EXPECT_EQ(Contents(Target), "old");
    EXPECT_EQ(Entries(Dir.Path), std::vector<std::string>{"picture.bmp"});
  }
  EXPECT_EQ(Contents(Target), "old");  // destroyed uncommitted
  EXPECT_EQ(Entries(Dir.Path), std::vector<std::string>{"picture.bmp"});
  {
    TReplacingFileStream S(Target);
    WriteText(S, "new contents");
    S.Commit();
  }
  EXPECT_EQ(Contents(Target), "new contents");
  EXPECT_EQ(ModeOf(Target), mode_t(0604));
  EXPECT_EQ(Entries(Dir.Path), std::vector<std::string>{"picture.bmp"});

  // A new file gets the mode the umask leaves.
  const mode_t Old = ::umask(027);
  {
    TReplacingFileStream S(Dir / "new.bmp");
    WriteText(S, "x");
    S.Commit();
  }
  ::umask(Old);
  EXPECT_EQ(ModeOf(Dir / "new.bmp"), mode_t(0640));
}

// "<Start>XXXXXXXX<End>": a text that names a temporary file by its random part.
::testing::AssertionResult NamesTemporary(const std::string& Text, const std::string& Start, const std::string& End) {
  if (Text.size() == Start.size() + 8 + End.size() && Text.rfind(Start, 0) == 0 &&
      Text.compare(Text.size() - End.size(), End.size(), End) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Text << "\n  is not " << Start << "XXXXXXXX" << End;
}

// The folder is renamed while the new version is written, with the temporary file unnamed (as
// on most disks) and named (as on network and FAT file systems). The file cannot take the name
// it was to have and nothing is left in the folder, wherever it went.
TEST(ReplacingFileStream, AFolderRenamedWhileWritingFailsTheCommitAndKeepsNothing) {
  for (bool NamedOnly : {false, true}) {
    SCOPED_TRACE(NamedOnly ? "named" : "unnamed");
    TFolder Dir;
    fs::create_directory(Dir / "pictures");
    const std::string Target = Dir / "pictures/picture.bmp";
    Put(Target, "old");
    TReplacingFileStream S(Target, NamedOnly);
    WriteText(S, "new contents");
    fs::rename(Dir / "pictures", Dir / "moved");
    try {
      S.Commit();
      ADD_FAILURE() << "committed into a folder that is gone";
    } catch (const EFCreateError& E) {
      EXPECT_TRUE(NamesTemporary(E.Message, "Cannot rename file \"" + Dir / "moved/.picture.bmp.",
                                 ".tmp\" to \"" + Target + "\". No such file or directory"));
    }
    EXPECT_EQ(Entries(Dir / "moved"), std::vector<std::string>{"picture.bmp"});
    EXPECT_EQ(Contents(Dir / "moved/picture.bmp"), "old");
  }
}

// Where the temporary file has a name from the start, a folder made read-only while it is
// written does not let it go again: it is emptied (the picture's bytes take no room) and the
// message names it, so the user can remove it once the folder is writable. The user is not
// root, whom the folder's permissions would not bind.
TEST(ReplacingFileStream, ANamedTemporaryFileAReadOnlyFolderKeepsIsEmptiedAndNamed) {
  TFolder Dir;
  const std::string Target = Dir / "picture.bmp";
  Put(Target, "old");
  const testsupport::TOrdinaryUser User = testsupport::OrdinaryUser();
  ASSERT_EQ(::chown(Dir.Path.c_str(), User.Uid, User.Gid), 0);
  ASSERT_EQ(::chown(Target.c_str(), User.Uid, User.Gid), 0);
  const std::string Answer = testsupport::RunAsOrdinaryUser([&] {
    try {
      TReplacingFileStream S(Target, true);
      WriteText(S, std::string(100000, 'n'));
      ::chmod(Dir.Path.c_str(), 0555);
      S.Commit();
      return std::string("committed");
    } catch (const EFCreateError& E) {
      return E.Message;
    }
  });
  const std::vector<std::string> Left = Entries(Dir.Path);
  ASSERT_EQ(Left.size(), 2u);
  const std::string Temp = Dir / Left[0];
  EXPECT_EQ(Answer, "Cannot rename file \"" + Temp + "\" to \"" + Target + "\". Permission denied. The temporary file \"" +
                        Temp + "\" could not be removed (Permission denied) and is left empty");
  EXPECT_TRUE(NamesTemporary(Temp, Dir / ".picture.bmp.", ".tmp"));
  EXPECT_EQ(Contents(Temp), "");
  EXPECT_EQ(Contents(Target), "old");
}

TEST(ReplacingFileStream, LinksStayLinksAndDevicesAreWrittenInPlace) {
  TFolder Dir;
  Put(Dir / "real.png", "old");
  fs::create_symlink("real.png", Dir / "link.png");
  {
    TReplacingFileStream S(Dir / "link.png");
    WriteText(S, "through the link");
    S.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(Dir / "link.png"));
  EXPECT_EQ(Contents(Dir / "real.png"), "through the link");

  // A device node is no file to replace: the bytes go to the device, which stays.
  ASSERT_EQ(::mknod((Dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root, as CI has";
  {
    TReplacingFileStream S(Dir / "null");
    WriteText(S, "discarded");
    S.Commit();
  }
  EXPECT_TRUE(fs::is_character_file(Dir / "null"));
  EXPECT_EQ(Entries(Dir.Path), (std::vector<std::string>{"link.png", "null", "real.png"}));
}

TEST(ReplacingFileStream, WhatCannotBeCreatedNamesTheFileAndTheCause) {
  TFolder Dir;
  fs::create_directory(Dir / "folder");
  const struct {
    std::string Name, Cause;
  } Cases[] = {{Dir / "folder", "Is a directory"}, {Dir / "missing/a.png", "No such file or directory"}};
  for (const auto& C : Cases) {
    try {
      TReplacingFileStream S(C.Name);
      ADD_FAILURE() << C.Name << " was opened";
    } catch (const EFCreateError& E) {
      EXPECT_EQ(E.Message, "Cannot create file \"" + C.Name + "\". " + C.Cause);
    }
  }
  EXPECT_EQ(Entries(Dir.Path), std::vector<std::string>{"folder"});
}

TEST(ReplacingFileStream, AFullDiskFailsTheCommitAndKeepsTheTarget) {
  testsupport::TFullDisk Disk;
  const std::string Target = Disk / "picture.bmp";
  Put(Target, "old");
  Disk.Fill(4096);
  TReplacingFileStream S(Target);
  const std::string Big(20000, 'n');
  EXPECT_LT(S.Write(Big.data(), Integer(Big.size())), Integer(Big.size()));
  EXPECT_EQ(S.WriteError(), Disk.Cause());
  try {
    S.Commit();
    ADD_FAILURE() << "a short write was committed";
  } catch (const EFCreateError& E) {
    EXPECT_EQ(E.Message, "Cannot create file \"" + Target + "\". " + Disk.Cause());
  }
  EXPECT_EQ(Contents(Target), "old");
  EXPECT_EQ(Disk.Entries(), std::vector<std::string>{"picture.bmp"});
}

}  // namespace
