// Files whose pictures or sound a run may lose on the way: pictures without times, pictures
// that do not decode beside sound that does, and sound of which nothing decodes.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace runchecksources {

inline const std::string Scripts = std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/";

// 30 pictures of H.264 with two B-frames between references in an AVI, which gives the
// pictures no presentation times (the tool's own AVIs of libx264 are written so).
inline std::string BFramesAvi() {
  return testsupport::Fixture("run-check-bframes.avi", "ffmpeg -nostdin -v error -y -f lavfi -i "
                                                       "testsrc2=size=160x120:rate=25 -frames:v 30 -c:v libx264 "
                                                       "-preset veryfast -bf 2 -f avi {out}");
}

// A raw H.264 stream of a single picture: no packet carries a time.
inline std::string OnePictureH264() {
  return testsupport::Fixture("run-check-one-picture.h264", "ffmpeg -nostdin -v error -y -f lavfi -i "
                                                            "testsrc2=size=160x120:rate=25 -frames:v 1 -c:v libx264 "
                                                            "-f h264 {out}");
}

// A raw MJPEG stream of 10 pictures at 25 a second (no packet carries a time, the file names no
// start) whose fourth picture, at 0.12 s, is a JPEG of no image data.
inline std::string SpoiledFourthRawMjpeg() {
  return testsupport::Fixture(
      "run-check-spoiled-fourth.mjpeg",
      "rm -rf {out}.d && mkdir {out}.d && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 "
      "-frames:v 10 -q:v 3 {out}.d/f-%02d.jpg && printf "
      "'\\377\\330\\377\\340\\000\\020JFIF\\000\\001\\001\\000\\000\\001\\000\\001\\000"
      "\\000\\377\\333\\000\\005zz\\377\\331' > {out}.d/f-04.jpg && cat {out}.d/f-*.jpg > {out}; "
      "status=$?; rm -rf {out}.d; exit $status");
}

// 2 s of MJPEG pictures with 8 kHz PCM sound in an AVI, some of its pictures spoiled as
// spoil_avi_pictures.py is told (COUNT [SKIP]).
inline std::string SpoiledAvi(const std::string& Name, const std::string& Spoil) {
  return testsupport::Fixture(Name, "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
                                    "-f lavfi -i sine=sample_rate=8000:duration=2 -c:v mjpeg -c:a pcm_s16le -f avi "
                                    "{out} && python3 " +
                                        testsupport::ShellQuote(Scripts + "spoil_avi_pictures.py") + " {out} " + Spoil);
}

// The pictures of the first second spoiled.
inline std::string SpoiledFirstSecondAvi() { return SpoiledAvi("run-check-spoiled-first-second.avi", "25"); }

// Ten pictures in the middle spoiled instead (0.80 s to 1.20 s).
inline std::string SpoiledMiddleAvi() { return SpoiledAvi("run-check-spoiled-middle.avi", "10 20"); }

// 30 pictures of H.264 with two B-frames between references in an MP4, whose third packet from
// the end (the picture at 1.04 s, with three pictures shown after it) does not decode: its first
// NAL unit's length reaches past the packet.
inline std::string SpoiledNearTheEndMp4() {
  return testsupport::Fixture("run-check-spoiled-near-the-end.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 30 "
                              "-c:v libx264 -preset veryfast -bf 2 -f mp4 {out} && python3 " +
                                  testsupport::ShellQuote(Scripts + "spoil_mp4_nal_length.py") + " {out} -3");
}

// 2 s of H.264 and AAC written in fragments after an empty index.
inline std::string FragmentedMp4() {
  return testsupport::Fixture("run-check-fragmented.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f "
                              "lavfi -i sine=duration=2 -c:v libx264 -preset veryfast -c:a aac -movflags "
                              "frag_keyframe+empty_moov -f mp4 {out}");
}

// Its initialisation segment alone: the file cut before its first fragment.
inline std::string InitSegment() {
  const std::string whole = testsupport::ShellQuote(FragmentedMp4());
  return testsupport::Fixture("run-check-init-segment.mp4",
                              "python3 -c \"import sys; d = open(sys.argv[1], 'rb').read(); "
                              "open(sys.argv[2], 'wb').write(d[:d.find(b'moof') - 4])\" " +
                                  whole + " {out}");
}

// The same fragments with the AAC packets' bytes scrambled: nothing of the sound decodes.
inline std::string UndecodableAacMp4() {
  return testsupport::Fixture("run-check-undecodable-aac.mp4", "ffmpeg -nostdin -v error -y -i " +
                                                                   testsupport::ShellQuote(FragmentedMp4()) +
                                                                   " -c copy -bsf:a noise=amount=2 -movflags "
                                                                   "frag_keyframe+empty_moov -f mp4 {out}");
}

// 3 s of MJPEG pictures and MP2 sound in an AVI whose sound chunks from 1.2 s to 2.2 s are
// zeroed: the pictures and the sound around that second decode, the second itself does not.
inline std::string ZeroedSoundSecondAvi() {
  return testsupport::Fixture("run-check-zeroed-sound-second.avi",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f "
                              "lavfi -i sine=sample_rate=44100:duration=3 -c:v mjpeg -c:a mp2 -f avi {out} && "
                              "python3 " +
                                  testsupport::ShellQuote(Scripts + "zero_avi_sound.py") + " {out} 46 39");
}

// 1.2 s of Opus in fragments as the tool writes them: the decoder drops the encoder's 312
// priming samples itself.
inline std::string OpusFragmentedMp4() {
  return testsupport::Fixture("run-check-opus-fragments.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1.2 -c:a libopus -movflags "
                              "frag_keyframe+empty_moov+default_base_moof -f mp4 {out}");
}

