#!/usr/bin/env bash
# A slider dragged across a key frame interval of a 1920 x 1080 H.264 clip (key frames 250
# frames apart), replayed through the main window's preview worker as a whole process
# (bench_drag): a time every 40 ms, one frame further each time (STEPS adds drags that move
# further a time), forward from a key frame to the frame before the next one, then back.
#
# Forward, against the floor of decoding each frame of that stretch once with the ffmpeg tool
# (`ffmpeg -ss A -i clip -t D -f null -`), both on the same cores (CORES, for taskset): the ratio
# of the two processes' CPU is what the drag costs over the floor; what one frame costs the floor
# (its CPU over the frames) is the unit for how long each picture took from its time's request.
# Back (and forward too), against BASE-BUILD-DIR, a build of the code to compare with (main) that
# has bench_drag as well, when one is given. The last picture of each drag is checked to be the
# tool's frame at the drag's last time before anything is timed.
#   compare-drag.sh [BUILD-DIR] [BASE-BUILD-DIR]      RUNS pairs (default 7), CORES (default 0-3)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
base=${2:-}
[ -z "$base" ] || base=$(cd "$base" && pwd)
runs=${RUNS:-7}
cores=${CORES:-0-3}
steps=${STEPS:-0.04 0.4}
here=$(cd "$(dirname "$0")" && pwd)
compare=${COMPARE:-$here/time-pair}
bench="$build/bench/bench_drag"
[ -x "$bench" ] || { echo "compare-drag: $bench is not built" >&2; exit 1; }
[ -z "$base" ] || [ -x "$base/bench/bench_drag" ] || { echo "compare-drag: $base/bench/bench_drag is not built" >&2; exit 1; }
[ -x "$compare" ] || { echo "compare-drag: $compare is missing (set COMPARE)" >&2; exit 1; }
for tool in ffmpeg ffprobe taskset python3; do
  command -v $tool >/dev/null || { echo "compare-drag: $tool is missing" >&2; exit 1; }
done

# The clip compare-decoder.sh makes, by the same recipe.
fixtures="$build/fixtures"
mkdir -p "$fixtures"
clip="$fixtures/decoder-bench-1080p.mp4"
if [ ! -s "$clip" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=20 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 250 -keyint_min 250 -sc_threshold 0 \
    -movflags +faststart "$clip.tmp.mp4"
  mv "$clip.tmp.mp4" "$clip"
fi
# The stretch: the second key frame to the frame before the third, or to the last frame.
mapfile -t keys < <(ffprobe -v error -select_streams v:0 -skip_frame nokey -show_entries frame=pts_time \
  -of csv=p=0 "$clip" | tr -d , | grep -v '^$' | sort -n)
[ "${#keys[@]}" -ge 2 ] || { echo "compare-drag: fewer than two key frames in $clip" >&2; exit 1; }
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$clip")
from=$(awk -v k="${keys[1]}" 'BEGIN { printf "%.2f", k }')
if [ "${#keys[@]}" -ge 3 ]; then
  to=$(awk -v k="${keys[2]}" 'BEGIN { printf "%.2f", k - 0.04 }')
else
  to=$(awk -v n="$frames" 'BEGIN { printf "%.2f", (n - 1) * 0.04 }')
fi
count=$(awk -v a="$from" -v b="$to" 'BEGIN { printf "%d", (b - a) / 0.04 + 1.5 }')
length=$(awk -v n="$count" 'BEGIN { printf "%.2f", n * 0.04 }')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_on="taskset -c $cores"

same_colours() { python3 "$(dirname "$0")/same-colours.py" "$1" "$2"; }

# The drag's last picture, from ours (and the base), against the tool's frame at its last time.
check_drag() {  # FROM TO STEP
  ffmpeg -nostdin -v error -y -ss "$2" -i "$clip" -frames:v 1 -f rawvideo -pix_fmt bgra "$work/tool.bgra"
  for side in ours ${base:+base}; do
    local program=$bench
    [ $side = base ] && program=$base/bench/bench_drag
    "$program" "$clip" "$1" "$2" "$3" 40 "$work/$side.bgra" >/dev/null 2>&1
    same_colours "$work/$side.bgra" "$work/tool.bgra" || { echo "compare-drag: $side's last picture differs" >&2; exit 1; }
  done
}

# What the timed runs of one side printed (the first line is the warm-up's): pictures shown, and
# the median over the runs of each run's median, 90th percentile and longest wait.
summarise() {  # REPORT-FILE LABEL
  tail -n +2 "$1" | awk -v label="$2" '
    { for (i = 1; i <= NF; ++i) { if ($i == "pictures") p[NR] = $(i + 1); if ($i == "median") m[NR] = $(i + 1); if ($i == "percentile") t[NR] = $(i + 1); if ($i == "longest") l[NR] = $(i + 1) } }
    function med(v, n,   i, j, t) { for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t } return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
    END { n = NR; for (i = 1; i <= n; ++i) { pp[i] = p[i] + 0; mm[i] = m[i] + 0; tt[i] = t[i] + 0; ll[i] = l[i] + 0 }
          printf "%-5s pictures shown %s (median of %d runs); wait from a time to its picture, medians over the runs: median %.1f ms, 90th percentile %.1f ms, longest %.1f ms\n", label, med(pp, n), n, med(mm, n), med(tt, n), med(ll, n) }'
}

echo "clip $clip: $count frames from $from s to $to s between key frames; $frames frames in all"
echo "cores $cores of $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for step in $steps; do
  for direction in forward back; do
    a=$from b=$to
    [ $direction = back ] && { a=$to; b=$from; }
    echo "== drag $direction from $a s to $b s, $step s a time every 40 ms"
    check_drag "$a" "$b" "$step"
    echo "last pictures equal to the tool's frame at $b s"
    ours="BENCH_DRAG_REPORT=$work/ours.txt $run_on $bench $clip $a $b $step 40 $work/ours.bgra"
    rm -f "$work/ours.txt" "$work/base.txt"
    if [ $direction = forward ]; then
      floor="$run_on ffmpeg -nostdin -v error -ss $from -i $clip -t $length -f null -"
      "$compare" -n "$runs" -w 1 "$ours" "$floor" | tee "$work/floor.txt"
      awk -v n="$count" '/^peer/ { for (i = 1; i <= NF; ++i) if ($i == "cpu") printf "one frame of the floor: %.1f ms of CPU (%s s over %d frames); two: %.1f ms\n", $(i + 1) * 1000 / n, $(i + 1), n, $(i + 1) * 2000 / n }' "$work/floor.txt"
      summarise "$work/ours.txt" ours
      rm -f "$work/ours.txt"
    fi
    if [ -n "$base" ]; then
      echo "-- against the base build (\"peer\" below)"
      "$compare" -n "$runs" -w 1 "$ours" "BENCH_DRAG_REPORT=$work/base.txt $run_on $base/bench/bench_drag $clip $a $b $step 40 $work/base.bgra"
      summarise "$work/ours.txt" ours
      summarise "$work/base.txt" base
    fi
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
