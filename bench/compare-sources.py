#!/usr/bin/env python3
"""The program's runs over the kinds of video people bring, through the engine and through the
ffmpeg tool, and a table of where they agree.

Each input is made by the ffmpeg tool (into BUILD/fixtures/sources, kept for the next time): phone
videos (sideways, variable rate, HEVC, 10-bit), broadcast transport and program streams, DV,
MP3/MP2/AAC/Opus/Vorbis/IMA ADPCM sound (songs with cover art too), Matroska with SRT, SSA and
WebVTT subtitles or timed to the millisecond (some rewritten by mkvmerge and mkvpropedit),
fragmented MP4, WebM, FLV, 3GP, Ogg, raw streams, odd sizes and open GOPs; downloads cut short
and a picture that cannot be decoded (rewritten by the tests' own scripts). For every input and
every run, bench_run builds the option strings with the program's own builders (the stretch from a
fifth to seven tenths of the video, or for the runs marked W the whole file, the page's defaults
otherwise; W x100 is Express with a hundred pictures, on a few inputs only) from what the decoder reads of
the input, as the window does; the engine runs the tasks through the encoder component, and the
tool is given the very same strings, one process per task. The outputs are then compared:

  =  every file on both sides, byte for byte (Matroska files, which name themselves at random:
     every packet of every stream, and what ffprobe says of the streams and the file)
  S  different, but equal to the tool's output when the tool starts decoding earlier (from the
     start of the file, or from up to three seconds before the stretch) and drops what comes
     before the stretch: the engine seeks to a key frame early enough for the first picture,
     where the tool's own seek lands later (a picture it cannot decode yet, sound whose decoder
     has heard less of what came before). Runs that pick pictures by their number (every Nth,
     tiles) count from the stretch's first picture: for them the tool decoding from the start
     is given a trim to the stretch before the run's own filter instead; so is the sound of runs
     with a sound filter (a tempo change), which the tool's own cut would meet after the filter.
     Last, the tool is given the task's very options on the file read through a pipe, which it
     cannot seek in: it then decodes from the start and drops what lies before the start itself
  D  different otherwise
  -  neither side wrote anything

    compare-sources.py [--build DIR] [--jobs N] [--inputs NAME,...] [--runs NAME,...] [--details]
                       [--engine BENCH_RUN] [--cases INPUT:RUN,...] [--step TENTHS]

--step sets how finely the earlier starts are tried for a difference (5: every half second, 1:
every tenth, which takes longer); --cases runs only the cases named.

--engine runs the tasks with another build's bench_run (an earlier version of the engine, say),
while the option strings still come from this build's.

A fresh clone needs `make build` first (bench_run is built with the program). Run it from the
repository's top folder; a full table takes a few minutes per core.
"""
import argparse
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

RUNS = [
    ("frames-all", "all"),
    ("frames-every", "N fr"),
    ("frames-seconds", "N s"),
    ("frames-express", "expr"),
    ("frames-tile", "tile"),
    ("audio-mp3", "mp3"),
    ("audio-wav", "wav"),
    ("audio-effects", "a+fx"),
    ("clip-mp4", "mp4"),
    ("clip-mkv", "mkv"),
    ("clip-avi", "avi"),
    # The whole file, as the sliders stand when a video is loaded.
    ("allframes", "W all"),
    ("every50", "W 50"),
    ("tile", "W til"),
    # A hundred single pictures over the whole file, on the inputs named in EXPRESS_100 only.
    ("express100", "W x100"),
]
EXPRESS_100 = {"broadcast-h264-aac", "broadcast-h264-at-1000s", "broadcast-h264-interlaced", "broadcast-h264-cut",
               "mp4-hour-late"}

# The tests' own scripts that rewrite a file as the field has it ({tests} in a recipe).
TEST_SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "media")

V = "-f lavfi -i testsrc2=size={size}:rate={rate}:duration={dur}"
A = "-f lavfi -i sine=f=440:sample_rate={ar}:duration={dur}"


def video(size="320x240", rate="25", dur=6):
    return V.format(size=size, rate=rate, dur=dur)


def sound(ar=44100, dur=6):
    return A.format(ar=ar, dur=dur)