// 4 s of H.264 and AAC in an MP4 (the tool's edit lists: the pictures' first, the sound's
// second), and copies whose edit list of one track is changed by LENGTH (movie ticks, ms) and
// MEDIA_TIME (the track's ticks); "-" keeps a value.
inline std::string EditedMp4(const std::string& Name, const std::string& Index, const std::string& Length,
                             const std::string& MediaTime) {
  const std::string plain = testsupport::Fixture(
      "run-check-edit-lists.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -f lavfi -i "
      "sine=sample_rate=44100:duration=4 -c:v libx264 -preset veryfast -c:a aac -f mp4 {out}");
  return testsupport::Fixture(Name, "python3 " + testsupport::ShellQuote(Scripts + "mp4_edit_list.py") + " " +
                                        testsupport::ShellQuote(plain) + " {out} " + Index + " " + Length + " " +
                                        MediaTime);
}

// One AAC frame that does not decode, in an MP4 whose track header gives a negative time scale:
// FFmpeg counts its times in seconds, and the header gives the sound no length.
inline std::string BrokenTimeScaleMp4() {
  return testsupport::Fixture(
      "run-check-broken-time-scale.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 -c:a aac -frames:a 1 -bsf:a noise=amount=2 -f mp4 "
      "{out} && python3 -c \"import struct, sys; p = sys.argv[1]; d = bytearray(open(p, 'rb').read()); "
      "i = d.find(b'mdhd') + 8 + (8 if d[d.find(b'mdhd') + 4] == 0 else 16); "
      "d[i:i + 4] = struct.pack('>i', -771239991); open(p, 'wb').write(d)\" {out}");
}

// The second segment of an HLS stream of HEVC in fragments, as the tool writes it from x265 with
// open groups (3 s, a key picture each second): its initialisation segment and that segment
// alone. The segment starts at a key picture whose two leading pictures refer to the segment
// before, and the muxer gives those two the key picture's time or a later one. Two B-pictures
// always and one thread: the encoder would otherwise choose its groups' shape by the picture's
// content and by the machine.
inline std::string OpenGroupHevcSegment() {
  return testsupport::Fixture(
      "run-check-hevc-segment-open-groups.mp4",
      "d=$(mktemp -d) && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=24 -frames:v 72 -c:v "
      "libx265 -x265-params log-level=error:keyint=24:min-keyint=24:scenecut=0:open-gop=1:bframes=2:b-adapt=0:"
      "pools=1:frame-threads=1 -f hls "
      "-hls_segment_type fmp4 -hls_time 1 -hls_playlist_type vod -hls_segment_filename \"$d/s%d.m4s\" "
      "\"$d/p.m3u8\" && cat \"$d/init.mp4\" \"$d/s1.m4s\" > {out}; status=$?; rm -rf \"$d\"; exit $status");
}

// 44 AAC packets (1.022 s) in fragments of one packet each, the second timed 0.18 s after the
// first ends: a hole in the times that no packet covers.
inline std::string AacHoleAfterFirstPacket() {
  return testsupport::Fixture(
      "run-check-aac-hole-after-first-packet.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=44100:duration=1.1 -c:a aac -frames:a 44 "
      "-bsf:a \"setts=ts=if(gt(N\\,0)\\,TS+0.18/TB\\,TS)\" -movflags frag_keyframe+empty_moov+default_base_moof "
      "-frag_duration 1 {out}");
}

// 2 s of Opus in Ogg whose header asks the decoder to drop its first 65,535 samples (1.365 s),
// the most a pre-skip can be, with the end-of-stream page the tool writes: the stream's length,
// its last page's granule, counts the pre-skip, which no decoder delivers.
inline std::string OpusOggLongPreSkip() {
  return testsupport::Fixture("run-check-opus-pre-skip-65535.ogg",
                              "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=48000:duration=4 -c:a "
                              "libopus -f ogg {out} && python3 " +
                                  testsupport::ShellQuote(Scripts + "set_opus_pre_skip.py") + " {out} 65535");
}

// ADTS AAC whose rate changes every 50 frames, 44.1 kHz and 22.05 kHz in turn, six times: its
// packets are timed throughout at the first rate, so the frames at 22.05 kHz last twice as long
// as their times say.
inline std::string AdtsRateChangeEvery50() {
  std::string recipe = "set -e; for k in 0 1 2 3 4 5; do r=44100; [ $((k % 2)) = 1 ] && r=22050; ffmpeg -nostdin -v "
                       "error -y -f lavfi -i sine=f=440:sample_rate=$r:duration=5 -c:a aac -frames:a 50 -f adts "
                       "{out}.$k; done; cat {out}.0 {out}.1 {out}.2 {out}.3 {out}.4 {out}.5 > {out}; rm {out}.?";
  return testsupport::Fixture("run-check-adts-rate-every-50.aac", recipe);
}

// 2 s of MJPEG pictures and MP3 sound in an AVI whose sound header states a rate a hundred times
// the one the tool writes (122500 ticks of 32 a second): each packet is timed a hundredth of the
// 26 ms it holds after the one before, while its duration still says 26 ms.
inline std::string Mp3AviRateTimesHundred() {
  return testsupport::Fixture(
      "run-check-mp3-avi-rate-times-100.avi",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i "
      "sine=sample_rate=44100:duration=2 -c:v mjpeg -c:a libmp3lame -f avi {out} && python3 -c \"import struct, "
      "sys; p = sys.argv[1]; d = bytearray(open(p, 'rb').read()); i = d.find(b'auds') + 24; "
      "assert struct.unpack('<I', d[i:i + 4])[0] == 1225; d[i:i + 4] = struct.pack('<I', 122500); "
      "open(p, 'wb').write(d)\" {out}");
}

}  // namespace runchecksources
