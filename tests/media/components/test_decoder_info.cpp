// What the decoder tells about a file, checked against ffprobe's report of the same file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>
#include <cmath>
#include <regex>
#include <vector>

#include "media/binding/engine_utils.h"
#include "media/binding/entry_points.h"
#include "media/components/decoder.h"
#include "platform/rtl/strings.h"
#include "tests/media/components/test_decoder_support.h"
#include "tests/media/late_times.h"
#include "tests/media/several_streams.h"
#include "tests/media/short_streams.h"
#include "tests/support/open_files.h"

namespace {

using decodertest::Probe;

// Turns ffprobe's decimal seconds into whole microseconds: "1.400000" becomes 1400000. Rounding
// matters because the double product can fall just under the whole number, and truncation would
// then lose a microsecond. Empty text makes std::stod throw, so a missing key passed here ends the
// test instead of counting as 0.
Int64 SecondsToUs(const std::string& text) { return std::llround(std::stod(text) * 1000000); }

// A missing key gives def, normally empty text. Callers rely on that in two ways: some test for
// empty text and skip the comparison, others hand the result straight to std::stoi, which throws
// when ffprobe did not report the value.
std::string Value(const std::map<std::string, std::string>& probe, const std::string& key, const std::string& def = "") {
  auto it = probe.find(key);
  return it == probe.end() ? def : it->second;
}

// The ratio is written as it stands, without reducing it, since the tests compare it as text with
// ffprobe's form, such as "25/1".
std::string RatioText(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

// A whole decimal number as the decoder reads tags, else 0.
int TagNumber(const std::string& text) {
  // The empty check is needed because find_first_not_of finds nothing in empty text, which would
  // then reach std::stoi and throw. A track such as "3/12" holds a character that is no digit and
  // so gives 0.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(text);
}

// Finds a tag whose prefix matches exactly and whose name matches without regard to case, so
// asking for "comment" also finds a tag stored as "COMMENT". The length is compared first, which
// keeps substr within the key. When several spellings exist, the first in the map's order is
// returned; when none does, empty text.
std::string TagValue(const std::map<std::string, std::string>& probe, const std::string& prefix, const std::string& key) {
  for (const auto& [k, v] : probe) {
    if (k.size() == prefix.size() + key.size() && k.compare(0, prefix.size(), prefix) == 0 &&
        SameText(k.substr(prefix.size()), key)) {
      return v;
    }
  }
  return "";
}

class DecoderInfoTest : public ::testing::Test {
 protected:
  // Runs before each test, because the tests call FFmpeg through ff:: themselves as well as
  // through the decoder.
  void SetUp() override { decodertest::LoadLibraries(); }
};

// For each container the same file goes through ffprobe and through a fresh decoder. The file-wide
// counts are compared first, then the file's own record, then each video and audio stream by its
// index.
TEST_F(DecoderInfoTest, FileAndStreamInformationMatchesFfprobe) {
  const std::vector<std::string> files = {decodertest::H264Mp4(), decodertest::Mpeg4Avi(), decodertest::Vp8Webm(),
                                          decodertest::Mkv(),     decodertest::TwoProgramTs(), decodertest::Mov(),
                                          decodertest::Mp3()};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto probe = Probe(file);
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;

    const int streams = std::stoi(Value(probe, "format.nb_streams"));
    EXPECT_EQ(decoder.StreamCount, streams);
    EXPECT_EQ(decoder.ProgramCount, std::stoi(Value(probe, "format.nb_programs")));
    // The three arrays share one index: 0 for video, 1 for audio, 2 for subtitle. A kind the file
    // lacks keeps -1 in first, which is also what the decoder must report for it.
    int counts[3] = {0, 0, 0};
    int first[3] = {-1, -1, -1};
    const char* kinds[3] = {"video", "audio", "subtitle"};
    for (int i = 0; i < streams; ++i) {
      for (int k = 0; k < 3; ++k) {
        // A stream of another kind matches none of the three names, so it adds to the total stream
        // count but to no count by kind.
        if (Value(probe, "streams." + std::to_string(i) + ".codec_type") != kinds[k]) continue;
        ++counts[k];
        if (first[k] < 0) first[k] = std::stoi(Value(probe, "streams." + std::to_string(i) + ".index"));
      }
    }
    EXPECT_EQ(decoder.VideoStreamCount, counts[0]);
    EXPECT_EQ(decoder.AudioStreamCount, counts[1]);
    EXPECT_EQ(decoder.SubtitleStreamCount, counts[2]);
    EXPECT_EQ(decoder.FirstVideoStreamIndex, first[0]);
    EXPECT_EQ(decoder.FirstAudioStreamIndex, first[1]);
    EXPECT_EQ(decoder.FirstSubtitleStreamIndex, first[2]);
    EXPECT_EQ(decoder.FileSize, std::stoll(Value(probe, "format.size")));

    TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    EXPECT_EQ(info.Duration, SecondsToUs(Value(probe, "format.duration")));
    EXPECT_EQ(info.StartTime, SecondsToUs(Value(probe, "format.start_time")));
    EXPECT_EQ(info.BitRate, std::stoi(Value(probe, "format.bit_rate")));
    EXPECT_EQ(info.Title, TagValue(probe, "format.tags.", "title"));
    // In the probe's values a line break inside a comment stands as a backslash followed by the
    // letter n. The pattern matches those two characters and puts a real line break in their
    // place, as the decoder returns the text.
    EXPECT_EQ(info.Comment, TagValue(probe, "format.tags.", "comment").empty()
                                ? ""
                                : std::regex_replace(TagValue(probe, "format.tags.", "comment"), std::regex("\\\\n"), "\n"));
    EXPECT_EQ(info.Album, TagValue(probe, "format.tags.", "album"));
    // A loaded file without a usable year tag is expected to give 0, while a decoder with no file
    // loaded gives -1.
    EXPECT_EQ(info.Year, TagNumber(TagValue(probe, "format.tags.", "year")));
    EXPECT_EQ(info.Track, TagNumber(TagValue(probe, "format.tags.", "track")));

    for (int i = 0; i < streams; ++i) {
      SCOPED_TRACE("stream " + std::to_string(i));
      const std::string s = "streams." + std::to_string(i) + ".";
      const std::string type = Value(probe, s + "codec_type");
      AnsiString language, codecName;
      Int64 startUs = -1, durationUs = -1, bitRate = -1;
      if (type == "video") {
        EXPECT_TRUE(decoder.IsVideoStream(i));
        TVideoStreamInfo v;
        decoder.GetVideoStreamInfo(i, v);
        EXPECT_EQ(v.Width, std::stoi(Value(probe, s + "width")));
        EXPECT_EQ(v.Height, std::stoi(Value(probe, s + "height")));
        const std::string avg = Value(probe, s + "avg_frame_rate");
        // An average rate of 0/0 means FFmpeg could not work one out; the decoder is then expected
        // to fall back to the stream's r_frame_rate.
        EXPECT_EQ(RatioText(v.FrameRate), avg != "0/0" ? avg : Value(probe, s + "r_frame_rate"));
        EXPECT_EQ(ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(v.PixelFormat)), Value(probe, s + "pix_fmt"));
        const std::string sar = Value(probe, s + "sample_aspect_ratio");
        // When the probe has no sample aspect ratio, both aspect checks are skipped. ffprobe
        // writes these ratios with a colon, unlike the frame rates, so RatioText does not serve
        // here.
        if (!sar.empty()) {
          EXPECT_EQ(std::to_string(v.SampleAspect.num) + ":" + std::to_string(v.SampleAspect.den), sar);
          EXPECT_EQ(std::to_string(v.DisplayAspect.num) + ":" + std::to_string(v.DisplayAspect.den),
                    Value(probe, s + "display_aspect_ratio"));
        }
        // The values common to both kinds of stream are copied out, so that the checks below the
        // branches are written once for video and audio.
        language = v.Language, codecName = v.CodecName;
        startUs = v.StartTimeUs, durationUs = v.DurationUs, bitRate = v.BitRate;
      } else if (type == "audio") {
        EXPECT_FALSE(decoder.IsVideoStream(i));
        TAudioStreamInfo a;
        decoder.GetAudioStreamInfo(i, a);
        EXPECT_EQ(a.Channels, std::stoi(Value(probe, s + "channels")));
        EXPECT_EQ(a.SampleRate, std::stoi(Value(probe, s + "sample_rate")));
        EXPECT_EQ(ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(a.SampleFormat)), Value(probe, s + "sample_fmt"));
        language = a.Language, codecName = a.CodecName;
        startUs = a.StartTimeUs, durationUs = a.DurationUs, bitRate = a.BitRate;
      } else {
        // Streams that are neither video nor audio have no record to compare here.
        continue;
      }
      EXPECT_EQ(language, TagValue(probe, s + "tags.", "language"));
      // The decoder's name, then FFmpeg's long name of the codec.
      EXPECT_EQ(codecName.rfind(Value(probe, s + "codec_name"), 0), 0u) << codecName;
      const std::string longName = "(" + Value(probe, s + "codec_long_name") + ")";
      // Tests that the name ends with the long name in brackets. The size must be strictly
      // greater, which keeps the subtraction from wrapping round and also demands some text before
      // the bracket.
      EXPECT_TRUE(codecName.size() > longName.size() &&
                  codecName.compare(codecName.size() - longName.size(), longName.size(), longName) == 0)
          << codecName;
      const std::string start = Value(probe, s + "start_time");
      // A stream without a stated start is expected to be reported as -1.
      EXPECT_EQ(startUs, start.empty() ? -1 : SecondsToUs(start));
      const std::string duration = Value(probe, s + "duration");
      if (!duration.empty()) {
        // One microsecond of slack allows for the two sides rounding the same time differently.
        EXPECT_NEAR(durationUs, SecondsToUs(duration), 1);
      }
      const std::string rate = Value(probe, s + "bit_rate");
      if (!rate.empty()) {
        EXPECT_EQ(bitRate, std::stoll(rate));
      }
    }
  }
}

