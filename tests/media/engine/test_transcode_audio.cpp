// The audio road of the runs, each against the ffmpeg tool given the same option strings on the
// same file: cuts at the start and at the length to the tool's sample, audio of one frame size
// into an encoder of another, and the encoder each re-encoded stream names. A stretch's first
// samples are held against the tool decoding the file from its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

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

std::string Script(const char* Name) {
  return "python3 " + Quoted(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/" + Name);
}

// Opus in MP4 whose header asks the decoder to drop its first 39,936 samples (0.832 s), more
// than the half second a decoder is started before a stretch; the decoder drops them again
// wherever it starts.
std::string OpusLongPreSkip() {
  return testsupport::Fixture("audio-opus-pre-skip-0.832s.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=48000:duration=5 "
                              "-c:a libopus {out} && " +
                                  Script("set_opus_pre_skip.py") + " {out} 39936");
}

// 2 s of a tone in MP3 at 44.1 kHz and 2 s at 22.05 kHz, the two files joined end to end.
std::string Mp3RateChange() {
  const std::string tone = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:duration=2:sample_rate=";
  return testsupport::Fixture("audio-mp3-44k-then-22k.mp3",
                              tone + "44100 -c:a libmp3lame {out}.a.mp3 && " + tone +
                                  "22050 -c:a libmp3lame {out}.b.mp3 && cat {out}.a.mp3 {out}.b.mp3 > {out} && "
                                  "rm {out}.a.mp3 {out}.b.mp3");
}

// ADTS AAC: 2 s in mono, then 2 s in stereo.
std::string AdtsMonoThenStereo() {
  const std::string tone = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:duration=2:sample_rate=44100";
  return testsupport::Fixture("audio-adts-mono-then-stereo.aac",
                              tone + " -ac 1 -c:a aac -f adts {out}.a && " + tone +
                                  " -ac 2 -c:a aac -f adts {out}.b && cat {out}.a {out}.b > {out} && rm {out}.a {out}.b");
}

// The joined MP3 under 4 s of H.264 in Matroska.
std::string MatroskaMp3RateChange() {
  return testsupport::Fixture("audio-mp3-rate-change.mkv",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -i " +
                                  Quoted(Mp3RateChange()) + " -c:v libx264 -preset veryfast -c:a copy {out}");
}

// The samples of a file's first audio stream as the tool decodes them.
long DecodedSamples(const std::string& File) {
  std::string out;
  testsupport::Run("ffmpeg -nostdin -v error -i " + Quoted(File) + " -map 0:a:0 -ac 1 -c:a pcm_s16le -f s16le - | wc -c",
                   &out);
  return std::atol(out.c_str()) / 2;
}

// The first audio stream of each of Files as the tool decodes it to one channel of 16-bit
// samples, the bytes of each file, all decoded in one run of the tool (starting the tool costs
// more than decoding a few seconds of sound). Empty when that run fails, a file it cannot read:
// the caller then decodes each file alone, to report it as it does for one.
std::vector<std::string> DecodedSoundOf(const std::vector<std::string>& Files) {
  const std::string dir = testsupport::MakeTempDir("sound");
  std::string inputs, outputs;
  for (size_t k = 0; k < Files.size(); ++k) {
    inputs += " -i " + Quoted(Files[k]);
    outputs += " -map " + std::to_string(k) + ":a:0 -ac 1 -c:a pcm_s16le -f s16le " +
               Quoted(dir + "/" + std::to_string(k) + ".raw");
  }
  std::vector<std::string> sound;
  if (testsupport::Run("ffmpeg -nostdin -v error -y" + inputs + outputs) == 0) {
    for (size_t k = 0; k < Files.size(); ++k) {
      std::ifstream in(dir + "/" + std::to_string(k) + ".raw", std::ios::binary);
      sound.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  testsupport::RemoveTree(dir);
  return sound;
}

// DecodedSamples of each of Files, decoded in one run of the tool.
std::vector<long> DecodedSamplesOf(const std::vector<std::string>& Files) {
  std::vector<long> counts;
  const std::vector<std::string> sound = DecodedSoundOf(Files);
  for (size_t k = 0; k < Files.size(); ++k)
    counts.push_back(sound.empty() ? DecodedSamples(Files[k]) : static_cast<long>(sound[k].size() / 2));
  return counts;
}

long FileSize(const std::string& File) {
  return std::atol(testsupport::RunOk("stat -c %s " + Quoted(File)).c_str());
}

// Writes Output with the tool decoding Source from its start: the task's start, if any, is
// given to the output instead of the input.
void ToolFromTheStart(const std::string& Source, const AnsiString& InputOptions, const AnsiString& OutputOptions,
                      const std::string& Output) {
  testsupport::RunOk("ffmpeg -nostdin -v error -i " + Quoted(Source) + ShellWords(InputOptions) +
                     ShellWords(OutputOptions) + " " + Quoted(Output));
}

struct TStretchSound;

class TranscodeAudio : public TTranscodeAgainstTool {
 protected:
  TranscodeAudio() : TTranscodeAgainstTool("audio") {}
  // The stretch from Start written by the engine and by the tool decoding Source from its start.
  TStretchSound CutBesideTheToolFromTheStart(const std::string& Source, const char* Start, const char* Name,
                                             const char* Options);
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
// line where the tool restarts it, so its cut lands on the tool's sample too. The tool decoding
// from the file's start is the reference: its own seek starts the decoder too late for MP3.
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
    ToolFromTheStart(c.Source, c.Input, c.Output, Theirs);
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
    const std::vector<long> samples = DecodedSamplesOf({Ours, Theirs});
    EXPECT_EQ(samples[1], c.Samples);
    EXPECT_EQ(samples[0], samples[1]);
    EXPECT_TRUE(SameBytes(Ours, Theirs));
  }
  // Matroska names its segment at random: the packets and the length are what must agree.
  RunBoth(AacInMatroska(), "", "mka", " -y -t 1 -vn -q:a 0");
  const std::vector<std::string> packets = PacketsOf({Ours, Theirs}, "a");
  EXPECT_EQ(packets[0], packets[1]);
  const std::vector<long> samples = DecodedSamplesOf({Ours, Theirs});
  EXPECT_EQ(samples[0], samples[1]);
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
      const std::vector<long> samples = DecodedSamplesOf({Ours, Theirs});
      EXPECT_EQ(samples[1], c.Samples);
      EXPECT_EQ(samples[0], samples[1]);
      if (std::string(c.Ext) == "wav") {
        EXPECT_TRUE(SameBytes(Ours, Theirs));
      }
    }
  }
}

