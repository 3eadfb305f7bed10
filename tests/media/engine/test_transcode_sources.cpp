// The videos people bring, each through the engine and through the ffmpeg tool with the same
// option strings: phones that film sideways or at a variable rate, broadcast captures whose
// streams start apart, interlaced pictures and their field order, colours as the camera tagged
// them, and AVI clips made from phone and Ogg files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/media/engine/transcode_test_support.h"
#include "tests/media/late_pictures.h"
#include "tests/media/sideways_clips.h"

namespace {

// The recipes are those of the files users reported.
std::string VariableRateClip() {
  return testsupport::Fixture(
      "sources-vfr.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=16 -vf "
      "'settb=1/1000,setpts=(N+0.4*random(1))/25/TB' -fps_mode vfr -enc_time_base:v 1/1000 -c:v libx264 "
      "-preset veryfast {out}");
}

// A transport stream whose audio starts 1.01 s before its picture.
std::string LatePictureTs() {
  return testsupport::Fixture(
      "sources-late.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=44100:duration=4 -itsoffset 1 -f lavfi -i "
      "testsrc2=size=320x240:rate=25:duration=3 -map 1:v -map 0:a -c:v mpeg2video -q:v 4 -c:a mp2 -f mpegts {out}");
}

std::string PalDvAvi() {
  return testsupport::Fixture("sources-dv-pal.avi",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=2 -f lavfi "
                              "-i sine=f=440:sample_rate=48000:duration=2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le "
                              "{out}");
}

// Broadcast MPEG-2, top field first, with MP2 audio.
std::string InterlacedMpeg2Ts() {
  return testsupport::Fixture(
      "sources-interlaced.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=2 -f lavfi -i "
      "sine=f=440:sample_rate=48000:duration=2 -vf tinterlace=interleave_top,setfield=tff -c:v mpeg2video -flags "
      "+ilme+ildct -top 1 -b:v 4M -c:a mp2 -f mpegts {out}");
}

// H.264 coded as fields, bottom first.
std::string BottomFirstH264() {
  return testsupport::Fixture("sources-h264-bff.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=2 -vf "
                              "setfield=bff -c:v libx264 -preset veryfast -flags +ildct+ilme -x264-params bff=1 {out}");
}

// A phone's colours: BT.709, limited range, tagged in the stream.
std::string Bt709Phone() {
  return testsupport::Fixture("sources-bt709.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -f lavfi "
                              "-i sine=f=440:duration=3 -c:v libx264 -preset veryfast -colorspace bt709 "
                              "-color_primaries bt709 -color_trc bt709 -color_range tv -c:a aac {out}");
}

std::string PhoneThreeGp() {
  return testsupport::Fixture("sources-phone.3gp",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=15:duration=6 -f lavfi "
                              "-i sine=f=440:sample_rate=8000:duration=6 -c:v mpeg4 -c:a aac -ac 1 -ar 8000 {out}");
}

std::string TheoraOgg() {
  return testsupport::Fixture("sources-theora.ogv",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=6 -f lavfi "
                              "-i sine=f=440:sample_rate=44100:duration=6 -c:v libtheora -c:a libvorbis {out}");
}

// AV1 as phones and encoders store it in MP4: the pictures' coding says they are square, and
// the sample description says so too (SquareAv1) or says nothing (UnstatedAspectAv1); or it
// states 2:1 pictures of 160x96 (6:5 pixels) that the coding calls square (WideStatedAv1).
std::string SquareAv1() {
  return testsupport::Fixture("sources-av1-square.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x96:rate=10:duration=2 "
                              "-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p {out}");
}

std::string UnstatedAspectAv1() {
  return testsupport::Fixture("sources-av1-unstated-aspect.mp4",
                              "python3 " +
                                  testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) +
                                                          "/tests/media/mp4_drop_pixel_aspect.py") +
                                  " " + testsupport::ShellQuote(SquareAv1()) + " {out}");
}

std::string WideStatedAv1() {
  return testsupport::Fixture("sources-av1-wide.mp4", "ffmpeg -nostdin -v error -y -i " +
                                                          testsupport::ShellQuote(SquareAv1()) +
                                                          " -c copy -aspect 2:1 {out}");
}

