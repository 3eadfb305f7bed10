/*
 * Checks that the loader maps the FFmpeg libraries and libc, binds the ff:: entry points, and
 * undoes both on failure or unload. Results are read from three sides: the loader's own answers,
 * the process's memory map through MappedFiles, and the bound pointers through AnyEntryPointBound.
 * The two plain tests run in the test process itself, and the second leaves the libraries loaded
 * there. The LoaderProcessTest ones load inside EXPECT_EXIT, where a failed check ends the child
 * with code 1 and the parent judges exit code and stderr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/loader.h"
#include "media/binding/lock_manager.h"
#include "media/binding/logger.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"
#include "tests/support/fixtures.h"

namespace {

// The mapped files whose name contains `part`, one entry per distinct path.
std::vector<std::string> MappedFiles(const std::string& part) {
  // The kernel lists a line per mapped segment, so one library shows up several times under the
  // same path; keeping distinct paths makes a count of 1 mean one copy of the file.
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> paths;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    // Anonymous memory and entries such as [heap] have no slash and name no file.
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(part) != std::string::npos && std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(path);
    }
  }
  return paths;
}

// Expands the entry point lists into one null test per pointer, so an entry added to a list is
// covered without a change here. The libc list passes a third argument, the type, and needs a
// macro of its own. False means that not one pointer is bound; true does not mean that all are.
bool AnyEntryPointBound() {
  bool any = false;
#define CHECK_ENTRY(name, optional) any = any || ff::name != nullptr;
#define CHECK_LIBC_ENTRY(name, optional, type) any = any || ff::name != nullptr;
  CLV_AVCODEC_ENTRY_POINTS(CHECK_ENTRY)
  CLV_AVDEVICE_ENTRY_POINTS(CHECK_ENTRY)
  CLV_AVFILTER_ENTRY_POINTS(CHECK_ENTRY)
  CLV_AVFORMAT_ENTRY_POINTS(CHECK_ENTRY)
  CLV_AVUTIL_ENTRY_POINTS(CHECK_ENTRY)
  CLV_SWRESAMPLE_ENTRY_POINTS(CHECK_ENTRY)
  CLV_SWSCALE_ENTRY_POINTS(CHECK_ENTRY)
  CLV_LIBC_ENTRY_POINTS(CHECK_LIBC_ENTRY)
#undef CHECK_ENTRY
#undef CHECK_LIBC_ENTRY
  return any;
}

// The checks that load or unload the process's one library set run in a fresh copy of the test
// program, so that what one of them maps or unmaps cannot reach the others.
class LoaderProcessTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the program again for the child and runs the test from its
  // beginning up to EXPECT_EXIT, so code ahead of that statement, such as making a folder, runs in
  // both parent and child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A gtest assertion failing in the child would not count in the parent, so a failed check prints
// its text and exits with 1, which ExitedWithCode(0) rejects. The do/while makes the macro a
// single statement.
#define CHECK_OR_EXIT(cond, text)                 \
  do {                                            \
    if (!(cond)) {                                \
      std::fprintf(stderr, "FAILED: %s\n", text); \
      std::exit(1);                               \
    }                                             \
  } while (0)

}  // namespace

TEST(Loader, FileNamesAreTheInstalledSonames) {
  TFFLoader loader;
  const std::pair<TLibraryKind, const char*> rows[] = {
      {lkAVCodec, "libavcodec.so.59"},     {lkAVDevice, "libavdevice.so.59"}, {lkAVFilter, "libavfilter.so.8"},
      {lkAVFormat, "libavformat.so.59"},   {lkAVUtil, "libavutil.so.57"},     {lkSwResample, "libswresample.so.4"},
      {lkSwScale, "libswscale.so.6"},      {lkMsvcrt, "libc.so.6"}};
  for (const auto& [kind, name] : rows) EXPECT_EQ(WideToAnsi(loader.GetLibraryFileName(kind)), name);
}

TEST(Loader, LoadsEveryLibraryFromTheSearchPathOnce) {
  TFFLoader* loader = FFLoader();
  EXPECT_EQ(Get8087CW(), 0x133F);
  // volatile keeps the compiler from working out the division itself, so it runs under the
  // process's floating-point settings; it must give infinity and not trap.
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));
  ASSERT_TRUE(loader->Load(AllLibraries)) << loader->GetLastError();
  EXPECT_TRUE(loader->AllLoaded(AllLibraries));
  EXPECT_NO_THROW(loader->CheckLoaded(AllLibraries));
  EXPECT_EQ(MappedFiles("libavutil.so.57").size(), 1u);
  // Called through the bound pointers: the packed major, minor and micro numbers must equal those
  // of the headers this test was compiled with.
  EXPECT_EQ(ff::avcodec_version(), unsigned(LIBAVCODEC_VERSION_INT));
  EXPECT_EQ(ff::avformat_version(), unsigned(LIBAVFORMAT_VERSION_INT));
  // A second load maps and binds nothing new and still succeeds.
  ASSERT_TRUE(loader->Load(AllLibraries));
  EXPECT_EQ(MappedFiles("libavcodec.so.59").size(), 1u);
}

TEST_F(LoaderProcessTest, CallsBeforeLoadingNameTheFirstMissingLibrary) {
  EXPECT_EXIT(
      {
        CHECK_OR_EXIT(!FFLoader()->AllLoaded(DecoderLibraries), "nothing loaded yet");
        try {
          // If this returns, the next check exits with 1; std::exit throws nothing, so the catch
          // below cannot swallow that failure.
          FFLoader()->CheckLoaded(DecoderLibraries);
          CHECK_OR_EXIT(false, "CheckLoaded raised nothing");
        } catch (const Exception& e) {
          std::fprintf(stderr, "[%s]\n", e.Message.c_str());
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[Library avcodec not loaded\\.\\]");
}

TEST_F(LoaderProcessTest, FolderCopiesAreMappedInsteadOfTheSystemOnes) {
  const std::string dir = testsupport::MakeTempDir("libs");
  // Only these two are copied, so the rest must still come from the system. The system's
  // libavcodec itself depends on libavutil, and the check for exactly one mapped libavutil shows
  // that it shares the folder's copy.
  testsupport::RunOk("cp /usr/lib/x86_64-linux-gnu/libavutil.so.57 /usr/lib/x86_64-linux-gnu/libswscale.so.6 " +
                     testsupport::ShellQuote(dir));
  EXPECT_EXIT(
      {
        FFLoader()->SetLibraryPath(AnsiToWide(dir));
        CHECK_OR_EXIT(FFLoader()->Load(AllLibraries), FFLoader()->GetLastError().c_str());
        const auto avutil = MappedFiles("libavutil.so.57");
        CHECK_OR_EXIT(avutil.size() == 1, "one libavutil");
        CHECK_OR_EXIT(avutil[0] == dir + "/libavutil.so.57", "libavutil from the folder");
        const auto swscale = MappedFiles("libswscale.so.6");
        CHECK_OR_EXIT(swscale.size() == 1 && swscale[0] == dir + "/libswscale.so.6", "libswscale from the folder");
        const auto avcodec = MappedFiles("libavcodec.so.59");
        CHECK_OR_EXIT(avcodec.size() == 1 && avcodec[0].rfind("/usr/lib", 0) == 0, "libavcodec from the system");
        CHECK_OR_EXIT(ff::av_malloc != nullptr, "avutil bound");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  testsupport::RemoveTree(dir);
}

TEST_F(LoaderProcessTest, MissingEntryPointRollsTheWholeSetBack) {
  // A stand-in libswresample that exports everything but swr_init.
  const std::string dir = testsupport::MakeTempDir("stub");
  std::string source;
// The comparison is made when the test runs, once per listed name, and leaves out swr_init alone.
// Symbols are looked up by name, so empty functions without the real signatures are enough.
#define STUB_ENTRY(name, optional) \
  if (std::string(#name) != "swr_init") source += "void " #name "(void) {}\n";
  CLV_SWRESAMPLE_ENTRY_POINTS(STUB_ENTRY)
#undef STUB_ENTRY
  std::ofstream(dir + "/stub.c") << source;
  // The temporary stream that wrote stub.c is closed at the end of its statement, so the compiler
  // reads the whole source.
  testsupport::RunOk("cc -shared -fPIC -o " + testsupport::ShellQuote(dir + "/libswresample.so.4") + " " +
                     testsupport::ShellQuote(dir + "/stub.c") + " 2>&1");
  EXPECT_EXIT(
      {
        FFLoader()->SetLibraryPath(AnsiToWide(dir));
        CHECK_OR_EXIT(!FFLoader()->Load(AllLibraries), "load must fail");
        std::fprintf(stderr, "[%s]\n", FFLoader()->GetLastError().c_str());
        for (int k = 0; k < LibraryKindCount; ++k) {
          // Every kind is checked, not just lkSwResample: one missing entry point must leave none
          // of the set loaded.
          CHECK_OR_EXIT(!FFLoader()->IsLoaded(static_cast<TLibraryKind>(k)), "a library stayed loaded");
        }
        CHECK_OR_EXIT(!AnyEntryPointBound(), "an entry point stayed bound");
        // Leaves without the exit handlers: the leak checker's exit-time scan reads the thread's
        // record of the dynamic TLS blocks, which still names a block of a library the roll-back
        // closed, and faults on it. Nothing of this copy of the program outlives it.
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[Load function swr_init@libswresample\\.so\\.4 error: .*undefined symbol: swr_init\\]");
  testsupport::RemoveTree(dir);
}

TEST_F(LoaderProcessTest, UnloadingClearsEveryEntryPoint) {
  // Three pointers are sampled first, so that finding nothing bound after Unload cannot pass
  // merely because nothing was bound before.
  EXPECT_EXIT(
      {
        CHECK_OR_EXIT(FFLoader()->Load(AllLibraries), FFLoader()->GetLastError().c_str());
        CHECK_OR_EXIT(ff::avsubtitle_free && ff::strtod && ff::sws_scale, "bound after loading");
        FFLoader()->Unload(AllLibraries);
        CHECK_OR_EXIT(!AnyEntryPointBound(), "an entry point stayed bound");
        CHECK_OR_EXIT(!FFLoader()->AllLoaded(AllLibraries), "still loaded");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoaderProcessTest, AFileThatCannotBeMappedIsReported) {
  const std::string dir = testsupport::MakeTempDir("broken");
  // The name is right but the content is plain text, so the file is found and then refused by the
  // dynamic linker, whose own message follows "error:" in the expected text.
  std::ofstream(dir + "/libavutil.so.57") << "not a library";
  EXPECT_EXIT(
      {
        FFLoader()->SetLibraryPath(AnsiToWide(dir));
        CHECK_OR_EXIT(!FFLoader()->Load(DecoderLibraries), "load must fail");
        std::fprintf(stderr, "[%s]\n", FFLoader()->GetLastError().c_str());
        CHECK_OR_EXIT(!AnyEntryPointBound(), "an entry point stayed bound");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[Load library .*/libavutil\\.so\\.57 error: .*libavutil\\.so\\.57: .*\\]");
  testsupport::RemoveTree(dir);
}
