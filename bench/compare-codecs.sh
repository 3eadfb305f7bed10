#!/usr/bin/env bash
# Our JPEG and PNG load and save side by side with libjpeg's and libpng's own tools on the same
# 4000 x 3000 photo: djpeg/cjpeg and pngtopam/pnmtopng. Every job is one whole process that reads
# a file and writes a file; start-up counts on both sides, as the user pays it on both. Ours goes
# through the I/O component with the library's defaults, which the peers are given too: JPEG
# quality 80 (cjpeg's 2 x 2 colour), PNG at zlib level 5 without row filters. The
# pictures written are checked equal pixel for pixel (ImageMagick's compare, the JPEG files after
# decoding both) before the two are timed in turn by time-pair (beside this script): median ratio
# with its spread and each side's peak memory. CPU time and wall time are given apart: our
# wall time includes the save's fsync, which puts the file on the disk before the save reports
# it written (a user's file is kept whatever happens next), where the peers write to their
# standard output and leave the data in the system's cache; the CPU times compare the work.
#   compare-codecs.sh [BUILD-DIR]            RUNS pairs (default 9)
set -euo pipefail
build=${1:-build}
bench="$build/bench/bench_codecs"
timer=$(dirname "$0")/time-pair
runs=${RUNS:-9}
[ -x "$bench" ] || { echo "compare-codecs: $bench is not built" >&2; exit 1; }
# What is timed is a program of the library alone, as its users write them, not one that starts Qt.
! ldd "$bench" | grep -q libQt || { echo "compare-codecs: $bench links Qt" >&2; exit 1; }
for tool in convert compare djpeg cjpeg pngtopam pnmtopng; do
  command -v $tool >/dev/null || { echo "compare-codecs: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A photo-like picture: smooth areas, edges and noise (PHOTO names one made before by the same
# command, to time two builds on one picture without the minutes of making it again).
if [ -n "${PHOTO:-}" ]; then
  cp "$PHOTO" "$work/photo.ppm"
else
  convert -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 +noise Gaussian -depth 8 "$work/photo.ppm" 2>/dev/null ||
    convert -size 4000x3000 gradient:red-blue -swirl 200 +noise Gaussian -depth 8 "$work/photo.ppm"
fi
cjpeg -quality 90 "$work/photo.ppm" > "$work/photo.jpg"
pnmtopng "$work/photo.ppm" > "$work/photo.png"

# Pixels equal; a JPEG is decoded first, by djpeg, for both sides.
same_pixels() {
  local a=$1 b=$2
  if [[ $a == *.jpg ]]; then
    djpeg "$a" >"$a.ppm" && djpeg "$b" >"$b.ppm"
    a=$a.ppm b=$b.ppm
  fi
  local ae
  ae=$(compare -metric AE "$a" "$b" null: 2>&1) || true
  [ "$ae" = 0 ] || { echo "compare-codecs: $1 and $2 differ in $ae pixels" >&2; return 1; }
}

row() {  # label, our command, their command, our output, their output
  bash -c "$2" >/dev/null
  bash -c "$3"
  same_pixels "$4" "$5"
  echo "== $1: the same pixels on both sides"
  "$timer" -n "$runs" -- "$2" "$3"
}

echo "4000 x 3000 photo, file in and file out; load average: $(cut -d' ' -f1-3 /proc/loadavg);" \
  "$(nproc) cores usable (CPUs $(taskset -pc $$ | sed 's/.*: //'))"
echo "CPU is user + system time; wall includes our save's fsync (the peers write to a pipe without one)"
row "JPEG load" "$bench --jpeg-load $work/photo.jpg $work/ours.ppm" "djpeg $work/photo.jpg > $work/theirs.ppm" \
  "$work/ours.ppm" "$work/theirs.ppm"
row "JPEG save" "$bench --jpeg-save $work/photo.ppm $work/ours.jpg" "cjpeg -quality 80 $work/photo.ppm > $work/theirs.jpg" \
  "$work/ours.jpg" "$work/theirs.jpg"
row "PNG load" "$bench --png-load $work/photo.png $work/ours.ppm" "pngtopam $work/photo.png > $work/theirs.ppm" \
  "$work/ours.ppm" "$work/theirs.ppm"
row "PNG save" "$bench --png-save $work/photo.ppm $work/ours.png" "pnmtopng -compression 5 -nofilter $work/photo.ppm > $work/theirs.png" \
  "$work/ours.png" "$work/theirs.png"
ls -l "$work"/ours.png "$work"/theirs.png | awk '{ print "  " $5 " bytes  " $9 }'
