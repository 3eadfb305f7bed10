// Pictures of many files as the ffmpeg tool decodes them, read in one run of the tool: starting
// a process for each picture costs far more than the decoding on a busy machine.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The pictures of Files (images, or videos of one picture), in that order, decoded by the tool
// in one run and converted to PixelFormat (a name the tool knows, "bgra", "rgb24", ...): all the
// pictures' bytes one after the other. Fails the test when the tool fails.
std::string ToolDecodeFiles(const std::vector<std::string>& Files, const std::string& PixelFormat);

// The MD5 of each decoded picture of Files, in that order, read in one run of the tool. Each sum
// is of the picture in the pixel format the files decode to (all are to decode to the same one).
std::vector<std::string> PictureSumsOf(const std::vector<std::string>& Files);

}  // namespace testsupport