// The pixel aspect a JPEG's JFIF segment gives as its density without units ("none" when it has
// no JFIF segment).
std::string JfifAspect(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  unsigned char b[18] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  if (in.gcount() < static_cast<std::streamsize>(sizeof b) || b[2] != 0xFF || b[3] != 0xE0 ||
      std::string(reinterpret_cast<char*>(b + 6), 5) != std::string("JFIF\0", 5) || b[13] != 0)
    return "none";
  return std::to_string(b[14] << 8 | b[15]) + ":" + std::to_string(b[16] << 8 | b[17]);
}

std::string VideoEntry(const std::string& File, const std::string& Entries) {
  return Probe(File, "stream=" + Entries, "v:0");
}

// The first video stream's width and height (one a line, as VideoEntry gives them) and the turn
// of its display matrix ("" for none), read in one run of ffprobe.
struct TTurn {
  std::string Size, Rotation;
};
TTurn TurnOf(const std::string& File) {
  const std::string out = testsupport::RunOk("ffprobe -v error -select_streams v:0 -show_entries "
                                             "stream=width,height:stream_side_data=rotation -of default=nw=1 " +
                                             testsupport::ShellQuote(File));
  std::map<std::string, std::string> entries;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) entries[line.substr(0, equals)] += line.substr(equals + 1);
  }
  return {entries["width"] + "\n" + entries["height"], entries["rotation"]};
}

int Pictures(const std::string& Folder, const std::string& Extension = "jpg") {
  return CountFiles(Folder, "\\." + Extension + "$");
}

class TranscodeSources : public TTranscodeAgainstTool {
 protected:
  TranscodeSources() : TTranscodeAgainstTool("sources") {}
};

// A phone films sideways and says in the stream how the pictures are to be shown: the clips and
// the pictures come out upright, as the tool turns them (and mirrors them back), and a clip's
// stream says nothing more of a turn; with "-noautorotate" the pictures stay as stored and the
// clip keeps the turn for its player. A copied stream keeps it too, and its pictures: the key
// picture after a cut is shown at the start, however early it is decoded.
TEST_F(TranscodeSources, PicturesFilmedSidewaysAreTurnedAsTheToolTurnsThem) {
  struct TCase {
    std::string Source;
    const char* Input;
    const char* Name;
    const char* Output;
    const char* Size;      // of the tool's output, as a check on the case itself
    const char* Rotation;  // the clip's display matrix afterwards
  } cases[] = {
      {sideways::Turned(90), "", "mp4", " -y -t 00:00:02.000 -c:v mpeg4 -q:v 0 -q:a 0", "180\n320", ""},
      {sideways::Turned(270), " -ss 00:00:01.000", "mkv", " -y -t 00:00:02.000 -c:v mpeg4 -q:v 0 -q:a 0", "180\n320",
       ""},
      {sideways::Turned(180), "", "mkv", " -y -t 2 -c:v mpeg4", "320\n180", ""},
      {sideways::Turned(45), "", "mkv", " -y -t 2 -c:v mpeg4", "320\n180", ""},
      {sideways::WithMatrix("transposed", "0,65536,65536,0"), "", "mkv", " -y -t 2 -c:v mpeg4", "180\n320", ""},
      {sideways::WithMatrix("upside-down", "65536,0,0,-65536"), "", "mkv", " -y -t 2 -c:v mpeg4", "320\n180", ""},
      {sideways::Turned(90), " -noautorotate", "mp4", " -y -t 2 -c:v mpeg4", "320\n180", "90"},
      {sideways::Turned(90), "", "mp4", " -y -c copy", "320\n180", "90"},
      {sideways::Turned(90), " -ss 00:00:01.000", "f-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:01.000", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source + " |" + c.Input + " |" + c.Output);
    RunBoth(c.Source, c.Input, c.Name, c.Output);
    if (std::string(c.Name).find("%d") != std::string::npos) {
      EXPECT_EQ(Pictures(Theirs), 25);
      EXPECT_EQ(Probe(Theirs + "/f-1.jpg", "stream=width,height"), "180\n320");
      EXPECT_TRUE(SameFolders());
      continue;
    }
    const TTurn theirs = TurnOf(Theirs), ours = TurnOf(Ours);
    EXPECT_EQ(theirs.Size, c.Size);
    EXPECT_EQ(ours.Size, c.Size);
    EXPECT_EQ(theirs.Rotation, c.Rotation);
    EXPECT_EQ(ours.Rotation, c.Rotation);
    const std::vector<std::string> packets = PacketsOf({Ours, Theirs}, "v");
    EXPECT_EQ(packets[0], packets[1]);
    if (std::string(c.Name) == "mp4" && std::string(c.Output).find("copy") == std::string::npos) {
      EXPECT_TRUE(SameBytes(Ours, Theirs));
    }
  }
}