// The first channel of a file's first audio stream as the tool decodes it, 16 bits a sample.
std::vector<int16_t> Samples(const std::string& File, const std::string& Raw) {
  testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + Quoted(File) + " -map 0:a:0 -ac 1 -c:a pcm_s16le -f s16le " +
                     Quoted(Raw));
  std::ifstream in(Raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Samples of each of Files, decoded in one run of the tool (Dir holds the files of a run that
// decodes each alone).
std::vector<std::vector<int16_t>> SamplesOf(const std::vector<std::string>& Files, const std::string& Dir) {
  std::vector<std::vector<int16_t>> samples;
  const std::vector<std::string> sound = DecodedSoundOf(Files);
  for (size_t k = 0; k < Files.size(); ++k) {
    if (sound.empty()) {
      samples.push_back(Samples(Files[k], Dir + "/alone" + std::to_string(k) + ".raw"));
      continue;
    }
    samples.emplace_back(sound[k].size() / 2);
    std::memcpy(samples.back().data(), sound[k].data(), samples.back().size() * 2);
  }
  return samples;
}

// How far (in samples, within Most either way) Ours must be moved to lie on Reference, and the
// largest difference of a sample from its counterpart there.
struct TAlignment {
  int Shift = 0;
  int Largest = INT32_MAX;
};
TAlignment Align(const std::vector<int16_t>& Ours, const std::vector<int16_t>& Reference, int Most) {
  TAlignment best;
  for (int shift = -Most; shift <= Most; ++shift) {
    int largest = 0;
    for (size_t i = 0; i < Ours.size(); ++i) {
      const long j = static_cast<long>(i) + shift;
      if (j >= 0 && j < static_cast<long>(Reference.size()))
        largest = std::max(largest, std::abs(Ours[i] - Reference[static_cast<size_t>(j)]));
    }
    if (largest < best.Largest || (largest == best.Largest && std::abs(shift) < std::abs(best.Shift)))
      best = {shift, largest};
  }
  return best;
}

// What a stretch's run and its reference hold: the first channel's samples of each.
struct TStretchSound {
  TRunResult Run;
  std::vector<int16_t> Ours, Reference;
};

TStretchSound TranscodeAudio::CutBesideTheToolFromTheStart(const std::string& Source, const char* Start,
                                                           const char* Name, const char* Options) {
  const std::string reference = Dir + "/reference" + Name, ours = Dir + "/ours" + Name;
  testsupport::RunOk("mkdir -p " + Quoted(Dir + "/reference") + " " + Quoted(Dir + "/ours"));
  testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + Quoted(Source) + " -ss " + Start + Options + " " +
                     Quoted(reference));
  TStretchSound cut;
  cut.Run = RunTask(Source, AnsiString(" -ss ") + Start, ours, Options);
  cut.Reference = Samples(reference, Dir + "/reference.raw");
  cut.Ours = Samples(ours, Dir + "/ours.raw");
  return cut;
}

// Sound that starts half a second after the pictures (an MP4 whose sound track begins with an
// empty edit; FLAC in Matroska timed late), under the page's tempo change, over a stretch that
// starts before the sound does. The tempo filter keeps the time of the first sound it gets and
// quickens or slows only what follows, so the gap before the sound stays as long as in the
// input; the check scaled the gap too, expected the sound to end elsewhere and failed runs
// that wrote what the tool writes ("Wrote 0.824 s of the 0.882 s of sound"). Each run is done
// and holds the tool's samples to the stretch's end, which the length counted from the
// stretch's start puts where the tool's own check of the length stops; the tool then finishes
// the frame it is in.
TEST_F(TranscodeAudio, ATempoChangeOverAStretchBeforeTheSoundStartsIsTheTools) {
  const std::string mp4 = testsupport::Fixture(
      "audio-sound-half-second-late.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -itsoffset 0.5 -f lavfi "
      "-i sine=f=440:sample_rate=44100:duration=2.5 -c:v libx264 -preset veryfast -c:a aac {out}");
  const std::string mkv = testsupport::Fixture(
      "audio-sound-half-second-late.mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -itsoffset 0.5 -f lavfi "
      "-i sine=f=440:sample_rate=44100:duration=2.5 -c:v libx264 -preset veryfast -c:a flac {out}");
  // Samples: from the first sound to the stretch's end.
  const TToolCase cases[] = {
      {mp4, " -ss 00:00:00.000", "wav", " -y -t 00:00:01.600 -vn -q:a 0 -af volume=1.5,atempo=1.5", 49568},
      {mp4, " -ss 00:00:00.300", "wav", " -y -t 00:00:01.000 -vn -q:a 0 -af volume=1.5,atempo=1.5", 36338},
      {mp4, " -ss 00:00:00.200", "wav", " -y -t 00:00:00.800 -vn -q:a 0 -af atempo=2,atempo=1.5", 23108},
      {mkv, " -ss 00:00:00.100", "wav", " -y -t 00:00:02.400 -vn -q:a 0 -af volume=1.5,atempo=0.75", 88200},
  };
  for (const TToolCase& c : cases) {
    SCOPED_TRACE(c.Source + c.Input + " | " + c.Output);
    RunBoth(c.Source, c.Input, c.Ext, c.Output);
    const std::vector<int16_t> ours = Samples(Ours, Dir + "/ours.raw"), theirs = Samples(Theirs, Dir + "/theirs.raw");
    EXPECT_EQ(static_cast<long>(ours.size()), c.Samples);
    EXPECT_GE(theirs.size(), ours.size());
    EXPECT_LT(theirs.size(), ours.size() + 6144);
    const TAlignment a = Align(ours, theirs, 64);
    EXPECT_EQ(a.Shift, 0);
    EXPECT_LE(a.Largest, 2);
  }
}

// Stretches that start where the demuxer lands on a sound frame at or just before the time: the
// decoder then starts cold, and its first frames are missing or wrong (Vorbis gives nothing for
// its first packet, AAC and MP3 overlap with silence, MP3 misses its bit reservoir, Opus takes
// its pre-skip off again). Each stretch must hold the samples the tool gives decoding the file
// from its start, in a sound run and in a clip, and the clip's pictures must not move.
TEST_F(TranscodeAudio, SoundFromTheMiddleHoldsTheSamplesDecodedFromTheStart) {
  const auto clipWith = [](const char* Name, const char* Streams) {
    return testsupport::Fixture(
        Name, std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -f lavfi "
                          "-i sine=f=440:sample_rate=") +
                  Streams + " {out}");
  };
  struct TCase {
    std::string Source;
    const char* Start;
    bool Pictures;
    // Opus in Matroska: the packets' millisecond times are half a millisecond late against the
    // samples counted from the start, and a seek goes by them (the tool's own seek too).
    int Shift;
  };
  const TCase cases[] = {
      {AacSong(), "00:00:01.204", false, 0},
      // Nearer the start than the decoder needs: decoding starts at the file's start.
      {AacSong(), "00:00:00.204", false, 0},
      {Mp3Song(), "00:00:01.204", false, 0},
      {clipWith("audio-mp3-gop25.mp4", "44100:duration=6 -c:v libx264 -preset veryfast -g 25 -c:a libmp3lame"),
       "00:00:02.000", true, 0},
      {clipWith("audio-vorbis-gop25.webm", "44100:duration=6 -c:v libvpx -deadline realtime -g 25 -c:a libvorbis"),
       "00:00:02.010", true, 0},
      {testsupport::Fixture("audio-vorbis12.webm", "ffmpeg -nostdin -v error -y -f lavfi -i "
                                                   "sine=f=440:sample_rate=44100:duration=12 -c:a libvorbis {out}"),
       "00:00:05.000", false, 0},
      {clipWith("audio-vorbis-gop25.ogv", "44100:duration=6 -c:v libtheora -g 25 -c:a libvorbis"), "00:00:02.000", true,
       0},
      {clipWith("audio-opus-gop25.webm",
                "48000:duration=6 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -c:a libopus"),
       "00:00:02.020", true, -24},
      // A pre-skip longer than the usual lead: the decoder must start that much earlier still.
      {OpusLongPreSkip(), "00:00:02.184", false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source + " from " + c.Start);
    const AnsiString start = std::string(" -ss ") + c.Start;
    const std::string reference = Dir + "/reference.wav", ours = Dir + "/ours.wav";
    testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + Quoted(c.Source) + start + " -t 1.812 -vn " +
                       Quoted(reference));
    const TRunResult sound = RunTask(c.Source, start, ours, " -y -t 00:00:01.812 -vn -q:a 0");
    EXPECT_TRUE(sound.Finished) << sound.ExceptionMessage;
    const std::vector<std::vector<int16_t>> sounds = SamplesOf({reference, ours}, Dir);
    const std::vector<int16_t>& expected = sounds[0];
    const std::vector<int16_t>& got = sounds[1];
    EXPECT_EQ(got.size(), expected.size());
    TAlignment a = Align(got, expected, 64);
    EXPECT_EQ(a.Shift, c.Shift);
    EXPECT_LE(a.Largest, 2);
    if (!c.Pictures) continue;

    // The clip, its sound kept as samples.
    const char* clip = " -y -t 00:00:01.812 -c:v mpeg4 -q:v 0 -c:a pcm_s16le";
    const std::string referenceClip = Dir + "/reference.mkv", ourClip = Dir + "/ours.mkv";
    testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + Quoted(c.Source) + start + clip + " " + Quoted(referenceClip));
    const TRunResult run = RunTask(c.Source, start, ourClip, clip);
    EXPECT_TRUE(run.Finished) << run.ExceptionMessage;
    const std::vector<std::vector<int16_t>> clipSounds = SamplesOf({referenceClip, ourClip}, Dir);
    EXPECT_EQ(clipSounds[1].size(), clipSounds[0].size());
    a = Align(clipSounds[1], clipSounds[0], 64);
    EXPECT_EQ(a.Shift, c.Shift);
    EXPECT_LE(a.Largest, 2);
    const std::vector<std::string> packets = PacketsOf({ourClip, referenceClip}, "v");
    EXPECT_EQ(packets[0], packets[1]);
  }
}