// A file of several video and sound streams: asked without an index, the decoder tells of,
// measures and decodes the streams the ffmpeg tool takes when it is not told which (the largest
// picture, the most channels, a stream marked default before those, a stream the probe met
// before one it did not), whichever comes first in the file.
TEST_F(DecoderInfoTest, TheStreamsAskedForWithoutAnIndexAreTheOnesTheToolTakes) {
  const std::string files[] = {severalstreams::ThreeProgramTs(), severalstreams::TwoVideosMkv(false),
                               severalstreams::TwoVideosMkv(true), severalstreams::LateSecondVideoMkv()};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto probe = Probe(file);
    // A negative choice means that the tool takes no stream of that kind. Each file here must
    // offer a video stream, while audio may be missing.
    const int video = severalstreams::ToolsChoice(file, "v");
    const int audio = severalstreams::ToolsChoice(file, "a");
    ASSERT_GE(video, 0);
    const std::string v = "streams." + std::to_string(video) + ".";
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    TVideoStreamInfo info;
    decoder.GetFirstVideoStreamInfo(info);
    EXPECT_EQ(info.Width, std::stoi(Value(probe, v + "width")));
    EXPECT_EQ(info.Height, std::stoi(Value(probe, v + "height")));
    EXPECT_EQ(RatioText(info.FrameRate), Value(probe, v + "avg_frame_rate"));
    Integer width = 0, height = 0;
    ASSERT_TRUE(decoder.ShownVideoSize(width, height));
    EXPECT_EQ(width, info.Width);
    TAudioStreamInfo sound;
    decoder.GetFirstAudioStreamInfo(sound);
    // With no sound stream to choose, the record must hold -1 channels.
    EXPECT_EQ(sound.Channels, audio < 0 ? -1 : std::stoi(Value(probe, "streams." + std::to_string(audio) + ".channels")));
    // The pictures decoded are that stream's, the first of them where its first is.
    ASSERT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
    EXPECT_EQ(decoder.VideoStreamIndex, video);
    EXPECT_EQ(decoder.LastPicture.Width, info.Width);
    // The delay is counted from the start of the file, not from time 0: a video starting at 1.5 s
    // in a file starting at 1.4 s would give 100000.
    EXPECT_NEAR(decoder.FirstPictureDelay(),
                SecondsToUs(Value(probe, v + "start_time")) - SecondsToUs(Value(probe, "format.start_time")), 1);
    Int64 length = 0, pictures = 0;
    // The measuring comes after a picture has already been decoded, yet the count must cover the
    // whole stream, as ffprobe's count of all its packets does.
    ASSERT_TRUE(decoder.MeasureVideoPackets(length, pictures));
    EXPECT_EQ(pictures, std::stoll(testsupport::RunOk("ffprobe -v error -select_streams " + std::to_string(video) +
                                                      " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                                                      testsupport::ShellQuote(file))));
  }
}

// An MP4 written with its times an hour late states its length up to where its streams end,
// counted from time 0 (3616 s): it is measured from where its streams start to where they end,
// as ffprobe gives them. A file whose times start at 0 keeps the length it states.
TEST_F(DecoderInfoTest, AFileWhoseTimesStartLateIsMeasuredByItsStreams) {
  const std::string late = latetimes::HourLateMp4();
  const auto probe = Probe(late);
  const Int64 start = SecondsToUs(Value(probe, "format.start_time"));
  // Checks that the sample really has the trait under test: its stated length must exceed one
  // hour, given in microseconds. Otherwise the comparison below would prove little.
  ASSERT_GT(SecondsToUs(Value(probe, "format.duration")), 3600000000);
  Int64 end = 0;
  for (int i = 0; i < std::stoi(Value(probe, "format.nb_streams")); ++i) {
    const std::string s = "streams." + std::to_string(i) + ".";
    // The end is the latest end of any stream, not that of the last one. For example, a stream
    // starting at 3600 s and lasting 16 s ends at 3616 s; less a file start of 3600 s, that leaves
    // 16 s.
    end = std::max(end, SecondsToUs(Value(probe, s + "start_time")) + SecondsToUs(Value(probe, s + "duration")));
  }
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(late))) << decoder.LastErrorMessage;
  EXPECT_NEAR(decoder.MeasuredDuration(), end - start, 2);

  const std::string plain = decodertest::H264Mp4();
  // The same decoder opens the second file without a close in between, so nothing measured for the
  // late file may carry over.
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(plain))) << decoder.LastErrorMessage;
  EXPECT_EQ(decoder.MeasuredDuration(), SecondsToUs(Value(Probe(plain), "format.duration")));
}

