#!/usr/bin/env bash
# What loading a video costs beside the ffmpeg tools on the same files, for two builds:
#  - the window's load measure (bench_run's allframes case measures the file as the window
#    does, reading it through where its pictures must be counted) beside ffprobe reading the
#    header only and ffprobe counting the packets (of the video alone and of every stream);
#  - the time to the first preview (bench_preview --load: the file loaded as the window loads it,
#    then its first picture from a decoder of its own) beside ffprobe's header read followed by
#    `ffmpeg -ss 0 -i FILE -frames:v 1`;
#  - the bytes the end's preview reads for the last picture after the start's (bench_preview
#    --end, the preview worker's way on one decoder) beside the bytes of the tool's own seek to it,
#    `ffmpeg -ss LAST -i FILE -frames:v 1` (the whole process), its picture equal to ours; and the
#    bytes of the whole bench_preview --end process (the load, then both previews).
# Bytes read are every read and pread64 of the process and its threads, summed from strace.
# Times (wall, and CPU: user + system) are whole processes run in turn, one after another in each round (after a warm-up round
# on a warm cache), printed as the median with the smallest and largest run, with each command's
# median peak memory. With -c the file is evicted from the page cache before every run (cold
# cache for the file; the programs and libraries stay cached).
# Before timing: both builds' load measures must give the same runs and pictures, their count
# the tool's count of the video's packets, and the three first pictures must be equal.
#
#   load-measure.sh [-n RUNS] [-c] [-b BEFORE_BENCH_RUN] [-a AFTER_BENCH_RUN] [FILE...]
#
# Without files it makes two: 5 minutes of 1280x720 noise at 25 a second, H.264 + AAC, as MP4
# and as TS (in $TMPDIR, kept for later runs). BEFORE defaults to ../main's build, AFTER to this
# checkout's; bench_preview is taken from beside each bench_run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=5
cold=0
before="$here/../../main/build/bench/bench_run"
after="$here/../build/bench/bench_run"
while getopts "n:cb:a:" o; do
  case $o in
    n) runs=$OPTARG ;;
    c) cold=1 ;;
    b) before=$OPTARG ;;
    a) after=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
files=("$@")
for tool in ffmpeg ffprobe strace python3 /usr/bin/time; do
  command -v $tool >/dev/null || { echo "load-measure: $tool is missing" >&2; exit 1; }
done
b_preview=$(dirname "$before")/bench_preview
a_preview=$(dirname "$after")/bench_preview
for p in "$before" "$after" "$b_preview" "$a_preview"; do
  [ -x "$p" ] || { echo "load-measure: $p is not built" >&2; exit 1; }