// Timestamps in milliseconds that wander around 25 a second: the container's base rate is a
// thousand, its average 24.98. The pictures are taken at the average, as the tool takes them:
// 400 for the 16 s, and a clip of 10 s holds 250.
TEST_F(TranscodeSources, AVariableRateIsTakenAtItsAverage) {
  RunBoth(VariableRateClip(), "", "f-%d.jpg", " -y -q:v 0 -f image2");
  EXPECT_EQ(Pictures(Theirs), 400);
  EXPECT_TRUE(SameFolders());

  RunBoth(VariableRateClip(), " -ss 00:00:02.000", "avi", " -y -t 00:00:10.000 -c:v mpeg4 -q:v 0 -q:a 0");
  EXPECT_EQ(VideoEntry(Theirs, "nb_frames"), "250");
  EXPECT_TRUE(SameBytes(Ours, Theirs));
}

// The pictures of a stretch end where the tool's filters end them, by their own times: an AVI's
// pictures fall a little after the start asked for, which counted in the encoder's frames let a
// picture past the end through.
TEST_F(TranscodeSources, AStretchOfPicturesEndsWhereTheToolEndsIt) {
  RunBoth(PalDvAvi(), " -ss 00:00:00.202", "f-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:01.007");
  EXPECT_EQ(Pictures(Theirs), 25);
  EXPECT_TRUE(SameFolders());
}

// A capture whose audio starts a second before its picture, taken without the audio: the
// pictures start at time 0, as the tool starts them once it has set the input's start to where
// the streams it reads begin (75 pictures for 3 s, not 100 with the first shown a second long).
TEST_F(TranscodeSources, AStreamLeftOutDoesNotDelayThePictures) {
  RunBoth(LatePictureTs(), "", "f-%d.jpg", " -y -q:v 0 -f image2 -an");
  EXPECT_EQ(Pictures(Theirs), 75);
  EXPECT_TRUE(SameFolders());

  RunBoth(LatePictureTs(), " -ss 00:00:00.000", "mkv", " -y -t 00:00:03.000 -c:v mpeg4 -q:v 0 -q:a 0 -an");
  EXPECT_EQ(Probe(Theirs, "format=start_time,duration"), "0.000000\n3.000000");
  EXPECT_EQ(Probe(Ours, "format=start_time,duration"), Probe(Theirs, "format=start_time,duration"));
  EXPECT_EQ(Packets(Ours, "v"), Packets(Theirs, "v"));
}

// Pictures that start after the part of the file the demuxer probes, so that the stream's picture
// format is unknown when the task sets up: the filters and the encoder are set up from the first
// picture decoded, as the tool sets them up, and the runs write what the tool writes; the sound
// that comes before the first picture waits for it with the clip's header.
TEST_F(TranscodeSources, PicturesThatStartAfterTheProbeAreSetUpFromTheFirstOne) {
  const std::string source = latepictures::Mkv();
  struct TCase {
    const char* Input;
    const char* Name;
    const char* Output;
    int Pictures;  // of the tool's output, as a check on the case itself
  } cases[] = {
      // Without a start, the first picture stands for the time before it, as in the tool's.
      {"", "f-%d.jpg", " -y -q:v 0 -f image2", 251},
      {" -ss 00:00:07.500", "f-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:02.000", 50},
      {"", "mp4", " -y -t 00:00:09.000 -c:v mpeg4 -q:v 0 -q:a 0", 225},
      {" -ss 00:00:07.500", "avi", " -y -t 00:00:02.000 -c:v mpeg4 -q:v 0 -q:a 0", 51},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Input) + " |" + c.Output);
    RunBoth(source, c.Input, c.Name, c.Output);
    if (std::string(c.Name).find("%d") != std::string::npos) {
      EXPECT_EQ(Pictures(Theirs), c.Pictures);
      EXPECT_TRUE(SameFolders());
      continue;
    }
    EXPECT_EQ(VideoEntry(Theirs, "nb_frames"), std::to_string(c.Pictures));
    EXPECT_TRUE(SameBytes(Ours, Theirs));
  }
}