// The text keeps its layout; the codec descriptions in it are FFmpeg's own.
// A Matroska download cut short keeps the length its header states: the file is read through
// a second time to tell, and that reading lets the file go, however often it is asked.
TEST_F(DecoderInfoTest, ADownloadCutShortIsToldWithoutHoldingTheFileOpen) {
  // Each file is paired with the answer expected of it: the whole one does not end early, the cut
  // one does.
  for (const auto& [file, cut] : {std::pair{shortstreams::WholeMkv(), false}, std::pair{shortstreams::CutMkv(), true}}) {
    SCOPED_TRACE(file);
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    // The number of descriptors the open file itself needs is taken as the base, so the test does
    // not depend on what that number is.
    const int open = testsupport::DescriptorsOpenOn(file);
    // Asking three times shows that the answer is stable, and would make a descriptor left open by
    // each reading add up.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(decoder.EndsBeforeStatedLength(), cut);
    EXPECT_EQ(testsupport::DescriptorsOpenOn(file), open);
    decoder.CloseFile();
    EXPECT_EQ(testsupport::DescriptorsOpenOn(file), 0);
  }
}

TEST_F(DecoderInfoTest, MediaInformationTextLayout) {
  const std::string file = decodertest::Mkv();
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
  const AnsiString text = decoder.GetMediaInfoText();
  // Without two characters at least, the subtraction in the next check would wrap round and substr
  // would throw.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  std::vector<std::string> lines;
  // Splits at each CR LF, stepping over both characters. Text after the last pair would be
  // dropped, which cannot happen here since the text was just checked to end with one.
  for (size_t p = 0, q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2) lines.push_back(text.substr(p, q - p));

  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Each entry is a regular expression for one whole line, so literal dots and brackets are
  // escaped, and parts that vary with the FFmpeg build are left open. Neighbouring literals
  // without a comma form a single entry, as with the video stream's line. A tag of two lines
  // continues under an empty name, with its colon aligned.
  const std::vector<std::string> expected = {
      "File Name: " + file,
      "Format Name: matroska,webm",
      "Format Long Name: Matroska / WebM",
      "File Size: " + FormatFileSize(st.st_size),
      "Metadata:",
      "  title           : Two Streams",
      "  COMMENT         : first line",
      "                  : second line",
      "  YEAR            : 2021",
      "  ENCODER         : Lavf\\S+",
      "Duration: 00:00:02\\.0\\d\\d, start: 0\\.000000, bitrate: \\d+ kb/s",
      "Chapter #0: start 0\\.000000, end 1\\.000000",
      "  Metadata:",
      "    title           : Opening",
      "Chapter #1: start 1\\.000000, end 2\\.000000",
      "  Metadata:",
      "    title           : Closing",
      "  Stream #0, 1/1000: Video: h264 \\(High\\), yuv420p.*, 320x240.*, 25 fps, 25 tbr, 1k tbn, 50 tbc, "
      "start: 0\\.00\\d+",
      "  Metadata:",
      "    ENCODER         : Lavc\\S+ libx264",
      "    DURATION        : 00:00:02\\.0\\d+",
      "  Stream #1\\(eng\\), 1/1000: Audio: vorbis, 44100 Hz, mono, fltp.* \\(default\\), start: 0\\.000000",
      "  Metadata:",
      "    ENCODER         : Lavc\\S+ libvorbis",
      "    DURATION        : 00:00:02\\.0\\d+",
      "  Stream #2\\(ger\\), 1/1000: Audio: vorbis, 44100 Hz, mono, fltp.*, start: 0\\.000000",
  };
  // More lines than expected are allowed, but fewer must stop the test here, since the loop below
  // indexes lines by the expected entries.
  ASSERT_GE(lines.size(), expected.size()) << text;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << "line " << i << ": " << lines[i];
  }

  // Programs list their streams first; streams of no program follow.
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::TwoProgramTs()))) << decoder.LastErrorMessage;
  const AnsiString ts = decoder.GetMediaInfoText();
  // In these patterns a dot matches neither CR nor LF, so ".*\r\n" stands for exactly one line,
  // here the one between the service name and the stream. The blank after the program number is
  // part of the layout.
  EXPECT_TRUE(std::regex_search(ts, std::regex("\r\nProgram 1 \r\n  Metadata:\r\n    service_name    : One\r\n.*\r\n"
                                               "  Stream #0\\[0x100\\], 1/90000: Video: mpeg2video \\(Main\\)[^\r]*, "
                                               "25 fps, 25 tbr, 90k tbn, 50 tbc, start: 1\\.4\\d+")))
      << ts;
  // Here "(.*\r\n)*" lets any number of lines stand between the program's heading and its stream.
  EXPECT_TRUE(std::regex_search(ts, std::regex("\r\nProgram 2 \r\n(.*\r\n)*  Stream #1\\[0x101\\], 1/90000: Video: "
                                               "mpeg2video \\(Main\\)[^\r]*, 160x120")))
      << ts;
  // The heading for streams outside any program must be absent.
  EXPECT_EQ(ts.find("No Program"), std::string::npos);
}