# A still picture that goes with the sound (cover art), as the second input.
COVER = "-f lavfi -i testsrc2=size=300x300:duration=0.04 -map 0:a -map 1:v -c:v mjpeg -frames:v 1 -disposition:v attached_pic"


# Name, file extension, the tool's arguments after "ffmpeg -y" (the output file follows).
INPUTS = [
    # Phones and cameras.
    ("phone-h264", "mp4", f"{video('640x360', '30')} {sound(48000)} -c:v libx264 -preset veryfast -colorspace bt709 "
     "-color_primaries bt709 -color_trc bt709 -c:a aac -ac 2"),
    ("phone-rot90", "mp4", "{phone-h264} -c copy -metadata:s:v:0 rotate=90"),
    ("phone-rot270-mov", "mov", "{phone-h264} -c copy -metadata:s:v:0 rotate=270"),
    ("phone-vfr", "mp4", f"{video(dur=6)} -vf settb=1/1000,setpts=(N+0.4*random(1))/25/TB -fps_mode vfr "
     "-enc_time_base:v 1/1000 -c:v libx264 -preset veryfast"),
    ("phone-hevc", "mp4", f"{video('640x360', '30')} {sound(48000)} -c:v libx265 -x265-params log-level=none "
     "-tag:v hvc1 -c:a aac"),
    ("phone-hevc-10bit", "mp4", f"{video('640x360', '30')} {sound(48000)} -c:v libx265 -x265-params log-level=none "
     "-pix_fmt yuv420p10le -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -c:a aac"),
    ("camera-mjpeg-pcm", "avi", f"{video('640x480', '30')} {sound(32000)} -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 1"),
    ("camera-mov-pcm", "mov", f"{video('640x360')} {sound(48000)} -c:v libx264 -preset veryfast -c:a pcm_s16le"),
    # Broadcast captures and discs.
    ("broadcast-mpeg2-interlaced", "ts", f"{video('720x576')} {sound(48000)} -vf tinterlace=interleave_top,setfield=tff "
     "-c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 4M -c:a mp2 -ac 2"),
    ("broadcast-h264-ac3", "ts", f"{video('720x576')} {sound(48000)} -c:v libx264 -preset veryfast -c:a ac3 -ac 2"),
    ("broadcast-h264-early-sound", "ts", f"{sound(48000, 7)} -itsoffset 1 {video(dur=6)} -map 1:v -map 0:a "
     "-c:v libx264 -preset veryfast -c:a mp2"),
    # H.264 and AAC as the tool writes a transport stream: the sound starts 23 ms before the first
    # picture (the pictures' reordering delay); the same moved to start at 1000 s; interlaced; and
    # cut out of a recording at a byte that is no packet's start, a second's pictures to a key frame.
    ("broadcast-h264-aac", "ts", f"{video(dur=10)} {sound(44100, 10)} -c:v libx264 -c:a aac"),
    ("broadcast-h264-at-1000s", "ts", "{broadcast-h264-aac} -c copy -output_ts_offset 1000"),
    ("broadcast-h264-interlaced", "ts", f"{video('720x576', dur=10)} {sound(48000, 10)} "
     "-vf tinterlace=interleave_top,setfield=tff -c:v libx264 -preset veryfast -flags +ilme+ildct -c:a aac"),
    ("broadcast-h264-cut", "ts", "{broadcast-h264-aac} ! ffmpeg -nostdin -v error -i {in} -c:a copy -c:v libx264 "
     "-preset veryfast -g 25 -f mpegts - 2>/dev/null | tail -c +170001 | head -c 300000 > {out}"),
    # The same with its video decoding times moved on by the pictures' reordering delay, as some
    # encoders in the field time them: a reordered picture's PTS comes before its DTS.
    ("broadcast-h264-late-dts", "ts", "{broadcast-h264-aac} ! python3 tests/media/ts_late_decode_times.py {in} {out} 7200"),
    # 29.97 pictures a second stamped on a 30 Hz clock that steps to keep up: its first second
    # looks like 29.92 a second, only a few seconds of it show the true rate.
    ("broadcast-h264-stepped-clock", "ts", "{broadcast-h264-aac} ! ffmpeg -nostdin -v error -y -f lavfi "
     "-i testsrc2=size=320x240:rate=30000/1001:duration=10 -i {in} -map 0:v -map 1:a -c:v libx264 -preset veryfast "
     "-bf 1 -g 90 -bsf:v setts=pts=PTS:dts=DTS-1 -c:a copy -f mpegts {out} && "
     "python3 {tests}/ts_stepped_clock.py {out} {out}"),
    # Three programs of different picture sizes and channel counts, and Matroska with two video and
    # two sound streams as the tool writes it (the first of each kind marked default): the runs take
    # the streams the tool takes when not told which.
    ("broadcast-three-programs", "ts", f"{video(dur=6)} {video('640x480', '30', 6)} {video('160x120', '25', 6)} "
     f"{sound(48000)} {sound(48000)} -map 0:v -map 3:a -map 1:v -map 4:a -map 2:v -map 3:a -c:v libx264 -preset veryfast "
     "-c:a mp2 -ac:a:0 1 -ac:a:1 2 -ac:a:2 1 -program title=a:st=0:st=1 -program title=b:st=2:st=3 "
     "-program title=c:st=4:st=5"),
    ("mkv-two-videos", "mkv", f"{video(dur=6)} {video('640x480', '30', 6)} {sound(48000)} {sound(48000)} -map 0:v "
     "-map 1:v -map 2:a -map 3:a -c:v libx264 -preset veryfast -c:a aac -ac:a:0 1 -ac:a:1 2"),
    ("broadcast-late-picture", "ts", f"{sound(44100, 7)} -itsoffset 1 {video(dur=5)} -map 1:v -map 0:a "
     "-c:v mpeg2video -q:v 4 -c:a mp2"),
    ("mkv-late-picture", "mkv", f"{sound(48000, 20)} -itsoffset 12 {video(dur=8)} -map 0:a -map 1:v -c:v libx264 "
     "-preset veryfast -c:a aac"),
    ("bluray-m2ts", "m2ts", f"{video('720x480', '30000/1001')} {sound(48000)} -c:v libx264 -preset veryfast -c:a ac3"),
    ("mpeg-ps", "mpg", f"{video('352x288')} {sound(44100)} -c:v mpeg2video -q:v 4 -c:a mp2"),
    ("dvd-vob", "vob", f"{video('720x576')} {sound(48000)} -c:v mpeg2video -b:v 5M -c:a ac3 -f vob"),
    ("mpeg1-mp2", "mpg", f"{video('352x288')} {sound(44100)} -c:v mpeg1video -q:v 4 -c:a mp2 -f mpeg"),
    # DV.
    ("dv-pal", "avi", f"{video('720x576')} {sound(48000)} -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le"),
    ("dv-ntsc-raw", "dv", f"{video('720x480', '30000/1001')} {sound(48000)} -c:v dvvideo -pix_fmt yuv411p "
     "-c:a pcm_s16le -ac 2"),
    # Sound of every kind, with pictures and alone.
    ("xvid-mp3", "avi", f"{video()} {sound(44100)} -c:v mpeg4 -vtag XVID -q:v 4 -c:a libmp3lame -b:a 128k"),
    ("mp4-aac-22k-mono", "mp4", f"{video()} {sound(22050)} -c:v libx264 -preset veryfast -c:a aac -ac 1"),
    ("webm-vp9-opus", "webm", f"{video()} {sound(48000)} -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus"),
    ("webm-vp8-vorbis", "webm", f"{video()} {sound(44100)} -c:v libvpx -deadline realtime -c:a libvorbis"),
    ("song-mp3", "mp3", f"{sound(44100)} -c:a libmp3lame -q:a 2"),
    ("song-mp2", "mp2", f"{sound(48000)} -c:a mp2"),
    ("song-aac", "m4a", f"{sound(44100)} -c:a aac"),
    ("song-opus", "opus", f"{sound(48000)} -c:a libopus"),
    ("song-mka", "mka", f"{sound(48000)} -c:a aac"),
    ("song-flac", "flac", f"{sound(44100)} -c:a flac"),
    ("wav-ima-adpcm", "wav", f"{sound(44100)} -c:a adpcm_ima_wav"),
    # A whole file whose sound track stops after 0.046 s of its 6 s.
    ("avi-short-sound", "avi", f"{video()} {sound(44100, 0.046)} -c:v mpeg4 -q:v 4 -c:a pcm_s16le"),
    ("song-mp3-cover", "mp3", f"{sound(44100)} {COVER} -c:a libmp3lame -q:a 2"),
    ("song-flac-cover", "flac", f"{sound(44100)} {COVER} -c:a flac"),
    # Matroska with subtitles.
    ("mkv-srt", "mkv", f"{video()} {sound(48000)} -i {{subs.srt}} -map 0:v -map 1:a -map 2:s -c:v libx264 "
     "-preset veryfast -c:a aac -c:s srt"),
    ("mkv-webvtt", "mkv", f"{video()} {sound(48000)} -i {{subs.vtt}} -map 0:v -map 1:a -map 2:s -c:v libx264 "
     "-preset veryfast -c:a aac -c:s webvtt"),
    ("mkv-ass-two-audio", "mkv", f"{video()} {sound(48000)} {sound(44100)} -i {{subs.srt}} -map 0:v -map 1:a -map 2:a "
     "-map 3:s -c:v libx264 -preset veryfast -c:a libvorbis -c:s ass"),
    # Flash, phones of old, Ogg.
    ("flv-flv1-mp3", "flv", f"{video()} {sound(44100)} -c:v flv1 -c:a libmp3lame"),
    ("flv-h264-aac", "flv", f"{video()} {sound(44100)} -c:v libx264 -preset veryfast -c:a aac"),
    ("3gp-mpeg4-aac", "3gp", f"{video('176x144', '15')} {sound(8000)} -c:v mpeg4 -c:a aac -ac 1 -ar 8000"),
    ("3gp-h263-aac", "3gp", f"{video('176x144', '15')} {sound(8000)} -c:v h263 -c:a aac -ac 1 -ar 8000"),
    ("ogg-theora-vorbis", "ogv", f"{video()} {sound(44100)} -c:v libtheora -c:a libvorbis"),
    ("wmv-wma", "wmv", f"{video()} {sound(44100)} -c:v wmv2 -c:a wmav2"),
    # H.264 with B-frames in ASF: the packets carry decoding times only, the first 34 ms before
    # the streams' start (the sound's encoder delay), the pictures shown two of them later.
    ("wmv-h264-bframes", "wmv", f"{video()} {sound(44100)} -c:v libx264 -preset veryfast -bf 2 -c:a wmav2"),
    # Timed to the millisecond, and written in fragments.
    ("mkv-1ms-30fps", "mkv", f"{video(rate='30')} {sound(48000)} -c:v libx264 -preset veryfast -c:a aac"),
    ("mp4-fragmented", "mp4", f"{video()} {sound(48000)} -c:v libx264 -preset veryfast -c:a aac "
     "-movflags frag_keyframe+empty_moov"),
    # As the Matroska tools write them, which most Matroska files in the field come from: a
    # WebVTT track stored as S_TEXT/WEBVTT (a codec FFmpeg 5.1 cannot name), and a track given
    # a 1 ms default duration (an average rate of 1000 a second). "{input} ! command" makes
    # {out} from {in} with a shell command.
    ("mkv-webvtt-mkvmerge", "mkv", "{mkv-srt} ! mkvmerge -q -o {out} --no-subtitles {in} {subs.vtt}"),
    ("mkv-1ms-default-duration", "mkv", "{mkv-1ms-30fps} ! cp {in} {out} && "
     "mkvpropedit -q {out} --edit track:v1 --set default-duration=1000000"),
    # A download cut short: the first 60 % of a file's bytes, whose header still states 6 s.
    ("mkv-cut-download", "mkv", "{mkv-1ms-30fps} ! head -c $(( $(stat -c%s {in}) * 60 / 100 )) {in} > {out}"),
    # A download of an MP4 with its index ahead of its samples, stopped a few bytes after the
    # index (the first sample's place lies past the end) and a few kilobytes into the samples.
    ("mp4-faststart", "mp4", f"{video(dur=4)} {sound(44100, 4)} -c:v libx264 -preset veryfast -c:a aac "
     "-movflags +faststart"),
    ("mp4-cut-after-index", "mp4", "{mp4-faststart} ! python3 {tests}/cut_mp4_after_moov.py {in} {out} 16"),
    ("mp4-cut-in-samples", "mp4", "{mp4-faststart} ! python3 {tests}/cut_mp4_after_moov.py {in} {out} 4000"),
    # A camera's shortest recording, one 0.04 s picture, and the same picture made undecodable:
    # every stretch of it but the whole starts inside the picture.
    ("mov-one-picture", "mov", f"{video(dur=0.04)} -c:v png"),
    ("mov-one-undecodable-picture", "mov", "{mov-one-picture} ! cp {in} {out} && "
     "python3 {tests}/damage_png_pictures.py {out} 0"),
    # Raw streams.
    ("raw-h264", "h264", f"{video()} -c:v libx264 -preset veryfast"),
    ("raw-hevc", "hevc", f"{video()} -c:v libx265 -x265-params log-level=none"),
    ("raw-mpeg4", "m4v", f"{video()} -c:v mpeg4 -q:v 4"),
    ("raw-y4m", "y4m", f"{video('176x144', dur=4)} -pix_fmt yuv420p"),
    # 10-bit.
    ("h264-10bit", "mkv", f"{video()} {sound(48000)} -c:v libx264 -preset veryfast -pix_fmt yuv420p10le -c:a aac"),
    ("prores-10bit", "mov", f"{video()} {sound(48000)} -c:v prores_ks -profile:v 2 -c:a pcm_s24le"),
    # Odd sizes.
    ("odd-321x241", "mp4", f"{video('321x241')} {sound(44100)} -c:v libx264 -preset veryfast -c:a aac"),
    ("wide-854x480", "mp4", f"{video('854x480')} {sound(44100)} -c:v libx264 -preset veryfast -c:a aac"),
    ("tiny-64x48", "avi", f"{video('64x48')} -c:v mpeg4"),
    # Open GOPs.
    ("open-gop-mpeg2", "mpg", f"{video('352x288')} {sound(44100)} -c:v mpeg2video -g 15 -bf 2 -q:v 4 -c:a mp2"),
    ("open-gop-h264", "mkv", f"{video()} {sound(48000)} -c:v libx264 -preset veryfast -x264-params "
     "open-gop=1:keyint=30:min-keyint=30:scenecut=0 -c:a aac"),
    # AAC at 44.1 kHz timed in a 48 kHz track whose edit list starts inside its first frame, so
    # that its first sound comes 67 samples after the first picture; and an MP4 whose times start
    # an hour late (its streams 16 s long, the length its header states 3616 s).
    ("mp4-sound-after-first-picture", "mp4", "{wide-854x480} ! python3 {tests}/retime_sound_track.py {in} {out} "
     "48000 829"),
    ("mp4-hour-late", "mp4", f"{video(dur=16)} {sound(44100, 16)} -c:v libx264 -preset veryfast -c:a aac "
     "-output_ts_offset 3600"),
    # Sound that starts 0.8 s after the first picture (an empty edit before the sound track), so
    # that the stretch starts before the sound does.
    ("mp4-sound-late", "mp4", f"{video(dur=3)} -itsoffset 0.8 {sound(44100, 2.2)} -c:v libx264 -preset veryfast "
     "-c:a aac"),
]