// Ogg whose first page of sound (its first second) is written ahead of the first page of
// pictures, as some muxers write it. The demuxer seeks by the pictures and lands on their first
// page, past that sound: a stretch in the first second started its sound a second late, or held
// none. Each stretch holds the samples the tool gives decoding the file from its start.
TEST_F(TranscodeAudio, SoundWrittenAheadOfThePicturesStartsWithTheStretch) {
  const std::string source = testsupport::Fixture(
      "audio-ogg-sound-page-first.ogv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i "
      "sine=f=440:sample_rate=44100:duration=2.3 -c:v libtheora -g 25 -c:a libvorbis {out} && " +
          Script("ogg_sound_page_first.py") + " {out} {out}");
  for (const char* start : {"00:00:00.010", "00:00:00.300", "00:00:00.550", "00:00:00.800"}) {
    SCOPED_TRACE(start);
    const TStretchSound cut = CutBesideTheToolFromTheStart(source, start, "/sound.wav", " -y -t 00:00:00.500 -vn");
    EXPECT_TRUE(cut.Run.Finished) << cut.Run.ExceptionMessage;
    const std::vector<int16_t>& expected = cut.Reference;
    const std::vector<int16_t>& got = cut.Ours;
    EXPECT_EQ(expected.size(), 22050u);
    EXPECT_EQ(got.size(), expected.size());
    const TAlignment a = Align(got, expected, 64);
    EXPECT_EQ(a.Shift, 0);
    EXPECT_LE(a.Largest, 2);
  }
}