TEST_F(DecoderInfoTest, FailuresLeaveDefaultsAndAUsableDecoder) {
  TFFDecoder decoder(nullptr);
  TFileStreamInfo file;
  // The getter is called before any open: it must set the message and fill the record with its
  // defaults. An unknown start is AV_NOPTS_VALUE rather than -1.
  decoder.GetFileStreamInfo(file);
  EXPECT_EQ(decoder.LastErrorMessage, "file not loaded.");
  EXPECT_EQ(file.StartTime, AV_NOPTS_VALUE);
  EXPECT_EQ(file.Duration, -1);
  EXPECT_EQ(file.Year, -1);
  EXPECT_EQ(decoder.GetMediaInfoText(), "");

  const AnsiString missing = "/nonexistent/folder/clip.mp4";
  struct TCase {
    AnsiString File;
    AnsiString Format;
    std::string Message;  // a regular expression
  };
  // The cases fail at different points: the file does not exist, the forced format name is
  // unknown, the content fits no format, and a real file is forced into the wrong format. An empty
  // format leaves the choice to FFmpeg.
  const TCase cases[] = {
      {missing, "", "/nonexistent/folder/clip\\.mp4: No such file or directory"},
      {decodertest::H264Mp4(), "nosuchformat", "Unknown input format: nosuchformat"},
      {decodertest::RandomBytes(), "", ".*decoder-random\\.bin: Invalid data found when processing input"},
      {decodertest::Mp3(), "mp4", ".*decoder-audio\\.mp3: Invalid data found when processing input"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    EXPECT_FALSE(decoder.OpenFile(AnsiToWide(c.File), c.Format));
    EXPECT_TRUE(std::regex_match(decoder.LastErrorMessage, std::regex(c.Message))) << decoder.LastErrorMessage;
    // After a failed open the decoder must look as if nothing had been opened, with no context and
    // its counts and indexes at -1.
    EXPECT_EQ(decoder.FormatContext, nullptr);
    EXPECT_EQ(decoder.StreamCount, -1);
    EXPECT_EQ(decoder.FirstVideoStreamIndex, -1);
    EXPECT_EQ(decoder.FileSize, -1);
    // Still usable afterwards.
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::Mp3()))) << decoder.LastErrorMessage;
    // Closing here makes the next case start without an open file.
    decoder.CloseFile();
  }

  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::Mp3())));
  TVideoStreamInfo video;
  // The file holds sound only. Index -1 asks for the first video stream, 0 exists but is of the
  // other kind, and 7 is out of range; each has a message of its own.
  const std::pair<Integer, std::string> videoAsks[] = {
      {-1, "no video stream."}, {0, "stream #0 is not video stream."}, {7, "stream index #7 is invalid."}};
  for (const auto& [index, message] : videoAsks) {
    // A value no failure would produce, set anew for each ask, shows that the getter resets the
    // record rather than leaving the old content in it.
    video.Width = 99;
    decoder.GetVideoStreamInfo(index, video);
    EXPECT_EQ(decoder.LastErrorMessage, message);
    EXPECT_EQ(video.Width, -1);
    EXPECT_EQ(video.CodecName, "");
  }
  // Unlike in the getters, -1 does not mean the first stream here; it is an invalid index.
  EXPECT_FALSE(decoder.IsVideoStream(-1));
  EXPECT_EQ(decoder.LastErrorMessage, "stream index #-1 is invalid.");
  TAudioStreamInfo audio;
  decoder.GetAudioStreamInfo(3, audio);
  EXPECT_EQ(decoder.LastErrorMessage, "stream index #3 is invalid.");

  // A file with a picture but no sound gives the mirror cases for the audio getter.
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::Mpeg4Avi())));
  decoder.GetAudioStreamInfo(-1, audio);
  EXPECT_EQ(decoder.LastErrorMessage, "no audio stream.");
  decoder.GetAudioStreamInfo(0, audio);
  EXPECT_EQ(decoder.LastErrorMessage, "stream #0 is not audio stream.");
  EXPECT_EQ(audio.SampleRate, -1);
}