SUBTITLES = """1
00:00:00,500 --> 00:00:02,000
First line

2
00:00:02,500 --> 00:00:04,500
Second line
"""

WEBVTT = """WEBVTT

00:00:00.500 --> 00:00:02.000
First line

00:00:02.500 --> 00:00:04.500
Second line
"""


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def make_inputs(folder, names):
    os.makedirs(folder, exist_ok=True)
    subs = {}
    for name, text in (("subs.srt", SUBTITLES), ("subs.vtt", WEBVTT)):
        subs[name] = os.path.join(folder, name)
        if not os.path.exists(subs[name]):
            with open(subs[name], "w") as f:
                f.write(text)
    paths = {}
    for name, ext, recipe in INPUTS:
        path = os.path.join(folder, f"{name}.{ext}")
        paths[name] = path
        if name not in names or os.path.exists(path):
            continue
        for sub, sub_path in subs.items():
            recipe = recipe.replace("{" + sub + "}", shlex.quote(sub_path))
        words = recipe.split()
        tmp = os.path.join(folder, f"{name}.tmp.{ext}")
        if len(words) > 1 and words[1] == "!":  # another tool's rewrite of another input
            command = recipe.split(" ! ", 1)[1]
            command = command.replace("{in}", shlex.quote(paths[words[0][1:-1]])).replace("{out}", shlex.quote(tmp))
            command = command.replace("{tests}", shlex.quote(TEST_SCRIPTS))
            r = run(["sh", "-c", command])
        else:
            if words[0].startswith("{"):  # made from another input
                words = ["-i", paths[words[0][1:-1]]] + words[1:]
            r = run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + words + [tmp])
        if r.returncode != 0:
            sys.exit(f"compare-sources: making {name} failed: {r.stderr.strip()}")
        os.replace(tmp, path)
    return paths