// Ogg Theora and Vorbis as encoders of the day wrote it, with a Skeleton stream ahead of both and
// the first page of sound (its first half second) ahead of the first page of pictures, cut at
// 16 KB: the one page of sound lies before every landing a seek finds, and reading from the
// landing meets no sound before the file ends. The WAV and the clip of a stretch in that half
// second failed, "no sound ... could be read"; each holds the samples the tool gives decoding
// the file from its start.
TEST_F(TranscodeAudio, TheOnlyPageOfSoundOfAnOggCutShortIsTheStretchsSound) {
  const std::string source = testsupport::Fixture(
      "audio-ogg-skeleton-cut.ogv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=24:duration=3 -f lavfi -i "
      "sine=f=440:sample_rate=48000:duration=3 -c:v libtheora -q:v 4 -g 48 -c:a libvorbis -ac 2 "
      "-page_duration 500000 {out} && " +
          Script("ogg_sound_page_first.py") + " {out} {out} && " + Script("ogg_add_skeleton.py") +
          " {out} {out} 16384");
  const struct {
    const char* Start;
    const char* Name;
    const char* Options;
    size_t Samples;
  } cases[] = {
      {"00:00:00.100", "/sound.wav", " -y -t 00:00:00.251 -vn", 12048},
      {"00:00:00.300", "/sound.wav", " -y -t 00:00:00.251 -vn", 9728},
      {"00:00:00.100", "/clip.mkv", " -y -t 00:00:00.251 -c:v mpeg4 -q:v 0 -c:a pcm_s16le", 12048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Start) + c.Name);
    const TStretchSound cut = CutBesideTheToolFromTheStart(source, c.Start, c.Name, c.Options);
    EXPECT_TRUE(cut.Run.Finished) << cut.Run.ExceptionMessage;
    const std::vector<int16_t>& expected = cut.Reference;
    const std::vector<int16_t>& got = cut.Ours;
    EXPECT_EQ(expected.size(), c.Samples);
    EXPECT_EQ(got.size(), expected.size());
    const TAlignment a = Align(got, expected, 64);
    EXPECT_EQ(a.Shift, 0);
    EXPECT_LE(a.Largest, 2);
  }
}

