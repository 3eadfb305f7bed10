// The pictures of a file whose index lists them all are timed from that index, without reading
// the file's media data; the times are those its packets give. Files whose index does not list
// them all (fragments, a download cut short, a transport stream) are read through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "media/components/decoder.h"
#include "platform/rtl/strings.h"
#include "tests/media/components/test_decoder_support.h"
#include "tests/support/open_files.h"

namespace {

class IndexedPictureTimes : public ::testing::Test {
 protected:
  void SetUp() override { decodertest::LoadLibraries(); }
};

struct Case {
  const char* Name;
  const char* Recipe;
  bool Indexed;
};

// 8 s of 640x480 noise (so the media data outweighs the header many times over), 25 pictures a
// second, with sound.
#define NOISE "-f lavfi -i testsrc2=size=640x480:rate=25:duration=8,noise=alls=40:allf=t -f lavfi -i sine=duration=8 "

const Case Cases[] = {
    {"index-bframes.mp4", "ffmpeg -nostdin -v error -y " NOISE "-c:v libx264 -preset ultrafast -bf 2 -c:a aac {out}", true},
    {"index-mpeg4.avi", "ffmpeg -nostdin -v error -y " NOISE "-c:v mpeg4 -q:v 4 -c:a pcm_s16le {out}", true},
    {"index-fragments.mp4",
     "ffmpeg -nostdin -v error -y " NOISE "-c:v libx264 -preset ultrafast -g 25 -c:a aac -movflags frag_keyframe {out}",
     false},
    {"index-broadcast.ts", "ffmpeg -nostdin -v error -y " NOISE "-c:v libx264 -preset ultrafast -c:a mp2 {out}", false},
};

TEST_F(IndexedPictureTimes, TheIndexGivesThePacketsTimesWithoutReadingTheData) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = testsupport::Fixture(c.Name, c.Recipe);
    const long long size = static_cast<long long>(std::filesystem::file_size(file));
    TFFDecoder indexed(nullptr), read(nullptr);
    read.TimesFromIndex = false;
    ASSERT_TRUE(indexed.OpenFile(AnsiToWide(file))) << indexed.LastErrorMessage;
    ASSERT_TRUE(read.OpenFile(AnsiToWide(file))) << read.LastErrorMessage;
    const long long before = testsupport::BytesRead();
    const TCustomDecoder::TPictureTimeList fromIndex = indexed.PictureTimes();
    const long long spent = testsupport::BytesRead() - before;
    EXPECT_EQ(indexed.PictureTimesIndexed(), c.Indexed);
    if (c.Indexed) {
      EXPECT_LT(spent, size / 4) << "read " << spent << " of " << size << " bytes";
    }
    const TCustomDecoder::TPictureTimeList fromPackets = read.PictureTimes();
    EXPECT_FALSE(read.PictureTimesIndexed());
    ASSERT_EQ(fromIndex.ShownUs.size(), size_t(200));
    EXPECT_EQ(fromIndex.ShownUs, fromPackets.ShownUs);
    EXPECT_NEAR(double(fromIndex.EndUs), double(fromPackets.EndUs), 40000);
  }
}

