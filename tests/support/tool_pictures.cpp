#include "tests/support/tool_pictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/fixtures.h"

namespace testsupport {

namespace {

// The tool's input options that read Files one after the other as one stream of pictures. The
// list is written into Dir.
std::string ListInput(const std::vector<std::string>& Files, const std::string& Dir) {
  const std::string list = Dir + "/pictures.ffconcat";
  std::ofstream out(list);
  out << "ffconcat version 1.0\n";
  for (const std::string& file : Files) {
    // The list's own quoting: a quote inside is written as '\''.
    std::string quoted;
    for (const char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out << "file '" << quoted << "'\n";
  }
  return " -f concat -safe 0 -i " + ShellQuote(list);
}

}  // namespace

std::string ToolDecodeFiles(const std::vector<std::string>& Files, const std::string& PixelFormat) {
  if (Files.empty()) return {};
  const std::string dir = MakeTempDir("tool-pictures");
  // Every picture once, whatever times the list gives them.
  const std::string bytes = RunOk("ffmpeg -nostdin -v error" + ListInput(Files, dir) +
                                  " -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt " + ShellQuote(PixelFormat) + " -");
  RemoveTree(dir);
  return bytes;
}

std::vector<std::string> PictureSumsOf(const std::vector<std::string>& Files) {
  if (Files.empty()) return {};
  const std::string dir = MakeTempDir("tool-sums");
  const std::string out = RunOk("ffmpeg -nostdin -v error" + ListInput(Files, dir) +
                                " -map 0:v:0 -vsync passthrough -f framemd5 -");
  RemoveTree(dir);
  std::vector<std::string> sums;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    std::string sum = line.substr(comma == std::string::npos ? 0 : comma + 1);
    while (!sum.empty() && sum.front() == ' ') sum.erase(0, 1);
    sums.push_back(sum);
  }
  EXPECT_EQ(sums.size(), Files.size()) << "the tool did not decode one picture from each file";
  return sums;
}

}  // namespace testsupport