// Speex in Ogg with a second logical stream beside it (one page of text, or a second Speex
// stream): after a seek, FFmpeg's reader times the packets of the first page it reads from the
// time asked for, up to a page (a second here) later than they lie, and only the next page's as
// they are. A stretch's sound started with what lay before it: a WAV from 3.1 s said "Wrote
// 1.600 s of the 1.500 s" and was removed, and from 1.2 s or 2.5 s it said done with sound from
// 0.2 s or 0.5 s too early. With two Speex streams the stream looked at was not always the one
// decoded, and a WAV from 0.6 s failed alike. Each stretch, as a WAV and in a clip, holds the
// sound the tool gives decoding the file from its start: as many samples, in the same place (a
// rising tone shows a shift); the decoder, started later, need not give the very same samples.
TEST_F(TranscodeAudio, SpeexBesideASecondOggStreamHoldsTheStretchDecodedFromTheStart) {
  const std::string tone = "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200*t+150*t*t)):s=32000:d=";
  const std::string besideText = testsupport::Fixture(
      "audio-speex-beside-text.spx",
      tone + "6\" -c:a libspeex -f ogg {out}.one && " + Script("ogg_add_text_stream.py") + " {out}.one {out} && rm {out}.one");
  const std::string twoSpeex = testsupport::Fixture(
      "audio-two-speex-streams.spx", tone + "3\" -f lavfi -i sine=f=440:sample_rate=32000:duration=3 -map 0 -map 1 "
                                            "-c:a libspeex -f ogg {out}");
  const struct {
    const std::string& Source;
    const char* Start;
    const char* Name;
    const char* Options;
  } cases[] = {
      {besideText, "00:00:01.200", "/sound.wav", " -y -t 00:00:01.500 -vn"},
      {besideText, "00:00:02.500", "/sound.wav", " -y -t 00:00:01.500 -vn"},
      {besideText, "00:00:03.100", "/sound.wav", " -y -t 00:00:01.500 -vn"},
      {besideText, "00:00:03.100", "/clip.mkv", " -y -t 00:00:01.500 -c:a pcm_s16le"},
      {twoSpeex, "00:00:00.600", "/sound.wav", " -y -t 00:00:01.500 -vn"},
      {twoSpeex, "00:00:01.200", "/clip.mkv", " -y -t 00:00:01.500 -c:a pcm_s16le"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Start) + c.Name);
    const TStretchSound cut = CutBesideTheToolFromTheStart(c.Source, c.Start, c.Name, c.Options);
    EXPECT_TRUE(cut.Run.Finished) << cut.Run.ExceptionMessage;
    const std::vector<int16_t>& expected = cut.Reference;
    const std::vector<int16_t>& got = cut.Ours;
    ASSERT_EQ(expected.size(), 48000u);
    EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(expected.size()), 640);
    double difference = 0, loudness = 0;
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
      difference += (double(got[i]) - expected[i]) * (double(got[i]) - expected[i]);
      loudness += double(expected[i]) * expected[i];
    }
    EXPECT_LT(difference, loudness / 400) << "the sound lies elsewhere than the tool's";
  }
}

