// What a watched input counts as written over: bytes it held replaced by others, in place; not a
// file that is appended to (a recording still being made), touched, written again with the same
// bytes, removed or renamed over, all of which leave the bytes that were read where they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "media/engine/input_watch.h"
#include "tests/support/fixtures.h"

namespace {

// Bytes that differ from place to place, so that no sample of one part matches another.
std::string Bytes(size_t Count, unsigned Seed) {
  std::string text(Count, '\0');
  unsigned x = Seed;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return text;
}

void Write(const std::string& File, const std::string& Text, std::ios::openmode Mode) {
  std::ofstream(File, std::ios::binary | Mode).write(Text.data(), std::streamsize(Text.size()));
}

struct TWatchCase {
  const char* Name;
  std::function<void(const std::string& File)> Change;
  bool WrittenOver;
};

TEST(InputWatch, OnlyBytesWrittenOverWhatWasReadCount) {
  const size_t size = 300000;
  const std::string original = Bytes(size, 1);
  const TWatchCase cases[] = {
      {"appended to", [](const std::string& f) { Write(f, Bytes(5000, 2), std::ios::app); }, false},
      {"touched", [](const std::string& f) { std::filesystem::last_write_time(f, std::filesystem::file_time_type::clock::now()); },
       false},
      {"the same bytes written again", [&](const std::string& f) { Write(f, original, std::ios::trunc); }, false},
      {"removed", [](const std::string& f) { std::filesystem::remove(f); }, false},
      {"renamed over",
       [](const std::string& f) {
         Write(f + ".new", Bytes(size, 3), std::ios::trunc);
         std::filesystem::rename(f + ".new", f);
       },
       false},
      {"written over by a longer file", [](const std::string& f) { Write(f, Bytes(2 * size, 4), std::ios::trunc); }, true},
      {"written over by one as long", [](const std::string& f) { Write(f, Bytes(size, 5), std::ios::trunc); }, true},
      {"cut short", [](const std::string& f) { std::filesystem::resize_file(f, size / 2); }, true},
      {"appended to, then written over",
       [](const std::string& f) {
         Write(f, Bytes(5000, 2), std::ios::app);
         Write(f, Bytes(size, 6), std::ios::trunc);
       },
       true},
  };
  for (const TWatchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = testsupport::MakeTempDir("inputwatch");
    const std::string file = folder + "/in.mp4";
    Write(file, original, std::ios::trunc);
    // Written a while ago, as a video loaded is: any write since gives it a later time.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    TInputWatch watch;
    ASSERT_TRUE(watch.Watch(file));
    EXPECT_FALSE(watch.WrittenOver());
    c.Change(file);
    EXPECT_EQ(watch.WrittenOver(), c.WrittenOver);
    // Asked again, it says the same.
    EXPECT_EQ(watch.WrittenOver(), c.WrittenOver);
    testsupport::RemoveTree(folder);
  }
}

TEST(InputWatch, OnlyRegularFilesAreWatched) {
  const std::string folder = testsupport::MakeTempDir("inputwatch");
  const std::string fifo = folder + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Write(folder + "/empty", "", std::ios::trunc);
  for (const std::string& path : {fifo, std::string("/dev/null"), folder, folder + "/nothing", folder + "/empty"}) {
    SCOPED_TRACE(path);
    TInputWatch watch;
    EXPECT_FALSE(watch.Watch(path));
    EXPECT_FALSE(watch.Watching());
    EXPECT_FALSE(watch.WrittenOver());
  }
  testsupport::RemoveTree(folder);
}

}  // namespace