// The end of an MP4 whose pictures all hang on one key picture (8 s in an interval of 250): where its packets end, and at what rate its last pictures come, is
// read from its last packets, not from that key picture on through the whole file; and is where
// the tool finds its packets end.
TEST_F(IndexedPictureTimes, AnMp4sEndIsReadFromItsLastPackets) {
  const std::string file = testsupport::Fixture(
      "index-one-key.mp4",
      "ffmpeg -nostdin -v error -y " NOISE "-c:v libx264 -preset ultrafast -bf 2 -g 250 -sc_threshold 0 -c:a aac {out}");
  const long long size = static_cast<long long>(std::filesystem::file_size(file));
  ASSERT_EQ(testsupport::RunOk("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                               testsupport::ShellQuote(file) + " | grep -c K"),
            "1\n");
  // Where the tool's packets end, from the file's start: the video's alone and all of them.
  double start = 0, picturesEnd = 0, packetsEnd = 0;
  std::istringstream probe(testsupport::RunOk(
      "ffprobe -v error -show_entries format=start_time -show_entries packet=codec_type,pts_time,duration_time "
      "-of csv=p=0 " + testsupport::ShellQuote(file)));
  for (std::string line; std::getline(probe, line);) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string kind, pts, duration;
    std::getline(fields, kind, ',');
    if (kind != "video" && kind != "audio") {
      start = std::stod(kind);
      continue;
    }
    std::getline(fields, pts, ',');
    std::getline(fields, duration, ',');
    const double end = std::stod(pts) + std::stod(duration);
    packetsEnd = std::max(packetsEnd, end);
    if (kind == "video") picturesEnd = std::max(picturesEnd, end);
  }
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
  const long long before = testsupport::BytesRead();
  const TCustomDecoder::TStatedLengthCheck stated = decoder.CheckStatedLength();
  decoder.PictureTimes();
  const long long spent = testsupport::BytesRead() - before;
  EXPECT_LT(spent, size / 4) << "read " << spent << " of " << size << " bytes";
  EXPECT_EQ(stated.Verdict, TCustomDecoder::TStatedLength::Held);
  EXPECT_NEAR(double(stated.PicturesEndUs), (picturesEnd - start) * 1e6, 1000);
  EXPECT_NEAR(double(stated.PacketsEndUs), (packetsEnd - start) * 1e6, 1000);
  EXPECT_NEAR(stated.TailPictureRate, 25.0, 2.5);
}

// An MP4 cut short keeps an index of every picture it should hold: its pictures are counted from
// what is there, read through.
TEST_F(IndexedPictureTimes, AnIndexOfPicturesNotThereIsNotTaken) {
  const std::string whole = testsupport::Fixture(Cases[0].Name, Cases[0].Recipe);
  const std::string dir = testsupport::MakeTempDir("index-cut");
  // The tool writes the header at the end unless told otherwise: move it first, then cut.
  const std::string moved = dir + "/moved.mp4";
  testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(whole) +
                     " -c copy -movflags faststart " + testsupport::ShellQuote(moved));
  std::filesystem::resize_file(moved, std::filesystem::file_size(moved) / 2);
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(moved))) << decoder.LastErrorMessage;
  const TCustomDecoder::TPictureTimeList& times = decoder.PictureTimes();
  EXPECT_FALSE(decoder.PictureTimesIndexed());
  EXPECT_LT(times.ShownUs.size(), size_t(200));
  testsupport::RemoveTree(dir);
}

// A raw stream states no length: the reading that measures it also counts and times its
// pictures, so the file is read through once, not once for each. The count is the tool's.
TEST_F(IndexedPictureTimes, ARawStreamIsReadThroughOnceForItsLengthAndItsPictures) {
  const std::string file =
      testsupport::Fixture("index-raw.h264", "ffmpeg -nostdin -v error -y " NOISE "-an -c:v libx264 -preset ultrafast "
                                             "-bf 2 -f h264 {out}");
  const long long size = static_cast<long long>(std::filesystem::file_size(file));
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
  const long long before = testsupport::BytesRead();
  const Int64 length = decoder.MeasuredDuration();
  const TCustomDecoder::TPictureTimeList& times = decoder.PictureTimes();
  const long long spent = testsupport::BytesRead() - before;
  EXPECT_LT(spent, size + size / 2) << "read " << spent << " of " << size << " bytes";
  EXPECT_EQ(length, 8000000);
  EXPECT_EQ(std::to_string(times.ShownUs.size()) + "\n",
            testsupport::RunOk("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                               "stream=nb_read_packets -of csv=p=0 " + testsupport::ShellQuote(file)));
}

}  // namespace