// An MP4 whose pictures' index opens with pictures that are not key pictures (the first key
// picture unmarked, the edit list starting the pictures half a second into their media): the
// demuxer's seek by the pictures to a time in the first half second finds no key picture before
// it and fails, and its fallback leaves the pictures where its own reading stopped; seeks by the
// sound after it move the sound alone. The clip held no picture at all and said done. Each clip
// holds the pictures and the sound the tool gives decoding the file from its start.
TEST_F(TranscodeAudio, AClipOfAnMp4WhosePicturesCannotBeSoughtHoldsTheStretch) {
  const std::string source = testsupport::Fixture(
      "audio-mp4-first-key-unmarked.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -f lavfi -i "
      "sine=f=440:sample_rate=48000:duration=4 -c:v libx264 -preset veryfast -g 25 -bf 0 -c:a aac -shortest "
      "{out}.tool.mp4 && " +
          Script("mp4_unmark_first_key.py") + " {out}.tool.mp4 {out}.unmarked.mp4 && " + Script("mp4_edit_list.py") +
          " {out}.unmarked.mp4 {out} 0 - 6400 && rm {out}.tool.mp4 {out}.unmarked.mp4");
  const char* clip = " -y -t 00:00:01.663 -c:v ffv1 -c:a pcm_s16le";
  for (const char* start : {"00:00:00.554", "00:00:00.900"}) {
    SCOPED_TRACE(start);
    const std::string reference = Dir + "/reference.mkv", ours = Dir + "/ours.mkv";
    ToolFromTheStart(source, AnsiString(" -ss ") + start, clip, reference);
    const TRunResult run = RunTask(source, AnsiString(" -ss ") + start, ours, clip);
    EXPECT_TRUE(run.Finished) << run.ExceptionMessage;
    const std::string pictures = FrameChecksums(reference);
    EXPECT_GE(std::count(pictures.begin(), pictures.end(), '\n'), 40);
    EXPECT_EQ(FrameChecksums(ours), pictures);
    const std::vector<int16_t> expected = Samples(reference, Dir + "/reference.raw");
    const std::vector<int16_t> got = Samples(ours, Dir + "/ours.raw");
    EXPECT_EQ(got.size(), expected.size());
    const TAlignment a = Align(got, expected, 64);
    EXPECT_EQ(a.Shift, 0);
    EXPECT_LE(a.Largest, 2);
  }
}

// Sound whose rate or channels change inside the stretch: the filters are built again for the
// new format, and the length was counted again from there, so a 1.5 s stretch held up to 2.6 s.
// The sound ends with the stretch, within one frame of the sound the tool gives decoding from the
// start, in a sound run and in a clip.
TEST_F(TranscodeAudio, SoundWhoseFormatChangesInsideTheStretchEndsWithIt) {
  const std::string mp3 = Mp3RateChange(), aac = AdtsMonoThenStereo(), mkv = MatroskaMp3RateChange();
  struct TCase {
    std::string Source;
    const char* Ext;
    const char* Output;
  } cases[] = {
      {mp3, "wav", " -y -t 00:00:01.500 -vn"},
      {aac, "wav", " -y -t 00:00:01.500 -vn"},
      {aac, "m4a", " -y -t 00:00:01.500 -vn -c:a aac"},
      {mkv, "wav", " -y -t 00:00:01.500 -vn"},
      {mkv, "mp4", " -y -t 00:00:01.500 -c:v mpeg4 -q:v 0 -c:a aac"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source + " to " + c.Ext);
    const std::string reference = Dir + "/reference." + c.Ext, ours = Dir + "/ours." + c.Ext;
    ToolFromTheStart(c.Source, " -ss 00:00:01.250", c.Output, reference);
    const TRunResult run = RunTask(c.Source, " -ss 00:00:01.250", ours, c.Output);
    EXPECT_TRUE(run.Finished) << run.ExceptionMessage;
    const long expected = DecodedSamples(reference), got = DecodedSamples(ours);
    // The tool's sound itself ends by the stretch's end (as a check on the case); at the joint
    // of the MP3 files one frame does not decode.
    EXPECT_LE(expected, 66150 + 1024);
    EXPECT_NEAR(got, expected, 1152);
    EXPECT_LE(got, 66150 + 1024);
  }
}

