// Tasks built the way the application builds them (input options, output file, output options),
// run to the end, and what ffprobe says about what they wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/engine/transcode_task.h"
#include "tests/media/engine/engine_test_model.h"

// A 10-second 320x240 clip at 25 frames a second with stereo AAC audio.
inline std::string TenSecondClip() {
  return testsupport::Fixture(
      "transcode-10s.mp4",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
      "-f lavfi -i sine=f=440:sample_rate=44100:duration=10 -ac 2 -c:v mpeg4 -q:v 5 -c:a aac -b:a 96k "
      "-f mp4 {out}");
}

struct TRunResult {
  bool Started = false;
  bool Finished = false;
  bool ExceptionRaised = false;
  AnsiString ExceptionMessage;
};

// Opens Input and Output in Task; fails the test when either is refused.
inline void OpenTask(TCustomFFmpeg& Task, const std::string& Input, const AnsiString& InputOptions,
                     const std::string& Output, const AnsiString& OutputOptions) {
  ASSERT_GE(OpenInput(Task, Input, InputOptions), 0) << Task.LastErrorMessage;
  ASSERT_GE(OpenOutput(Task, Output, OutputOptions), 0) << Task.LastErrorMessage;
}

// Runs Task, whose files are open, in the calling thread, and tells how it ended.
inline TRunResult RunOpenedTask(TCustomFFmpeg& Task) {
  TRunResult r;
  Task.TerminateProc = [&](TObject*) {
    r.Started = true;
    r.Finished = Task.Finished;
    r.ExceptionRaised = Task.ExceptionRaised;
    r.ExceptionMessage = Task.ExceptionMessage;
  };
  Task.Start(false);
  return r;
}

// Runs one task in the calling thread.
inline TRunResult RunTask(const std::string& Input, const AnsiString& InputOptions, const std::string& Output,
                          const AnsiString& OutputOptions) {
  TCustomFFmpeg task;
  OpenTask(task, Input, InputOptions, Output, OutputOptions);
  if (::testing::Test::HasFatalFailure()) return TRunResult();
  return RunOpenedTask(task);
}

inline std::string Probe(const std::string& File, const std::string& Entries, const std::string& Streams = "") {
  std::string cmd = "ffprobe -v error " + (Streams.empty() ? std::string() : "-select_streams " + Streams + " ") +
                    "-show_entries " + Entries + " -of default=nw=1:nk=1 " + testsupport::ShellQuote(File);
  std::string out = testsupport::RunOk(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline double ProbeDuration(const std::string& File, const std::string& Streams = "") {
  const std::string text = Streams.empty() ? Probe(File, "format=duration") : Probe(File, "stream=duration", Streams);
  return std::atof(text.c_str());
}

inline int CountFiles(const std::string& Folder, const std::string& Pattern) {
  std::string out;
  testsupport::Run("ls " + testsupport::ShellQuote(Folder) + " | grep -c -E " + testsupport::ShellQuote(Pattern), &out);
  return std::atoi(out.c_str());
}

// The options as shell words, for running the ffmpeg tool with the same text.
inline std::string ShellWords(const AnsiString& Options) {
  std::string out, word;
  for (size_t i = 0; i <= Options.size(); ++i) {
    if (i == Options.size() || Options[i] == ' ') {
      if (!word.empty()) out += " " + testsupport::ShellQuote(word);
      word.clear();
    } else {
      word += Options[i];
    }
  }
  return out;
}

// Each picture of a file's video as "timestamp, size, checksum".
inline std::string FrameChecksums(const std::string& File) {
  std::string out;
  std::string lines = testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) +
                                         " -map 0:v -f framemd5 -");
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    if (lines[at] != '#') out += lines.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

// Each packet of the stream Spec of a file, as "timestamp, size, checksum" lines, in the order
// the file holds them.
inline std::string Packets(const std::string& File, const std::string& Spec) {
  return testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) + " -map 0:" + Spec +
                            " -c copy -f framemd5 - | grep -v '^#'");
}

// Each packet of the stream Spec of each of Files, as Packets gives them, read in one run of the
// tool: starting the tool for each file costs more than the reading. A file with no such packet
// fails the test, as Packets does.
inline std::vector<std::string> PacketsOf(const std::vector<std::string>& Files, const std::string& Spec) {
  std::vector<std::string> packets(Files.size());
  if (Files.empty()) return packets;
  const std::string dir = testsupport::MakeTempDir("packets");
  std::string inputs, outputs;
  for (size_t k = 0; k < Files.size(); ++k) {
    inputs += " -i " + testsupport::ShellQuote(Files[k]);
    outputs += " -map " + std::to_string(k) + ":" + Spec + " -c copy -f framemd5 " +
               testsupport::ShellQuote(dir + "/" + std::to_string(k) + ".md5");
  }
  testsupport::RunOk("ffmpeg -nostdin -v error" + inputs + outputs);
  for (size_t k = 0; k < Files.size(); ++k) {
    std::ifstream in(dir + "/" + std::to_string(k) + ".md5");
    for (std::string line; std::getline(in, line);)
      if (line.empty() || line[0] != '#') packets[k] += line + "\n";
    EXPECT_FALSE(packets[k].empty()) << "no packets of " << Spec << " in " << Files[k];
  }
  testsupport::RemoveTree(dir);
  return packets;
}

// Whether the two files hold the same bytes (false when either cannot be read).
inline bool SameBytes(const std::string& A, const std::string& B) {
  std::ifstream a(A, std::ios::binary), b(B, std::ios::binary);
  if (!a || !b) return false;
  return std::string(std::istreambuf_iterator<char>(a), {}) == std::string(std::istreambuf_iterator<char>(b), {});
}

// Tests that give a task to the engine and the same option strings to the ffmpeg tool.
class TTranscodeAgainstTool : public ::testing::Test {
 protected:
  explicit TTranscodeAgainstTool(const std::string& Tag) : FTag(Tag) {}
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir(FTag);
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }

  // Runs the task through the engine and the tool; Ours and Theirs name the two outputs, files
  // or, for a Name holding a "%d" pattern, the folders "ours<n>" and "theirs<n>" they are in.
  void RunBoth(const std::string& Source, const AnsiString& InputOptions, const std::string& Name,
               const AnsiString& OutputOptions) {
    ++Runs;
    const bool pattern = Name.find("%d") != std::string::npos;
    Ours = Dir + "/ours" + std::to_string(Runs);
    Theirs = Dir + "/theirs" + std::to_string(Runs);
    const std::string ours = Ours + (pattern ? "/" : ".") + Name;
    const std::string theirs = Theirs + (pattern ? "/" : ".") + Name;
    if (pattern) {
      testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(Ours) + " " + testsupport::ShellQuote(Theirs));
    } else {
      Ours = ours;
      Theirs = theirs;
    }
    const TRunResult r = RunTask(Source, InputOptions, ours, OutputOptions);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_FALSE(r.ExceptionRaised) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error" + ShellWords(InputOptions) + " -i " +
                       testsupport::ShellQuote(Source) + ShellWords(OutputOptions) + " " +
                       testsupport::ShellQuote(theirs));
  }

  // For numbered pictures: whether the two folders hold the same files, byte for byte.
  bool SameFolders() const {
    return testsupport::Run("diff -r " + testsupport::ShellQuote(Ours) + " " + testsupport::ShellQuote(Theirs) +
                            " >/dev/null") == 0;
  }

  std::string Dir, Ours, Theirs;
  int Runs = 0;

 private:
  std::string FTag;
};
