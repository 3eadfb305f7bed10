#!/usr/bin/env bash
# Our TIFF reader and writer side by side with libtiff's tiffcp on the same 4000 x 3000 photo,
# file in and file out, both sides loading and saving through their own code: LZW, Deflate and
# JPEG files (YCbCr 2 x 2) rewritten uncompressed (ours against `tiffcp -c none`), and an
# uncompressed file rewritten as LZW and as Deflate (ours against `tiffcp -c lzw` and `tiffcp -c
# zip`). The compressed files come in strips of 16 rows (190 KB of pixels each, the usual size
# of a strip, and the least a JPEG strip may hold) and in tiffcp's own strips, which without -r
# on this photo are one row (12 KB) each for LZW and Deflate: both rows are printed. Each pair is timed as two whole processes, run
# in turn after a warm-up, by time-pair (beside it) (median wall and CPU, peak memory, median
# ratio ours / theirs with its spread); below 1.0 means ours is faster. The outputs are checked
# first: both decode under tiff2rgba to the pixels the input decodes to. An uncompressed file
# rewritten as JPEG is left out: two encoders' quantisation and subsampling choices give
# different pixels, so no output of one could be checked against the other's.
# Then CMYK pages loaded beside their RGB twins, each load (load_to_pam: the page read and its
# colours written as a PAM) timed against tiff2rgba reading the same file: a grainy CMYK page of
# GRAIN x GRAIN pixels (default 6000; 12000 is the size of a large print scan) in Deflate strips
# and its RGB twin, the same grain in Deflate strips of one row with the predictor, and a page of
# 16384 x 1024 in Deflate tiles of 16 x 1024 with its RGB twin.
# Our CMYK rows convert the inks through the built-in printer profile, tiff2rgba by a formula, so
# only the two RGB rows do the same work on both sides: what a CMYK page costs is our CMYK row
# beside our RGB row. Then the photo (below; made here when the photo part did not run) as CMYK
# and RGB JPEG and Photoshop files, each loaded beside ImageMagick's read of it, and small pages
# (crops of the photo and grain, 64 to 1000 pixels a side), CMYK beside RGB.
# PARTS=big adds a grainy CMYK page of 12000 x 12000 and its RGB twin (random inks and colours in
# Deflate strips of 32 rows, made by raw2tiff and tiffcp: ImageMagick's pixel cache refuses a
# picture this large), each loaded beside tiff2rgba in BIGRUNS pairs (default 3): what a print
# scan's inks cost beside its colours is the peak memory of the two rows.
#   compare-tiff.sh [BUILD-DIR]              RUNS pairs (default 9; REPS, the name it read before,
#                                            is still taken when RUNS is not set); PARTS=photo or
#                                            PARTS=cmyk times one part alone, PARTS="cmyk big"
#                                            adds the large pages
set -euo pipefail
build=${1:-build}
bench="$build/bench/bench_codecs"
load="$build/bench/load_to_pam"
parts=${PARTS:-photo cmyk}
timer=$(dirname "$0")/time-pair
[ -x "$bench" ] || { echo "compare-tiff: $bench is not built" >&2; exit 1; }
# What is timed is a program of the library alone, as its users write them, not one that starts Qt.
! ldd "$bench" | grep -q libQt || { echo "compare-tiff: $bench links Qt" >&2; exit 1; }
[ -x "$load" ] || { echo "compare-tiff: $load is not built" >&2; exit 1; }
for tool in convert ppm2tiff tiffcp tiff2rgba raw2tiff python3; do
  command -v $tool >/dev/null || { echo "compare-tiff: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-${REPS:-9}}
row() {  # label, our command, their command
  echo "$1"
  "$timer" -n "$runs" -w 1 -- "$2" "$3" | sed 's/^/  /'
}

if [[ " $parts " == *" photo "* ]]; then
  # A photo-like picture: smooth areas, edges and noise (PHOTO names one made before by the same
  # command, to time two builds on one picture without the minutes of making it again).
  if [ -n "${PHOTO:-}" ]; then
    cp "$PHOTO" "$work/photo.ppm"
  else
    convert -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 +noise Gaussian -depth 8 "$work/photo.ppm" 2>/dev/null ||
      convert -size 4000x3000 gradient:red-blue -swirl 200 +noise Gaussian -depth 8 "$work/photo.ppm"
fi
ppm2tiff -c none "$work/photo.ppm" "$work/none.tif"
tiffcp -c lzw -r 16 "$work/none.tif" "$work/lzw.tif"
tiffcp -c zip -r 16 "$work/none.tif" "$work/zip.tif"
tiffcp -c jpeg -r 16 "$work/none.tif" "$work/jpeg.tif"
tiffcp -c lzw "$work/none.tif" "$work/lzw1.tif"
tiffcp -c zip "$work/none.tif" "$work/zip1.tif"

pixels() {  # the file's pixels as libtiff's RGBA interface decodes them
  tiff2rgba -c none "$1" "$1.rgba" && tifftopnm "$1.rgba" 2>/dev/null | tail -c $((4000 * 3000 * 3)) | md5sum | cut -d' ' -f1
  rm -f "$1.rgba"
}
want=$(pixels "$work/none.tif")
same() {  # label, file[, pixels]: a ratio counts only for outputs that hold the input's pixels
  [ "$(pixels "$2")" = "${3:-$want}" ] || { echo "compare-tiff: $1: $2 does not hold the input's pixels" >&2; exit 1; }
}
for c in none lzw zip; do
  for from in none lzw zip lzw1 zip1; do
    [ "$c" = none ] && [ "$from" = none ] && continue
    [ "$c" != none ] && [ "$from" != none ] && continue
    "$bench" --tiff-rewrite-$c "$work/$from.tif" "$work/ours-$from-$c.tif" >/dev/null
    tiffcp -c $c "$work/$from.tif" "$work/theirs-$from-$c.tif"
    same "$from to $c (ours)" "$work/ours-$from-$c.tif"
    same "$from to $c (tiffcp)" "$work/theirs-$from-$c.tif"
  done
done
# The JPEG file's pixels are its decoded ones, not the photo's.
jpeg=$(pixels "$work/jpeg.tif")
"$bench" --tiff-rewrite-none "$work/jpeg.tif" "$work/ours-jpeg-none.tif" >/dev/null
tiffcp -c none "$work/jpeg.tif" "$work/theirs-jpeg-none.tif"
same "jpeg to none (ours)" "$work/ours-jpeg-none.tif" "$jpeg"
same "jpeg to none (tiffcp)" "$work/theirs-jpeg-none.tif" "$jpeg"

echo "4000 x 3000 photo, file in and file out; load average $(cut -d' ' -f1-3 /proc/loadavg);" \
  "$(nproc) cores usable (CPUs $(taskset -pc $$ | sed 's/.*: //'))"
row "LZW, 16-row strips, rewritten uncompressed (ours / tiffcp -c none)" \
  "$bench --tiff-rewrite-none $work/lzw.tif $work/o.tif" "tiffcp -c none $work/lzw.tif $work/t.tif"
row "LZW, one-row strips, rewritten uncompressed (ours / tiffcp -c none)" \
  "$bench --tiff-rewrite-none $work/lzw1.tif $work/o.tif" "tiffcp -c none $work/lzw1.tif $work/t.tif"
row "Deflate, 16-row strips, rewritten uncompressed (ours / tiffcp -c none)" \
  "$bench --tiff-rewrite-none $work/zip.tif $work/o.tif" "tiffcp -c none $work/zip.tif $work/t.tif"
row "Deflate, one-row strips, rewritten uncompressed (ours / tiffcp -c none)" \
  "$bench --tiff-rewrite-none $work/zip1.tif $work/o.tif" "tiffcp -c none $work/zip1.tif $work/t.tif"
row "JPEG, 16-row strips, rewritten uncompressed (ours / tiffcp -c none)" \
  "$bench --tiff-rewrite-none $work/jpeg.tif $work/o.tif" "tiffcp -c none $work/jpeg.tif $work/t.tif"
row "uncompressed rewritten as LZW (ours / tiffcp -c lzw)" \
  "$bench --tiff-rewrite-lzw $work/none.tif $work/o.tif" "tiffcp -c lzw $work/none.tif $work/t.tif"
row "uncompressed rewritten as Deflate (ours / tiffcp -c zip)" \
  "$bench --tiff-rewrite-zip $work/none.tif $work/o.tif" "tiffcp -c zip $work/none.tif $work/t.tif"
ls -l "$work"/ours-none-lzw.tif "$work"/theirs-none-lzw.tif "$work"/ours-none-zip.tif "$work"/theirs-none-zip.tif |
  awk '{ print "  " $5 " bytes  " $9 }'
fi

if [[ " $parts " == *" cmyk "* ]]; then
  grain=${GRAIN:-6000}
  # Grain: ImageMagick's noise, separated into inks by its formula, in its Deflate strips.
  convert -seed 5 -size "${grain}x$grain" xc: +noise Random -alpha off -depth 8 -compress zip "$work/grain-rgb.tif"
  convert "$work/grain-rgb.tif" -colorspace CMYK -alpha off -depth 8 -compress zip "$work/grain-cmyk.tif"
  # The tall tiles: wider than ImageMagick makes pictures, so the samples are written here (inks
  # and colours of the same smooth ramps) and tiled by tiffcp.
  python3 - "$work/tall" <<'PY'
import sys
w, h = 16384, 1024
ramp = bytes(x * 255 // (w - 1) for x in range(w))
with open(sys.argv[1] + '.cmyk', 'wb') as inks, open(sys.argv[1] + '.rgb', 'wb') as colours:
    for y in range(h):
        steps = bytes(((x >> 6) + y) & 255 for x in range(w))
        down = bytes([y * 255 // (h - 1)]) * w
        cmyk, rgb = bytearray(w * 4), bytearray(w * 3)
        cmyk[0::4], cmyk[1::4], cmyk[2::4], cmyk[3::4] = ramp, down, steps, bytes([y // 8]) * w
        rgb[0::3], rgb[1::3], rgb[2::3] = ramp, down, steps
        inks.write(cmyk)
        colours.write(rgb)
PY
  raw2tiff -w 16384 -l 1024 -b 4 -p cmyk -c none "$work/tall.cmyk" "$work/tall-cmyk.t"
  raw2tiff -w 16384 -l 1024 -b 3 -p rgb -c none "$work/tall.rgb" "$work/tall-rgb.t"
  for k in cmyk rgb; do
    tiffcp -f msb2lsb -t -w 16 -l 1024 -c zip "$work/tall-$k.t" "$work/tall-$k.tif"
    rm -f "$work/tall-$k.t" "$work/tall.$k"
  done
  for k in cmyk rgb; do
    tiffcp -r 1 -c zip:2 "$work/grain-$k.tif" "$work/rows-$k.tif"
  done
  for f in grain-cmyk grain-rgb rows-cmyk rows-rgb tall-cmyk tall-rgb; do
    "$load" "$work/$f.tif" "$work/o.pam" || { echo "compare-tiff: $f.tif does not load" >&2; exit 1; }
  done
  echo "CMYK pages and their RGB twins loaded (ours: load_to_pam / tiff2rgba -c none); load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores usable (CPUs $(taskset -pc $$ | sed 's/.*: //'))"
  for f in grain-cmyk grain-rgb; do
    row "$grain x $grain ${f#grain-}, grain in Deflate strips (load_to_pam / tiff2rgba)" \
      "$load $work/$f.tif $work/o.pam" "tiff2rgba -c none $work/$f.tif $work/t.tif"
  done
  for f in rows-cmyk rows-rgb; do
    row "$grain x $grain ${f#rows-}, grain in Deflate strips of one row (load_to_pam / tiff2rgba)" \
      "$load $work/$f.tif $work/o.pam" "tiff2rgba -c none $work/$f.tif $work/t.tif"
  done
  for f in tall-cmyk tall-rgb; do
    row "16384 x 1024 ${f#tall-} in Deflate tiles of 16 x 1024 (load_to_pam / tiff2rgba)" \
      "$load $work/$f.tif $work/o.pam" "tiff2rgba -c none $work/$f.tif $work/t.tif"
  done
  # The photo as CMYK and RGB JPEG and Photoshop files (ImageMagick's inks, separated by its
  # formula), each loaded beside ImageMagick reading it to a PPM: our CMYK rows convert through
  # the printer profile, ImageMagick's by the formula, so again what a CMYK file costs is our
  # CMYK row beside our RGB row.
  if [ ! -f "$work/photo.ppm" ]; then
    if [ -n "${PHOTO:-}" ]; then
      cp "$PHOTO" "$work/photo.ppm"
    else
      convert -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 +noise Gaussian -depth 8 "$work/photo.ppm"
    fi
  fi
  convert "$work/photo.ppm" -quality 90 "$work/photo-rgb.jpg"
  convert "$work/photo.ppm" -colorspace CMYK -quality 90 "$work/photo-cmyk.jpg"
  convert "$work/photo.ppm" "$work/photo-rgb.psd"
  convert "$work/photo.ppm" -colorspace CMYK "$work/photo-cmyk.psd"
  for f in photo-cmyk.jpg photo-rgb.jpg photo-cmyk.psd photo-rgb.psd; do
    "$load" "$work/$f" "$work/o.pam" || { echo "compare-tiff: $f does not load" >&2; exit 1; }
    row "4000 x 3000 photo, ${f#photo-} (load_to_pam / convert to PPM)" \
      "$load $work/$f $work/o.pam" "convert $work/$f[0] $work/t.ppm"
  done
  # Small pages, where what the printer profile takes before the first pixel weighs most: crops
  # of the photo and grain of 64 x 64, 256 x 256 and 1000 x 1000 in Deflate strips, CMYK beside
  # RGB, each against tiff2rgba.
  for n in 64 256 1000; do
    convert "$work/photo.ppm" -crop "${n}x$n+500+500" +repage -depth 8 -compress zip "$work/crop$n-rgb.tif"
    convert -seed 3 -size "${n}x$n" xc: +noise Random -depth 8 -compress zip "$work/grain$n-rgb.tif"
    for k in crop grain; do
      convert "$work/$k$n-rgb.tif" -colorspace CMYK -compress zip "$work/$k$n-cmyk.tif"
      for c in cmyk rgb; do
        "$load" "$work/$k$n-$c.tif" "$work/o.pam" || { echo "compare-tiff: $k$n-$c.tif does not load" >&2; exit 1; }
        row "$n x $n $c, ${k/crop/photo crop} in Deflate strips (load_to_pam / tiff2rgba)" \
          "$load $work/$k$n-$c.tif $work/o.pam" "tiff2rgba -c none $work/$k$n-$c.tif $work/t.tif"
      done
    done
  done
fi
if [[ " $parts " == *" big "* ]]; then
  n=12000
  head -c $((n * n * 4)) /dev/urandom >"$work/big.cmyk"
  raw2tiff -w $n -l $n -b 4 -p cmyk -c none "$work/big.cmyk" "$work/big-cmyk.t"
  rm -f "$work/big.cmyk"
  head -c $((n * n * 3)) /dev/urandom >"$work/big.rgb"
  raw2tiff -w $n -l $n -b 3 -p rgb -c none "$work/big.rgb" "$work/big-rgb.t"
  rm -f "$work/big.rgb"
  for k in cmyk rgb; do
    tiffcp -c zip -r 32 "$work/big-$k.t" "$work/big-$k.tif"
    rm -f "$work/big-$k.t"
    "$load" "$work/big-$k.tif" "$work/o.pam" || { echo "compare-tiff: big-$k.tif does not load" >&2; exit 1; }
  done
  echo "grainy 12000 x 12000 pages (ours: load_to_pam / tiff2rgba -c none); load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores usable (CPUs $(taskset -pc $$ | sed 's/.*: //'))"
  for k in cmyk rgb; do
    echo "$n x $n $k, grain in Deflate strips (load_to_pam / tiff2rgba)"
    "$timer" -n "${BIGRUNS:-3}" -w 0 -- "$load $work/big-$k.tif $work/o.pam" \
      "tiff2rgba -c none $work/big-$k.tif $work/t.tif" | sed 's/^/  /'
  done
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