def tasks(bench, case, source, folder):
    r = run([bench, "--print", case, source, folder])
    if r.returncode != 0:
        return None, r.stderr.strip()
    lines = [line.split("\t") for line in r.stdout.splitlines() if line.count("\t") == 2]
    return lines, ""


def seconds(text):
    value = 0.0
    for part in text.split(":"):
        value = value * 60 + float(part)
    return value


def start_of(inputs):
    words = inputs.split()
    return seconds(words[words.index("-ss") + 1]) if "-ss" in words else 0.0


def picture_lead(source):
    """How far the first picture comes after the file's start: the filters count the pictures'
    time from the first picture, the stretch's start from the file's start."""
    r = run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time", "-of", "csv=p=0", source])
    starts, first_picture = [], None
    for line in r.stdout.split():
        kind, start = (line.split(",") + [""])[:2]
        if start in ("", "N/A"):
            continue
        starts.append(float(start))
        if kind == "video" and first_picture is None:
            first_picture = float(start)
    return first_picture - min(starts) if first_picture is not None else 0.0


def trimmed_to_stretch(inputs, options, lead):
    """A task's words for the tool decoding from the start, its pictures cut at the stretch's
    start by a trim ahead of the run's own filter, their times counted from there."""
    at = inputs.index("-ss")
    # A task read from the file's start (a whole-file run) starts at the first picture: the
    # pictures' time line has nothing before it, and a start below 0 would delay every picture
    # by the lead, which the output would fill with repeated pictures.
    start = max(0.0, seconds(inputs[at + 1]) - lead)
    inputs = inputs[:at] + inputs[at + 2:]
    chain = f"trim=start={start:.6f},setpts=PTS-{start:.6f}/TB"
    if "-vf" in options:
        at = options.index("-vf")
        options = options[:at] + ["-vf", chain + "," + options[at + 1]] + options[at + 2:]
    else:
        options = ["-vf", chain] + options
    return inputs, options