TEST_F(DecoderInfoTest, BeforeFindStreamInfoSeesTheOpenedContext) {
  TFFDecoder decoder(nullptr);
  // The checks inside the handler prove nothing if it is not called, so the calls are counted and
  // must come to exactly one.
  int calls = 0;
  decoder.OnBeforeFindStreamInfo = [&](TObject* sender, AVFormatContext* context) {
    ++calls;
    EXPECT_EQ(sender, &decoder);
    EXPECT_EQ(context, decoder.FormatContext);
    EXPECT_EQ(decoder.StreamCount, -1);  // not probed yet
  };
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::Mpeg4Avi()))) << decoder.LastErrorMessage;
  EXPECT_EQ(calls, 1);
  decoder.TriggerEventInMainThread = false;
  decoder.OnBeforeFindStreamInfo = [&](TObject*, AVFormatContext*) { throw Exception("refused"); };
  // An exception from the handler must reach the caller of OpenFile, and the context that was
  // already opened must be gone afterwards.
  EXPECT_THROW(decoder.OpenFile(AnsiToWide(decodertest::Mpeg4Avi())), Exception);
  EXPECT_EQ(decoder.FormatContext, nullptr);
}

// A context a task opened: the getters read it without changing it, and the decoder neither
// seeks nor closes it.
TEST_F(DecoderInfoTest, AttachedContextIsReadOnly) {
  // The context is built by hand with no input behind it, so whatever the getters report can come
  // only from the fields set here.
  AVFormatContext* context = ff::avformat_alloc_context();
  ASSERT_NE(context, nullptr);
  AVStream* stream = ff::avformat_new_stream(context, nullptr);
  ASSERT_NE(stream, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->width = 64;
  stream->codecpar->height = 48;
  // A denominator of 0 makes the time base unusable for rescaling as it stands. Taken as 3/3, one
  // unit lasts one second, so the start of 5 becomes 5000000 microseconds and the duration of 7
  // becomes 7000000.
  stream->time_base = AVRational{3, 0};
  stream->start_time = 5;
  stream->duration = 7;

  {
    TFFDecoder decoder(nullptr);
    decoder.AttachFormatContext(context);
    EXPECT_FALSE(decoder.OwnsFormatContext);
    EXPECT_EQ(decoder.StreamCount, 1);
    EXPECT_EQ(decoder.FirstVideoStreamIndex, 0);
    TVideoStreamInfo info;
    decoder.GetVideoStreamInfo(0, info);
    // Rescaled as if the time base were 3/3, and the stream's own time base left alone.
    EXPECT_EQ(info.StartTimeUs, 5000000);
    EXPECT_EQ(info.DurationUs, 7000000);
    EXPECT_EQ(stream->time_base.num, 3);
    EXPECT_EQ(stream->time_base.den, 0);
    // The text shows the time base reduced: 3 and 0 have the greatest common divisor 3, so 3/0 is
    // printed as 1/0.
    EXPECT_NE(decoder.GetMediaInfoText().find("  Stream #0, 1/0: Video: "), std::string::npos);

    // The plus sign turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not stand in one list.
    for (auto call : {+[](TFFDecoder& d) { d.Seek(0, {}); }, +[](TFFDecoder& d) { d.Decode(-1); }}) {
      try {
        call(decoder);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "file cannot be seeked, handle is readonly.");
      }
    }
    decoder.CloseFile();
    EXPECT_EQ(decoder.FormatContext, nullptr);
    // Attached again after the close, so that the decoder's destructor also runs while it holds a
    // context it does not own.
    decoder.AttachFormatContext(context);
  }
  // Both the close and the destruction left the context to its owner.
  EXPECT_EQ(context->nb_streams, 1u);
  // Frees the stream along with the context, so this must come after the last use of either.
  ff::avformat_free_context(context);
}