// Such a file indexes its pictures only, from their start on: a seek to a time before them fails,
// and the tool, reading on from wherever the failed seek left it, writes nothing. The engine
// seeks by the sound instead and gives what the tool gives decoding from the file's start (the
// sound decoder, started a little earlier by the tool, makes the first packets of the clip's
// sound differ). An input cut short before any picture could be decoded fails saying so, in one
// sentence, where the tool fails too, instead of a clip without pictures.
TEST_F(TranscodeSources, AStretchThatStartsBeforeThePicturesIsReadFromTheSound) {
  const std::string source = latepictures::Mkv();
  const auto tool = [&](const std::string& Name, const std::string& Output) {
    return testsupport::Run("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(source) + " -ss 00:00:06.000" +
                            Output + " " + testsupport::ShellQuote(Dir + "/" + Name));
  };
  testsupport::RunOk("mkdir " + testsupport::ShellQuote(Dir + "/ours") + " " + testsupport::ShellQuote(Dir + "/theirs"));
  const TRunResult frames =
      RunTask(source, " -ss 00:00:06.000", Dir + "/ours/f-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:03.000");
  EXPECT_TRUE(frames.Finished) << frames.ExceptionMessage;
  ASSERT_EQ(tool("theirs/f-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:03.000"), 0);
  EXPECT_EQ(Pictures(Dir + "/theirs"), 75);
  EXPECT_EQ(testsupport::Run("diff -r " + testsupport::ShellQuote(Dir + "/ours") + " " +
                             testsupport::ShellQuote(Dir + "/theirs") + " >/dev/null"),
            0);

  const std::string ours = Dir + "/ours.mp4", theirs = Dir + "/theirs.mp4";
  const TRunResult clip = RunTask(source, " -ss 00:00:06.000", ours, " -y -t 00:00:03.000 -c:v mpeg4 -q:v 0 -q:a 0");
  EXPECT_TRUE(clip.Finished) << clip.ExceptionMessage;
  ASSERT_EQ(tool("theirs.mp4", " -y -t 00:00:03.000 -c:v mpeg4 -q:v 0 -q:a 0"), 0);
  EXPECT_EQ(Packets(ours, "v"), Packets(theirs, "v"));
  const std::string sound = "stream=start_time,duration,nb_frames";
  EXPECT_EQ(Probe(theirs, sound, "a"), "0.000000\n3.000000\n142");
  EXPECT_EQ(Probe(ours, sound, "a"), Probe(theirs, sound, "a"));

  // Cut where the first picture's packet begins.
  const std::string noPictures = testsupport::Fixture(
      "late-pictures-cut.mkv", "head -c \"$(ffprobe -v error -select_streams v -show_entries packet=pos -of csv=p=0 " +
                                   testsupport::ShellQuote(source) + " | head -n 1)\" " +
                                   testsupport::ShellQuote(source) + " > {out}");
  const TRunResult cut = RunTask(noPictures, "", Dir + "/cut.mp4", " -y -c:v mpeg4 -q:v 0 -q:a 0");
  EXPECT_TRUE(cut.ExceptionRaised);
  EXPECT_EQ(cut.ExceptionMessage.rfind("Input file \"" + noPictures + "\" ended at ", 0), 0u) << cut.ExceptionMessage;
  EXPECT_EQ(cut.ExceptionMessage.find(": it is cut short or still being written."),
            cut.ExceptionMessage.size() - std::string(": it is cut short or still being written.").size())
      << cut.ExceptionMessage;
  EXPECT_NE(testsupport::Run("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(noPictures) +
                             " -y -c:v mpeg4 -q:v 0 -q:a 0 " + testsupport::ShellQuote(Dir + "/theirs-cut.mp4")),
            0);
}

// The sound alone of a broadcast capture, from a stretch's start: with no picture to decode the
// input starts where the tool's seek lands, a little before the time since the pictures are
// reordered, and the MP2 decoder, whose rounding carries from frame to frame, gives the tool's
// very samples.
TEST_F(TranscodeSources, SoundAloneStartsWhereTheToolsSeekLands) {
  for (const char* name : {"wav", "mp3"}) {
    SCOPED_TRACE(name);
    RunBoth(InterlacedMpeg2Ts(), " -ss 00:00:00.500", name, " -y -t 00:00:01.000 -vn -q:a 0");
    EXPECT_TRUE(SameBytes(Ours, Theirs));
  }
}