// The filters built for the old format still held sound when the format changed (the samples
// short of a whole encoder frame, a resampler's delay, a tempo filter's window) and were built
// again without it; a tempo filter built again started its count of time at the input's, so the
// cut to the stretch's length dropped all the sound after the change. The run then failed as
// short, or said done over a file that lacked up to a frame. Each output holds what the tool gives
// decoding the file from its start and cutting the stretch after: none of it missing, and no more
// than the encoder's last frame beyond.
TEST_F(TranscodeAudio, SoundWhoseFormatChangesInsideTheStretchLosesNothingAtTheChange) {
  const std::string mp3 = Mp3RateChange(), aac = AdtsMonoThenStereo(), mkv = MatroskaMp3RateChange();
  struct TCase {
    std::string Source;
    const char* Start;
    const char* Length;  // of the input's time
    const char* Tempo;   // the page's effects, when not empty: louder and faster by this much
    const char* Ext;
    const char* Output;
  } cases[] = {
      {mp3, "0.619", "1.548", "", "mp3", " -vn -q:a 0"},
      {mp3, "0.619", "1.548", "", "m4a", " -vn -c:a aac"},
      {mp3, "0.619", "1.548", "1.5", "mp3", " -vn -q:a 0"},
      {aac, "1.132", "1.500", "", "mp3", " -vn -q:a 0"},
      {aac, "1.132", "1.500", "1.5", "m4a", " -vn -c:a aac"},
      {mkv, "0.850", "2.063", "", "mp4", " -c:v mpeg4 -q:v 0 -c:a aac"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source + " from " + c.Start + " tempo " + c.Tempo + " to " + c.Ext);
    const double length = std::atof(c.Length) / (*c.Tempo ? std::atof(c.Tempo) : 1.0);
    const std::string effects = *c.Tempo ? AnsiString(" -af volume=1.5,atempo=") + c.Tempo : AnsiString();
    const std::string reference = Dir + "/reference.wav", ours = Dir + "/ours." + c.Ext;
    // The tool from the start. A tempo filter reads the stretch's sound end to end, as one
    // decoded whole; the tool itself builds it again at the change.
    const std::string cut = AnsiString("atrim=start=") + c.Start + ":duration=" + c.Length + ",asetpts=PTS-STARTPTS";
    if (*c.Tempo) {
      testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + Quoted(c.Source) + " -vn -ar 44100 -ac 1 " +
                         Quoted(Dir + "/whole.wav"));
      testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + Quoted(Dir + "/whole.wav") + " -af " + cut +
                         ",volume=1.5,atempo=" + c.Tempo + " " + Quoted(reference));
    } else {
      testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + Quoted(c.Source) + " -vn -af " + cut +
                         " -ar 44100 -ac 1 " + Quoted(reference));
    }
    const TRunResult run = RunTask(c.Source, AnsiString(" -ss ") + c.Start, ours,
                                   Format(" -y -t %.3f", length) + c.Output + effects);
    EXPECT_TRUE(run.Finished) << run.ExceptionMessage;
    // No more than the length asked, which a tempo filter's last window may run past.
    const long asked = std::lround(length * 44100);
    const long expected = std::min(DecodedSamples(reference), asked), got = DecodedSamples(ours);
    // A check on the case itself: the stretch holds its length, but for the frame lost to the
    // tag between the two MP3 files.
    EXPECT_NEAR(expected, asked, 2 * 1152);
    EXPECT_GE(got, expected - 64);
    EXPECT_LE(got, expected + 1152);
  }
}

