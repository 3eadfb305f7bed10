#!/usr/bin/env bash
# What the window's load measure costs beside ffprobe on the same files: bytes read (every read
# and pread64 of the process and its threads, summed from strace) and wall time on a warm cache
# (median of RUNS), for two builds of bench_run (its allframes case measures the file as the
# window loads it) and for ffprobe reading the header only and counting every packet.
#
#   load-measure.sh [-n RUNS] [-b BEFORE_BENCH_RUN] [-a AFTER_BENCH_RUN] [FILE...]
#
# Without files it makes two: 5 minutes of 1280x720 noise at 25 a second, H.264 + AAC, as MP4
# and as TS (in $TMPDIR, kept for later runs). BEFORE defaults to ../main's build, AFTER to this
# checkout's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=5
before="$here/../../main/build/bench/bench_run"
after="$here/../build/bench/bench_run"
while getopts "n:b:a:" o; do
  case $o in
    n) runs=$OPTARG ;;
    b) before=$OPTARG ;;
    a) after=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
files=("$@")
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

# Bytes read by a command: the sums of the read and pread64 calls' results.
bytes_read() {
  strace -f -e trace=read,pread64 -o "$work/strace.txt" "$@" >/dev/null 2>&1 || true
  awk '/= [0-9]+$/ { s += $NF } END { printf "%.0f", s / 1e6 }' "$work/strace.txt"
}
# Median wall time of a command in seconds, after one warm-up.
wall() {
  "$@" >/dev/null 2>&1 || true
  local t=()
  for _ in $(seq "$runs"); do
    local s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t+=("$(echo "$(date +%s.%N) - $s" | bc)")
  done
  printf "%s\n" "${t[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] }'
}

echo "| file | size MB | before: MB read | after: MB read | ffprobe header: MB read | before, warm s | after, warm s | ffprobe header, warm s | ffprobe -count_packets, warm s |"
echo "|---|---|---|---|---|---|---|---|---|"
for f in "${files[@]}"; do
  size=$(( $(stat -c %s "$f") / 1000000 ))
  b_run=("$before" --print allframes "$f" "$work/out")
  a_run=("$after" --print allframes "$f" "$work/out")
  header=(ffprobe -v error -show_format -show_streams "$f")
  counted=(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "$f")
  echo "| $(basename "$f") | $size | $(bytes_read "${b_run[@]}") | $(bytes_read "${a_run[@]}") | $(bytes_read "${header[@]}") |" \
    "$(wall "${b_run[@]}") | $(wall "${a_run[@]}") | $(wall "${header[@]}") | $(wall "${counted[@]}") |"
done