// A FIFO whose writer never writes: the open gives up after the read time-out.
TEST_F(DecoderInfoTest, ReadTimeoutEndsAWaitForData) {
  const std::string dir = testsupport::MakeTempDir("fifo");
  const std::string fifo = dir + "/never.ts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing by the test itself, so nobody sees the end of the stream.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);

  TFFDecoder decoder(nullptr);
  // The time-out is in milliseconds.
  decoder.ReadTimeout = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(decoder.OpenFile(AnsiToWide(fifo)));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the open did wait for data, instead of failing at once for some
  // other reason.
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_LT(elapsed, std::chrono::seconds(10));  // a hang guard over the 300 ms time-out
  // This is FFmpeg's text for AVERROR_EXIT, the error a read returns when the interrupt callback
  // ends it.
  EXPECT_EQ(decoder.LastErrorMessage, fifo + ": Immediate exit requested");
  EXPECT_EQ(decoder.FormatContext, nullptr);

  // Data that does arrive is read through the same road.
  close(writer);
  const std::string clip = decodertest::TwoProgramTs();
  // The decoder stops reading before the whole clip is written: the feeder sees EPIPE then.
  const auto previousPipeHandler = signal(SIGPIPE, SIG_IGN);
  // The feeder needs its own thread because opening a FIFO for writing only blocks until someone
  // opens it for reading, which the decoder does in OpenFile further down.
  std::thread feeder([&] {
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fd = open(fifo.c_str(), O_WRONLY);
    for (size_t done = 0; fd >= 0 && done < bytes.size();) {
      // A write to a pipe may take fewer bytes than offered, so the loop goes on from where the
      // last one stopped. An error, such as EPIPE once the reader is gone, ends it.
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) close(fd);
  });
  // A longer time-out than before, since the data now depends on the feeder thread getting
  // started.
  decoder.ReadTimeout = 5000;
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(fifo))) << decoder.LastErrorMessage;
  EXPECT_EQ(decoder.VideoStreamCount, 2);
  EXPECT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
  // A pipe cannot go back: the seek fails, and reading goes on where it was.
  EXPECT_FALSE(decoder.Seek(1500000, {}));
  // The position is asked for in microseconds and told in seconds: 1500000 appears as 1.500.
  EXPECT_EQ(decoder.LastErrorMessage, "TFFDecoder.Seek(): could not seek to position 1.500 seconds");
  // Even a failed seek marks the last picture as no longer ready, so the next one has to be
  // decoded anew.
  EXPECT_FALSE(decoder.LastPicture.Ready);
  EXPECT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
  // The close must come before the join. A feeder blocked on a full pipe is released only when the
  // reading end closes; joining first could wait for ever.
  decoder.CloseFile();
  feeder.join();
  // The old handler comes back only after the feeder has ended, since a late write to the closed
  // pipe would otherwise raise SIGPIPE and could end the whole process.
  signal(SIGPIPE, previousPipeHandler);
  testsupport::RemoveTree(dir);
}

}  // namespace