def sound_trimmed_to_stretch(inputs, options, earlier):
    """A task's words for the tool decoding from the start (earlier None) or from earlier seconds
    before the stretch, its sound cut at the stretch's start by a trim ahead of the run's own
    sound filter (which may change the tempo), its times counted from there."""
    at = inputs.index("-ss")
    start = seconds(inputs[at + 1])
    inputs = inputs[:at] + inputs[at + 2:]
    lead = start if earlier is None else min(earlier, start)
    if start - lead > 0:
        inputs = ["-ss", f"{start - lead:.3f}"] + inputs
    at = options.index("-af")
    chain = f"atrim=start={lead:.6f},asetpts=PTS-STARTPTS"
    options = options[:at] + ["-af", chain + "," + options[at + 1]] + options[at + 2:]
    return inputs, options


def run_tool(source, lines, earlier=None, trim=False, piped=False, sound_trim=False):
    """The tool on each task; with earlier (seconds, or None for the start of the file), decoding
    starts that much before the task's start, and the output drops what lies before it (with
    sound_trim, the sound before its filter); with trim, decoding starts at the file's start and
    the pictures are trimmed to the stretch; with piped, the task's own options on the file read
    through a pipe."""
    errors = []
    lead = picture_lead(source) if trim else 0.0
    for inputs, output, options in lines:
        inputs, options = inputs.split(), options.split()
        if sound_trim and "-ss" in inputs and "-af" in options:
            inputs, options = sound_trimmed_to_stretch(inputs, options, earlier)
        elif trim and "-ss" in inputs:
            inputs, options = trimmed_to_stretch(inputs, options, lead)
        elif earlier is not False and "-ss" in inputs:
            at = inputs.index("-ss")
            start = seconds(inputs[at + 1])
            inputs = inputs[:at] + inputs[at + 2:]
            lead = start if earlier is None else min(earlier, start)
            if earlier is not None and start - lead > 0:
                inputs = ["-ss", f"{start - lead:.3f}"] + inputs
            options = ["-ss", f"{lead:.3f}"] + options
        if piped:
            command = ["ffmpeg", "-nostdin", "-v", "error"] + inputs + ["-i", "-"] + options + [output]
            r = run(["sh", "-c", "cat " + shlex.quote(source) + " | " + shlex.join(command)])
        else:
            r = run(["ffmpeg", "-nostdin", "-v", "error"] + inputs + ["-i", source] + options + [output])
        if r.returncode != 0:
            errors.append(r.stderr.strip().splitlines()[-1] if r.stderr.strip() else "failed")
    return errors