done
work=${TMPDIR:-/tmp}/load-measure
mkdir -p "$work"
if [ ${#files[@]} -eq 0 ]; then
  for ext in mp4 ts; do
    f="$work/noise-5min.$ext"
    if [ ! -s "$f" ]; then
      ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=300,noise=alls=20:allf=t" \
        -f lavfi -i sine=duration=300 -c:v libx264 -preset ultrafast -b:v 8M -c:a aac "$f"
    fi
    files+=("$f")
  done
fi

# Bytes read by a command, in MB: the sums of the read and pread64 calls' results.
bytes_read() {
  strace -f -e trace=read,pread64 -o "$work/strace.txt" bash -c "$1" >/dev/null 2>&1 || true
  awk '/= [0-9]+$/ { s += $NF } END { printf "%.1f", s / 1e6 }' "$work/strace.txt"
}

# Drops the file's pages from the page cache (no root needed for a file one may read).
evict() {
  python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
os.close(fd)' "$1"
}

# Runs the commands in turn RUNS times (after a warm-up round on a warm cache) and prints, for
# each, "median [min-max] s | median [min-max] s | peak MB": its wall time, CPU time and peak
# memory. A failing run stops everything: a failure is never timed.
timed_rounds() {
  local file=$1
  shift
  local cmds=("$@") n=$#
  local -a walls peaks cpus
  for i in $(seq 0 $((n - 1))); do walls[$i]=""; peaks[$i]=""; cpus[$i]=""; done
  [ "$cold" = 1 ] || for c in "${cmds[@]}"; do bash -c "$c" >/dev/null 2>&1; done
  for _ in $(seq "$runs"); do
    for i in $(seq 0 $((n - 1))); do
      [ "$cold" = 1 ] && evict "$file"
      if ! /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" bash -c "${cmds[$i]}" >/dev/null 2>"$work/err.txt"; then
        echo "load-measure: failed: ${cmds[$i]}" >&2
        tail -3 "$work/err.txt" >&2
        exit 1
      fi
      read -r w m u s < <(tail -1 "$work/time.txt")
      walls[$i]+="$w "
      peaks[$i]+="$m "
      cpus[$i]+="$(echo "$u + $s" | bc) "
    done
  done
  for i in $(seq 0 $((n - 1))); do
    local wall peak cpu
    wall=$(printf "%s\n" ${walls[$i]} | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f [%.2f-%.2f] s", a[int((NR + 1) / 2)], a[1], a[NR] }')
    peak=$(printf "%s\n" ${peaks[$i]} | sort -n | awk '{ a[NR] = $1 } END { printf "%.0f MB", a[int((NR + 1) / 2)] / 1024 }')
    cpu=$(printf "%s\n" ${cpus[$i]} | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f [%.2f-%.2f] s", a[int((NR + 1) / 2)], a[1], a[NR] }')
    echo "$wall | $cpu | $peak"
  done
}

q() { printf "%q" "$1"; }

echo "load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $runs runs each, $([ "$cold" = 1 ] && echo "cold" || echo "warm") cache"
echo "before: $before"
echo "after:  $after"
echo
echo "| file | size MB | command | MB read | wall: median [min-max] | CPU (user + system) | peak memory |"
echo "|---|---|---|---|---|---|---|"
for f in "${files[@]}"; do
  size=$(( $(stat -c %s "$f") / 1000000 ))
  out="$work/out"
  mkdir -p "$out"
  # The runs and pictures as both builds measure them, and the tool's count of the video's packets.
  b_print=$("$before" --print allframes "$f" "$out")
  a_print=$("$after" --print allframes "$f" "$out")
  [ "$b_print" = "$a_print" ] || { echo "load-measure: the builds' runs differ on $f" >&2; exit 1; }
  b_pictures=$("$before" --pictures "$f" | cut -f3)
  a_pictures=$("$after" --pictures "$f" | cut -f3)
  [ "$b_pictures" = "$a_pictures" ] || { echo "load-measure: the builds' pictures differ on $f" >&2; exit 1; }
  packets=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f" | awk 'NF { print; exit }')
  [ "${a_pictures%% *}" = "$packets" ] ||
    echo "load-measure: $f: $packets video packets, ${a_pictures%% *} pictures counted (fields paired?)" >&2
  # The first pictures, equal on all three sides.
  b_load=$("$b_preview" --load "$f" "$out/before.bmp")
  a_load=$("$a_preview" --load "$f" "$out/after.bmp")
  ffmpeg -nostdin -v error -y -ss 0 -i "$f" -frames:v 1 "$out/tool.bmp"
  for side in before after tool; do
    ffmpeg -nostdin -v error -y -i "$out/$side.bmp" -f rawvideo -pix_fmt rgb24 "$out/$side.rgb"
  done
  cmp -s "$out/before.rgb" "$out/tool.rgb" && cmp -s "$out/after.rgb" "$out/tool.rgb" ||
    { echo "load-measure: the first pictures of $f differ" >&2; exit 1; }

  names=("before: load measure" "after: load measure" "ffprobe header" "ffprobe -count_packets, video"
         "ffprobe -count_packets, all streams" "before: first preview ($b_load)" "after: first preview ($a_load)"
         "ffprobe header + ffmpeg first picture")
  header="ffprobe -v error -show_format -show_streams $(q "$f")"
  cmds=("$(q "$before") --print allframes $(q "$f") $(q "$out")"
        "$(q "$after") --print allframes $(q "$f") $(q "$out")"
        "$header"
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets $(q "$f")"
        "ffprobe -v error -count_packets -show_entries stream=nb_read_packets $(q "$f")"
        "$(q "$b_preview") --load $(q "$f") $(q "$out/before.bmp")"
        "$(q "$a_preview") --load $(q "$f") $(q "$out/after.bmp")"
        "$header && ffmpeg -nostdin -v error -y -ss 0 -i $(q "$f") -frames:v 1 $(q "$out/tool.bmp")")
  mapfile -t times < <(timed_rounds "$f" "${cmds[@]}")
  for i in "${!cmds[@]}"; do
    echo "| $(basename "$f") | $size | ${names[$i]} | $(bytes_read "${cmds[$i]}") | ${times[$i]} |"
  done
  echo "| $(basename "$f") | | pictures: before, after; video packets (ffprobe) | | $b_pictures; $a_pictures; $packets | | |"

  # The end's preview after the start's, and the tool's seek to the same picture. A build without
  # the --end mode says "n/a".
  end_mb() { awk '{ printf "%.1f", $(NF - 2) / 1e6 }' <<<"$1"; }
  b_end=$("$b_preview" --end "$f" "$out/before-end.bmp" 2>/dev/null) && b_end_mb=$(end_mb "$b_end") || b_end_mb="n/a"
  a_end=$("$a_preview" --end "$f" "$out/after-end.bmp")
  last=${a_end%% s:*}
  ffmpeg -nostdin -v error -y -ss "$last" -i "$f" -frames:v 1 "$out/tool-end.bmp"
  for side in after-end tool-end; do
    ffmpeg -nostdin -v error -y -i "$out/$side.bmp" -f rawvideo -pix_fmt rgb24 "$out/$side.rgb"
  done
  cmp -s "$out/after-end.rgb" "$out/tool-end.rgb" || { echo "load-measure: the last pictures of $f differ" >&2; exit 1; }
  tool_end=$(bytes_read "ffmpeg -nostdin -v error -y -ss $last -i $(q "$f") -frames:v 1 $(q "$out/tool-end.bmp")")
  # The whole bench_preview --end processes too: the load, the start's picture and the end's.
  [ "$b_end_mb" = "n/a" ] && b_whole="n/a" || b_whole=$(bytes_read "$(q "$b_preview") --end $(q "$f") $(q "$out/before-end.bmp")")
  a_whole=$(bytes_read "$(q "$a_preview") --end $(q "$f") $(q "$out/after-end.bmp")")
  echo "| $(basename "$f") | | MB read for the end preview at $last s: before, after; the tool's seek to it (whole process) | | $b_end_mb; $(end_mb "$a_end"); $tool_end | | |"
  echo "| $(basename "$f") | | MB read by bench_preview --end, whole process (load, start, end): before, after | | $b_whole; $a_whole | | |"
done