// The encoder takes the field order and the colours of the pictures that reach it, as the tool
// does: PAL DV is bottom field first, broadcast MPEG-2 top field first, and a phone's BT.709
// tags reach the clip (and its coded stream); "-top" says otherwise for interlaced coding. (A
// second H.264 encoding in one process may place its bits differently from the first, so H.264
// clips are compared by their stream's facts only.)
TEST_F(TranscodeSources, EncodersTakeTheFieldOrderAndColoursOfThePictures) {
  const char* const colours = "color_range,color_space,color_transfer,color_primaries";
  struct TCase {
    std::string Source;
    const char* Name;
    const char* Output;
    const char* Entries;
    const char* Expected;  // the tool's, as a check on the case itself
  } cases[] = {
      {PalDvAvi(), "mkv", " -y -t 1 -c:v libx264", "field_order", "bt"},
      {PalDvAvi(), "mkv", " -y -t 1 -c:v mpeg4", "field_order", "bt"},
      {InterlacedMpeg2Ts(), "mkv", " -y -t 1 -c:v libx264", "field_order", "tb"},
      {BottomFirstH264(), "mkv", " -y -t 1 -c:v mpeg4 -vf scale=360:288", "field_order", "bt"},
      {InterlacedMpeg2Ts(), "mkv", " -y -t 1 -c:v mpeg2video -flags +ildct+ilme -top 0", "field_order", "bb"},
      {sideways::Upright(), "mkv", " -y -t 1 -c:v mpeg4", "field_order", "progressive"},
      {Bt709Phone(), "mp4", " -y -t 1 -c:v libx264", colours, "tv\nbt709\nbt709\nbt709"},
      {Bt709Phone(), "mp4", " -y -t 1 -c:v mpeg4", colours, "tv\nbt709\nbt709\nbt709"},
      {Bt709Phone(), "mkv", " -y -t 1 -c:v mpeg4", colours, "tv\nbt709\nbt709\nbt709"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source + " |" + c.Output);
    RunBoth(c.Source, "", c.Name, c.Output);
    EXPECT_EQ(VideoEntry(Theirs, c.Entries), c.Expected);
    EXPECT_EQ(VideoEntry(Ours, c.Entries), c.Expected);
    if (std::string(c.Output).find("libx264") != std::string::npos) continue;
    EXPECT_EQ(Packets(Ours, "v"), Packets(Theirs, "v"));
    if (std::string(c.Name) == "mp4") {
      EXPECT_TRUE(SameBytes(Ours, Theirs));
    }
  }
}