def files(folder):
    out = []
    for top, _, names in os.walk(folder):
        out += [os.path.relpath(os.path.join(top, n), folder) for n in names]
    return sorted(out)


def matroska_facts(path):
    packets = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0", "-c", "copy", "-f", "framemd5",
                   "-"]).stdout
    probe = run(["ffprobe", "-v", "error", "-show_streams", "-show_format", path]).stdout
    probe = "\n".join(line for line in probe.splitlines() if not line.startswith("filename="))
    return packets + probe


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        if fa.read() == fb.read():
            return True
    if os.path.splitext(a)[1].lower() in (".mkv", ".mka", ".webm"):
        return matroska_facts(a) == matroska_facts(b)
    return False


def compare(ours, theirs):
    """(verdict, note): '-' nothing on either side, '=' equal, 'D' different."""
    a, b = files(ours), files(theirs)
    if not a and not b:
        return "-", ""
    if a != b:
        return "D", f"files: engine {len(a)}, tool {len(b)}"
    differing = [f for f in a if not same_file(os.path.join(ours, f), os.path.join(theirs, f))]
    if differing:
        return "D", f"{len(differing)} of {len(a)} files differ, first {differing[0]}"
    return "=", ""


def one_case(bench, engine_bench, source, case, work, steps):
    ours, theirs, reference = (os.path.join(work, side) for side in ("ours", "tool", "tool-decoding"))
    for folder in (ours, theirs, reference):
        os.makedirs(folder)
    ours_lines, error = tasks(bench, case, source, ours)
    if ours_lines is None:
        return "D", f"no tasks: {error}"
    theirs_lines, _ = tasks(bench, case, source, theirs)
    task_file = os.path.join(work, "tasks")
    with open(task_file, "w") as f:
        f.writelines("\t".join(t) + "\n" for t in ours_lines)
    engine = run([engine_bench, "--tasks", task_file, source])
    tool_errors = run_tool(source, theirs_lines, earlier=False)
    verdict, note = compare(ours, theirs)
    engine_error = engine.stderr.strip().splitlines()[-1] if engine.returncode != 0 and engine.stderr.strip() else ""
    # A start of 0 is a seek too, which the tool's demuxer may fail where it has no index.
    if verdict == "D" and any("-ss" in t[0].split() for t in theirs_lines):
        ref_lines, _ = tasks(bench, case, source, reference)
        for earlier in [None] + [step / 10 for step in range(steps, 31, steps)]:
            shutil.rmtree(reference)
            os.makedirs(reference)
            run_tool(source, ref_lines, earlier)
            if compare(ours, reference)[0] == "=":
                verdict = "S"
                note += "; equal to the tool decoding " + (
                    "from the start" if earlier is None else f"from {earlier:.1f} s before the stretch")
                break
        # A sound filter that changes the tempo sees the sound from where the decoding starts:
        # the stretch is cut out ahead of it.
        if verdict == "D" and any("-af" in t[2].split() for t in ref_lines):
            for earlier in [None] + [step / 10 for step in range(steps, 31, steps)]:
                shutil.rmtree(reference)
                os.makedirs(reference)
                run_tool(source, ref_lines, earlier, sound_trim=True)
                if compare(ours, reference)[0] == "=":
                    verdict = "S"
                    note += "; equal to the tool decoding " + (
                        "from the start" if earlier is None else f"from {earlier:.1f} s before the stretch") + (
                        ", its sound trimmed to the stretch before its filter")
                    break
        if verdict == "D" and any(numbered in t[2] for t in ref_lines for numbered in ("select=", "tile=", "-vframes")):
            shutil.rmtree(reference)
            os.makedirs(reference)
            run_tool(source, ref_lines, trim=True)
            if compare(ours, reference)[0] == "=":
                verdict = "S"
                note += "; equal to the tool decoding from the start, trimmed to the stretch before its filter"
        if verdict == "D":
            shutil.rmtree(reference)
            os.makedirs(reference)
            run_tool(source, ref_lines, earlier=False, piped=True)
            if compare(ours, reference)[0] == "=":
                verdict = "S"
                note += "; equal to the tool given the same options on the file read through a pipe"
    if engine_error:
        note = (note + "; " if note else "") + "engine: " + engine_error
    if tool_errors:
        note = (note + "; " if note else "") + "tool: " + tool_errors[0]
    return verdict, note


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--inputs", default="")
    parser.add_argument("--runs", default="")
    parser.add_argument("--details", action="store_true", help="a line for every difference")
    parser.add_argument("--engine", default="", help="the bench_run that runs the engine's tasks")
    parser.add_argument("--cases", default="", help="only these, as INPUT:RUN,...")
    parser.add_argument("--step", type=int, default=5,
                        help="tenths of a second between the earlier starts tried for a difference")
    args = parser.parse_args()
    bench = os.path.abspath(os.path.join(args.build, "bench", "bench_run"))
    engine_bench = os.path.abspath(args.engine) if args.engine else bench
    for program in (bench, engine_bench):
        if not os.access(program, os.X_OK):
            sys.exit(f"compare-sources: {program} is not built (make build)")
    if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
        sys.exit("compare-sources: the ffmpeg tool is missing (scripts/install-deps.sh)")
    names = [n for n, _, _ in INPUTS]
    if args.inputs:
        names = [n for n in names if n in args.inputs.split(",")]
    runs = [r for r in RUNS if not args.runs or r[0] in args.runs.split(",")]
    # The inputs an input is made from are made too.
    wanted = set(names) | {r.split()[0][1:-1] for n, _, r in INPUTS if n in names and r.startswith("{")}
    paths = make_inputs(os.path.join(args.build, "fixtures", "sources"), wanted)

    work = tempfile.mkdtemp(prefix="compare-sources-")
    results = {}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = {}
            for name in names:
                for case, _ in runs:
                    if args.cases and f"{name}:{case}" not in args.cases.split(","):
                        continue
                    if case == "express100" and name not in EXPRESS_100:
                        continue
                    folder = os.path.join(work, name, case)
                    futures[pool.submit(one_case, bench, engine_bench, paths[name], case, folder, args.step)] = (name, case)
            for future in concurrent.futures.as_completed(futures):
                results[futures[future]] = future.result()
                (name, case), (verdict, note) = futures[future], results[futures[future]]
                print(f"{len(results)}/{len(futures)} {verdict} {name} {case} {note}", file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    width = max(len(n) for n in names)
    print(f"load average: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    print(" " * width + " | " + " ".join(f"{label:>5}" for _, label in runs))
    for name in names:
        if any((name, case) in results for case, _ in runs):
            print(f"{name:<{width}} | " + " ".join(f"{results.get((name, case), ('',))[0]:>5}" for case, _ in runs))
    counts = {v: sum(1 for r in results.values() if r[0] == v) for v in "=SD-"}
    print(f"{len(results)} cases: {counts['=']} equal, {counts['S']} differ by the engine's seek "
          f"(equal to the tool decoding from the start), {counts['D']} differ, {counts['-']} empty on both sides")
    if args.details:
        for (name, case), (verdict, note) in sorted(results.items()):
            if verdict in "DS" or note:
                print(f"{verdict} {name} {case}: {note}")
    return 0 if counts["D"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
