// The audio road of the runs, each against the ffmpeg tool given the same option strings on the
// same file: cuts at the start and at the length to the tool's sample, audio of one frame size
// into an encoder of another, and the encoder each re-encoded stream names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/binding/entry_points.h"
#include "tests/media/engine/transcode_test_support.h"

namespace {

std::string Quoted(const std::string& s) { return testsupport::ShellQuote(s); }

// 16 s of a 440 Hz tone at 44.1 kHz in MP3.
std::string Mp3Song() {
  return testsupport::Fixture("audio-sine16.mp3",
                              "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:duration=16 -c:a libmp3lame {out}");
}

// A Flash video with MP3 audio, whose millisecond timestamps drift from the audio frames.
std::string FlvWithMp3() {
  return testsupport::Fixture(
      "audio-mp3.flv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=8 -f lavfi "
      "-i sine=f=440:sample_rate=44100:duration=8 -c:v flv1 -c:a libmp3lame {out}");
}

// 4 s of MPEG audio layer II at 48 kHz: frames of 1152 samples, where AAC takes 1024.
std::string Mp2Song() {
  return testsupport::Fixture(
      "audio-sine4.mp2",
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -c:a mp2 {out}");
}

// A broadcast-like transport stream: interlaced MPEG-2 video with MP2 audio.
std::string InterlacedTsWithMp2() {
  return testsupport::Fixture(
      "audio-interlaced-mp2.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=4 -f lavfi "
      "-i sine=f=440:sample_rate=48000:duration=4 -vf tinterlace=interleave_top,setfield=tff -c:v mpeg2video "
      "-flags +ilme+ildct -top 1 -b:v 4M -c:a mp2 -ac 2 -f mpegts {out}");
}

std::string AacSong() {
  return testsupport::Fixture(
      "audio-sine4-44k.m4a",
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=44100:duration=4 -c:a aac {out}");
}

// A phone-like clip at 29.97 frames a second with AAC audio.
std::string NtscClip() {
  return testsupport::Fixture(
      "audio-ntsc.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=10.01 -f lavfi "
      "-i sine=f=440:sample_rate=44100:duration=10.01 -c:v libx264 -preset veryfast -c:a aac {out}");
}

std::string AacInMatroska() {
  return testsupport::Fixture(
      "audio-aac48.mka",
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=48000:duration=4 -c:a aac {out}");
}

// Vorbis in Matroska: its frames' millisecond times stray a few samples either side of the
// samples' count.
std::string VorbisInMatroska() {
  return testsupport::Fixture(
      "audio-vorbis48.mka",
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=48000:duration=6 -c:a libvorbis {out}");
}

// Opus starts before time 0: its decoder drops the first 312 samples of the stream.
std::string OpusWebm() {
  return testsupport::Fixture(
      "audio-opus.webm",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=8 -f lavfi "
      "-i sine=f=440:sample_rate=48000:duration=8 -c:v libvpx -deadline realtime -c:a libopus {out}");
}

// HEVC and AAC in Matroska, whose streams carry the tags of the encoders that made them.
std::string TaggedHevcClip() {
  return testsupport::Fixture(
      "audio-tagged-hevc.mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi "
      "-i sine=f=440:sample_rate=44100:duration=3 -c:v libx265 -x265-params log-level=none -c:a aac {out}");
}

// The samples of a file's first audio stream as the tool decodes them.
long DecodedSamples(const std::string& File) {
  std::string out;
  testsupport::Run("ffmpeg -nostdin -v error -i " + Quoted(File) + " -map 0:a:0 -ac 1 -c:a pcm_s16le -f s16le - | wc -c",
                   &out);
  return std::atol(out.c_str()) / 2;
}

long FileSize(const std::string& File) {
  return std::atol(testsupport::RunOk("stat -c %s " + Quoted(File)).c_str());
}

class TranscodeAudio : public TTranscodeAgainstTool {
 protected:
  TranscodeAudio() : TTranscodeAgainstTool("audio") {}
};

struct TToolCase {
  std::string Source;
  const char* Input;
  const char* Ext;
  const char* Output;
  long Samples;  // what the tool's file decodes to, as a check on the case itself
};

// A decoded frame that starts before the requested start loses its first samples. Moving its
// plane pointers forward left them off the alignment the filters' vector code needs, and the
// volume filter took the process down; the FLV's drifting timestamps restart the samples' time
// line where the tool restarts it, so its cut lands on the tool's sample too.
TEST_F(TranscodeAudio, AudioCutFromTheMiddleOfAnMp3FrameIsTheTools) {
  const TToolCase cases[] = {
      {Mp3Song(), " -ss 1", "wav", " -y -af volume=1.5", 661500},
      {FlvWithMp3(), " -ss 00:00:01.000", "wav", " -y -t 00:00:05.000 -vn -q:a 0 -af volume=1.5", 220501},
      {FlvWithMp3(), " -ss 00:00:01.000", "mp3", " -y -t 00:00:05.000 -vn -q:a 0 -af volume=1.5", 220501},
      {FlvWithMp3(), "", "wav", " -y -t 00:00:05.000 -vn -q:a 0", 220495},
  };
  for (const TToolCase& c : cases) {
    SCOPED_TRACE(std::string(c.Input) + " | " + c.Output + " | " + c.Ext);
    RunBoth(c.Source, c.Input, c.Ext, c.Output);
    EXPECT_EQ(DecodedSamples(Theirs), c.Samples);
    EXPECT_EQ(FileSize(Ours), FileSize(Theirs));
    EXPECT_TRUE(SameBytes(Ours, Theirs));
  }
}

// AAC takes frames of 1024 samples; the MP2 decoder gives 1152. The graph rebuilt for the
// decoder's first frame must still cut the samples to the encoder's frame size.
TEST_F(TranscodeAudio, Mp2AudioReachesTheAacEncoderInItsFrameSize) {
  RunBoth(Mp2Song(), "", "m4a", " -y -t 2 -c:a aac");
  EXPECT_NEAR(ProbeDuration(Theirs), 2.0, 0.001);
  EXPECT_TRUE(SameBytes(Ours, Theirs));

  // The clip run of a broadcast capture, to both containers.
  RunBoth(InterlacedTsWithMp2(), "", "mp4", " -y -t 00:00:02.000 -c:v mpeg4 -q:v 0 -q:a 0");
  EXPECT_EQ(Probe(Ours, "stream=codec_type"), "video\naudio");
  EXPECT_TRUE(SameBytes(Ours, Theirs));
  RunBoth(InterlacedTsWithMp2(), "", "mkv", " -y -t 00:00:02.000 -c:v mpeg4 -q:v 0 -q:a 0");
  EXPECT_EQ(Probe(Ours, "stream=codec_type"), "video\naudio");
  EXPECT_DOUBLE_EQ(ProbeDuration(Ours), ProbeDuration(Theirs));
  EXPECT_EQ(Packets(Ours, "a"), Packets(Theirs, "a"));
  EXPECT_EQ(Packets(Ours, "v"), Packets(Theirs, "v"));
}

// A length keeps the samples the tool keeps: counted from the first one, cut before the sink
// groups them into the encoder's frames, and no frame more. At the start, a stream that begins
// before time 0 loses only what lies before it.
TEST_F(TranscodeAudio, AudioCutByALengthEndsOnTheToolsSample) {
  const TToolCase cases[] = {
      {AacSong(), "", "wav", " -y -t 1.991", 87803},
      {AacSong(), "", "wav", " -y -t 1.993", 87891},
      {AacSong(), "", "wav", " -y -t 1.994", 87935},
      {NtscClip(), " -ss 00:00:00.000", "wav", " -y -t 00:00:09.993 -vn -q:a 0", 440691},
      {AacInMatroska(), "", "wav", " -y -t 1", 48000},
      // Into AAC's frames of 1024 samples, the last of which begins in a decoded frame whose time
      // is 8 samples ahead of the count: the trim alone decides where the sound ends.
      {VorbisInMatroska(), " -ss 00:00:01.200", "m4a", " -y -t 3.001 -c:a aac -q:a 0", 144384},
      // An encoder of a fixed frame size, whose last frame is padded.
      {TaggedHevcClip(), "", "mp3", " -y -t 2 -vn -q:a 0", 88196},
      {TaggedHevcClip(), " -ss 00:00:00.700", "mp3", " -y -t 00:00:01.500 -vn -q:a 0 -af volume=1.5,atempo=2,atempo=1.5",
       35079},
      // A start of the output's own.
      {TaggedHevcClip(), "", "wav", " -y -ss 0.5 -t 1 -vn", 44089},
      {OpusWebm(), " -ss 00:00:01.000", "wav", " -y -vn", 336384},
      {OpusWebm(), " -ss 00:00:02.500", "wav", " -y -vn -t 00:00:03.000", 144000},
  };
  for (const TToolCase& c : cases) {
    SCOPED_TRACE(std::string(c.Input) + " | " + c.Output + " | " + c.Ext);
    RunBoth(c.Source, c.Input, c.Ext, c.Output);
    EXPECT_EQ(DecodedSamples(Theirs), c.Samples);
    EXPECT_EQ(DecodedSamples(Ours), DecodedSamples(Theirs));
    EXPECT_TRUE(SameBytes(Ours, Theirs));
  }
  // Matroska names its segment at random: the packets and the length are what must agree.
  RunBoth(AacInMatroska(), "", "mka", " -y -t 1 -vn -q:a 0");
  EXPECT_EQ(Packets(Ours, "a"), Packets(Theirs, "a"));
  EXPECT_EQ(DecodedSamples(Ours), DecodedSamples(Theirs));
}

// WAV's ADPCM packets hold several blocks, each decoded as a frame of its own that states no
// time: each goes on from where the one before it ended, as the tool times it. Timed all by
// their packet's time, the frames overlapped, and a cut of 0.610 s from 0.203 s held 30,716
// samples where the tool's holds 26,901 (0.610 s at 44,100 Hz); into AAC 25,600 for 27,648.
TEST_F(TranscodeAudio, AdpcmBlocksOfOnePacketAreCutWhereTheToolCutsThem) {
  for (const char* codec : {"adpcm_ima_wav", "adpcm_ms"}) {
    const std::string wav = testsupport::Fixture(
        std::string("audio-") + codec + ".wav",
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=44100:duration=3 -c:a ") + codec +
            " {out}");
    const TToolCase cases[] = {
        {wav, " -ss 00:00:00.203", "wav", " -y -t 00:00:00.610 -vn -q:a 0", 26901},
        {wav, " -ss 00:00:00.203", "m4a", " -y -t 00:00:00.610 -vn -q:a 0", 27648},
    };
    for (const TToolCase& c : cases) {
      SCOPED_TRACE(std::string(codec) + " | " + c.Output + " | " + c.Ext);
      RunBoth(c.Source, c.Input, c.Ext, c.Output);
      EXPECT_EQ(DecodedSamples(Theirs), c.Samples);
      EXPECT_EQ(DecodedSamples(Ours), DecodedSamples(Theirs));
      if (std::string(c.Ext) == "wav") {
        EXPECT_TRUE(SameBytes(Ours, Theirs));
      }
    }
  }
}

// The encoder tag of each stream: "encoder" as ffprobe reads it from the file.
std::string EncoderTags(const std::string& File) {
  std::string tags =
      testsupport::RunOk("ffprobe -v error -show_entries stream_tags=encoder -of csv=p=0 " + Quoted(File));
  while (!tags.empty() && tags.back() == '\n') tags.pop_back();
  return tags;
}

// Text with each "{lavc}" replaced by the library's name and version ("Lavc59.37.100").
std::string WithLibrary(std::string Text) {
  const unsigned v = ff::avcodec_version();
  const std::string lavc = "Lavc" + std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) +
                           "." + std::to_string(AV_VERSION_MICRO(v));
  for (size_t at; (at = Text.find("{lavc}")) != std::string::npos;) Text.replace(at, 6, lavc);
  return Text;
}

// A re-encoded stream drops the encoder tag its input had and names its own encoder with the
// library's version, or without it when the output is to be reproducible; a copied stream keeps
// the input's, and a tag the caller set stays. MP3 writes it into its header frame.
TEST_F(TranscodeAudio, ReencodedStreamsNameTheirEncoderAsTheToolDoes) {
  struct TCase {
    const char* Ext;
    const char* Output;
    const char* Expected;  // the encoder tags of the tool's file, as a check on the case itself
    bool Bytes;            // whether the files must be equal byte for byte (Matroska is not)
  } cases[] = {
      {"mp3", " -y -t 2 -vn -q:a 0", "", true},
      {"mp4", " -y -t 2 -c:v mpeg4", "{lavc} mpeg4", true},
      {"avi", " -y -t 2 -c:v mpeg4", "", true},
      {"mkv", " -y -t 2 -c:v mpeg4", "{lavc} mpeg4\n{lavc} libvorbis", false},
      {"mkv", " -y -t 2 -c:v copy -c:a libvorbis", "{lavc} libx265\n{lavc} libvorbis", false},
      {"mkv", " -y -t 2 -c:v mpeg4 -fflags +bitexact", "Lavc mpeg4\nLavc libvorbis", false},
      {"mkv", " -y -t 2 -c:v mpeg4 -flags:v +bitexact", "Lavc mpeg4\n{lavc} libvorbis", false},
      {"mkv", " -y -t 2 -c:v mpeg4 -metadata:s:a:0 encoder=Mine", "{lavc} mpeg4\nMine", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Output) + " | " + c.Ext);
    RunBoth(TaggedHevcClip(), "", c.Ext, c.Output);
    EXPECT_EQ(EncoderTags(Theirs), WithLibrary(c.Expected));
    EXPECT_EQ(EncoderTags(Ours), EncoderTags(Theirs));
    if (c.Bytes) {
      EXPECT_TRUE(SameBytes(Ours, Theirs));
    } else {
      EXPECT_EQ(Packets(Ours, "a"), Packets(Theirs, "a"));
    }
  }
}

}  // namespace