// AMR-NB as phones and exporters store it in 3GP: five 20 ms frames in each sample (the frames'
// modes, and so their sizes, vary). FFmpeg's decoder decodes a packet's first frame and drops the
// rest: 4.92 s of sound gave 1 s, and every sound run failed. Each run holds every frame: the
// tool decoding the same frames stored one a packet (the .amr they came from) gives the very
// samples of the whole file, and as many for a stretch.
TEST_F(TranscodeAudio, AmrOfSeveralFramesASampleGivesEveryFrame) {
  const std::string amr = testsupport::Fixture("audio-amr-nb.amr", Script("write_amr_nb.py") + " {out} 246");
  const std::string source = testsupport::Fixture(
      "audio-amr-five-frames-a-sample.3gp", "ffmpeg -nostdin -v error -y -i " + Quoted(amr) +
                                                " -c:a copy -f 3gp {out}.one && " + Script("mp4_frames_per_sample.py") +
                                                " {out}.one {out} 5 && rm {out}.one");
  // A check on the case: the file's 246 frames lie in 50 packets.
  EXPECT_EQ(testsupport::RunOk("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                               Quoted(source)),
            "50\n");
  const struct {
    const char* Input;
    const char* Options;
    size_t Samples;
  } cases[] = {
      {" -ss 00:00:00.000", " -y -t 00:00:04.920 -vn", 39360},
      {" -ss 00:00:01.000", " -y -t 00:00:02.500 -vn", 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    const std::string reference = Dir + "/reference.wav", ours = Dir + "/ours.wav";
    testsupport::RunOk("ffmpeg -nostdin -v error -y" + ShellWords(c.Input) + " -i " + Quoted(amr) +
                       ShellWords(c.Options) + " " + Quoted(reference));
    const TRunResult run = RunTask(source, c.Input, ours, c.Options);
    EXPECT_TRUE(run.Finished) << run.ExceptionMessage;
    const std::vector<int16_t> expected = Samples(reference, Dir + "/reference.raw");
    const std::vector<int16_t> got = Samples(ours, Dir + "/ours.raw");
    EXPECT_EQ(expected.size(), c.Samples);
    EXPECT_EQ(got.size(), expected.size());
    if (std::string(c.Input) == " -ss 00:00:00.000") {
      EXPECT_TRUE(got == expected) << "the whole file's sound differs from the tool's";
    }
  }
}

// ADTS whose rate rises: 2 s at FirstRate then 2 s at 48 kHz, joined end to end as a stream
// recorder joins them.
std::string AdtsRateRise(const char* Name, const char* FirstRate) {
  const std::string tone = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:duration=2:sample_rate=";
  return testsupport::Fixture(Name, tone + FirstRate + " -c:a aac -f adts {out}.a && " + tone +
                                        "48000 -c:a aac -f adts {out}.b && cat {out}.a {out}.b > {out} && "
                                        "rm {out}.a {out}.b");
}

// ADTS whose rate rises: 2 s at 44.1 kHz (or 22.05 kHz) then 2 s at 48 kHz, joined end to end as
// a stream recorder joins them. FFmpeg's parser times every frame by the first header's rate, so
// each frame after the rise fills less than its packet's time. That time was owed all the same:
// the whole file's WAV failed as "Wrote 3.880 s of the 4.042 s" and was removed, and so did a
// stretch over the stream's end. Each run is done and holds, within a frame, the sound the tool
// gives with the same length: the whole file's from its start, and a stretch's decoding the file
// from its start.
TEST_F(TranscodeAudio, SoundWhoseRateRisesIsOwedOnlyWhatTheDecoderDelivers) {
  for (const std::string& source : {AdtsRateRise("audio-adts-44k-then-48k.aac", "44100"),
                                    AdtsRateRise("audio-adts-22k-then-48k.aac", "22050")}) {
    SCOPED_TRACE(source);
    // The whole file, as long as the window measures it.
    RunBoth(source, " -ss 00:00:00.000", "wav", Format(" -y -t %.3f -vn", ProbeDuration(source)));
    EXPECT_NEAR(DecodedSamples(Ours), DecodedSamples(Theirs), 1024);
    // A stretch over the stream's end.
    const AnsiString stretch = " -y -t 00:00:01.500 -vn";
    const std::string reference = Dir + "/reference.wav", ours = Dir + "/ours.wav";
    ToolFromTheStart(source, " -ss 00:00:03.000", stretch, reference);
    const TRunResult run = RunTask(source, " -ss 00:00:03.000", ours, stretch);
    EXPECT_TRUE(run.Finished) << run.ExceptionMessage;
    EXPECT_NEAR(DecodedSamples(ours), DecodedSamples(reference), 1024);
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
    const std::string theirs = EncoderTags(Theirs);
    EXPECT_EQ(theirs, WithLibrary(c.Expected));
    EXPECT_EQ(EncoderTags(Ours), theirs);
    if (c.Bytes) {
      EXPECT_TRUE(SameBytes(Ours, Theirs));
    } else {
      const std::vector<std::string> packets = PacketsOf({Ours, Theirs}, "a");
      EXPECT_EQ(packets[0], packets[1]);
    }
  }
}

}  // namespace