// The pictures are shown at the aspect their decoder gives where the file states none, as the
// tool shows them: square AV1 pictures in an MP4 that says nothing of their aspect make JPEGs
// that say they are square. An aspect the file states still wins over the decoder's.
TEST_F(TranscodeSources, PicturesTakeTheDecodersAspectWhereTheFileStatesNone) {
  struct TCase {
    std::string Source;
    const char* Stated;  // the file's aspect, as ffprobe gives it
    const char* Jpeg;    // the tool's JPEGs', as a check on the case itself
  } cases[] = {
      {UnstatedAspectAv1(), "N/A", "1:1"},
      {SquareAv1(), "1:1", "1:1"},
      {WideStatedAv1(), "6:5", "6:5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    EXPECT_EQ(VideoEntry(c.Source, "sample_aspect_ratio"), c.Stated);
    RunBoth(c.Source, "", "f-%d.jpg", " -y -q:v 0 -f image2");
    EXPECT_EQ(Pictures(Theirs), 20);
    EXPECT_EQ(JfifAspect(Theirs + "/f-1.jpg"), c.Jpeg);
    EXPECT_EQ(JfifAspect(Ours + "/f-1.jpg"), c.Jpeg);
    EXPECT_TRUE(SameFolders());
  }
}

// A raw H.264 stream that states a size through a frame crop whose left edge the decoder leaves
// where it is (it crops on the left only by whole blocks): the stream says 300x168, its pictures
// are 326x168.
std::string UnalignedLeftCropH264() {
  return testsupport::Fixture("sources-crop-unaligned-left.h264",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x176:rate=25:duration=0.4 "
                              "-c:v libx264 -preset veryfast -f h264 {out}.plain && ffmpeg -nostdin -v error -y -i "
                              "{out}.plain -c copy -bsf:v h264_metadata=crop_left=26:crop_right=26:crop_bottom=8 -f h264 "
                              "{out}; status=$?; rm -f {out}.plain; exit $status");
}

// A damaged raw H.264 stream whose pictures change size twice: two of 352x288, one of 640x480
// and three of 352x288 again, each part a stream of its own run together.
std::string SizeChangingH264() {
  std::string recipe;
  const char* parts[][2] = {{"352x288", "2"}, {"640x480", "1"}, {"352x288", "3"}};
  for (int k = 0; k < 3; ++k)
    recipe += std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=") + parts[k][0] +
              ":rate=25 -frames:v " + parts[k][1] + " -c:v libx264 -preset veryfast -f h264 {out}." +
              std::to_string(k) + " && ";
  return testsupport::Fixture("sources-size-changes.h264",
                              recipe + "cat {out}.0 {out}.1 {out}.2 > {out}; status=$?; rm -f {out}.0 {out}.1 {out}.2; "
                                       "exit $status");
}

// Pictures go out at the size the decoder gives them, as the tool writes them: those of a crop
// the decoder leaves undone at their own width (not squeezed into the stated one), and where
// the size changes mid-stream, every picture, each later size scaled to the first. A stretch of
// a raw stream (read from its start, its seek finds no picture by time) is the tool's with its
// start after the input.
TEST_F(TranscodeSources, PicturesGoOutAtTheSizeTheDecoderGivesThem) {
  struct TCase {
    std::string Source;
    const char* Start;  // ours before the input, the tool's after it
    const char* Name;
    const char* Output;
    int Pictures;      // the tool's, as a check on the case itself
    const char* Size;  // of the tool's first picture
  } cases[] = {
      {UnalignedLeftCropH264(), "", "f-%d.png", " -y -f image2", 10, "326x168"},
      {UnalignedLeftCropH264(), "", "clip.mp4", " -y -c:v mpeg4 -q:v 2", 10, "326x168"},
      {SizeChangingH264(), "", "f-%d.png", " -y -f image2", 6, "352x288"},
      {SizeChangingH264(), " -ss 00:00:00.040", "f-%d.png", " -y -f image2 -t 00:00:00.120", 3, "352x288"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source + " " + c.Name + c.Start);
    ++Runs;
    const bool images = std::string(c.Name).find("%d") != std::string::npos;
    Ours = Dir + "/ours" + std::to_string(Runs);
    Theirs = Dir + "/theirs" + std::to_string(Runs);
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(Ours) + " " + testsupport::ShellQuote(Theirs));
    const std::string ours = Ours + "/" + c.Name, theirs = Theirs + "/" + c.Name;
    const TRunResult r = RunTask(c.Source, c.Start, ours, c.Output);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(c.Source) + ShellWords(c.Start) +
                       ShellWords(c.Output) + " " + testsupport::ShellQuote(theirs));
    const std::string first = images ? Theirs + "/f-1.png" : theirs;
    EXPECT_EQ(Probe(first, "stream=width") + "x" + Probe(first, "stream=height"), c.Size);
    if (images) {
      ASSERT_EQ(Pictures(Theirs, "png"), c.Pictures);
      EXPECT_TRUE(SameFolders());
    } else {
      EXPECT_EQ(FrameChecksums(ours), FrameChecksums(theirs));
    }
  }
}

// The packets of a clip go into an AVI in the tool's order: the audio that comes before the
// first picture waits with the file's header for it, then takes its place among the pictures.
TEST_F(TranscodeSources, AviClipsInterleaveTheirStreamsAsTheToolDoes) {
  for (const std::string& source : {PhoneThreeGp(), TheoraOgg(), PalDvAvi()}) {
    SCOPED_TRACE(source);
    RunBoth(source, " -ss 00:00:01.000", "avi", " -y -t 00:00:03.000 -c:v mpeg4 -q:v 0 -q:a 0");
    EXPECT_EQ(Packets(Ours, "0"), Packets(Theirs, "0"));
    EXPECT_TRUE(SameBytes(Ours, Theirs));
  }
}

}  // namespace
