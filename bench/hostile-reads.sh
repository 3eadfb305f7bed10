#!/usr/bin/env bash
# The hand-made hostile and damaged files of the readers (made by the fixture scripts in their
# corpus folders; the metafiles, which the loader cannot draw without a desktop, are not here),
# each loaded by the built program's loader (load_to_pam: the I/O component, by the file's
# extension) as one whole process: its wall time and peak resident memory from /usr/bin/time,
# and whether it was read or refused (with the reason). Where a peer tool reads the file, the
# peer's figures follow on the next line, for comparison (a peer that runs past 60 s is stopped).
# Figures for a note, not a test: nothing here fails on a time.
#   hostile-reads.sh [BUILD-DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
formats="$here/../tests/imaging/formats"
load="$build/bench/load_to_pam"
[ -x "$load" ] || { echo "hostile-reads: $load is not built" >&2; exit 1; }
for tool in djpeg pngtopam opj_decompress tifftopnm tgatoppm bmptopnm ppmtoppm /usr/bin/time python3 convert jpegtran; do
  command -v $tool >/dev/null || { echo "hostile-reads: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, script, kind, file name, peer command ({} is the file) or "-"
files=(
  "60000 comment markers|jpeg/make_hostile_jpeg.py|comments|comments.jpg|djpeg -pnm {}"
  "10000 progressive scans|jpeg/make_hostile_jpeg.py|scans|scans.jpg|djpeg -pnm {}"
  "4096 x 4096 of restart markers|jpeg/make_hostile_jpeg.py|restarts|restarts.jpg|djpeg -pnm {}"
  "J2K of 16384 components|jp2/make_hostile_j2k.py|components|components.j2k|opj_decompress -i {} -o $work/peer.pgm"
  "1 x 1 PNG inflating to 60 MB|png/make_hostile_png.py|inflate|inflate.png|pngtopam {}"
  "WBMP 2147483647 pixels wide|wbmp/make_hostile_wbmp.py|wide|wide.wbmp|-"
  "planar 16-bit LZW TIFF cut in its third strip|tiff/damaged.py|planar-lzw-cut|cut.tif|tifftopnm {}"
  "TGA run past the picture|tga/damaged.py|run-past-end|run.tga|tgatoppm {}"
  "BMP RLE8 delta out of the picture|bmp/damaged.py|rle8-delta-out|delta.bmp|bmptopnm {}"
  "PSD of 32767 layers in one record|psd/damaged.py|layer-count-past-records|layers.psd|convert {}[0] PAM:-"
  "plain PPM cut inside its last number|pnm/damaged.py|p3-cut-in-number|cut.ppm|ppmtoppm < {}"
)

measure() {  # command: prints "seconds s, peak KB KB" and leaves the command's stderr in $work/err
  /usr/bin/time -f '%e %M' -o "$work/time" bash -c "$1" >/dev/null 2>"$work/err" || true
  read -r seconds kb <"$work/time" || true
  tail -n 1 "$work/time" | grep -q '^[0-9]' && read -r seconds kb < <(tail -n 1 "$work/time")
  printf '%6s s %8s KB' "$seconds" "$kb"
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
# What the loader's start alone costs: a valid 1 x 1 PNG.
convert -size 1x1 xc:red "$work/one.png"
printf 'start-up: a valid 1 x 1 PNG\n  ours: '
measure "$load $work/one.png $work/out.pam"
printf '\n'
for row in "${files[@]}"; do
  IFS='|' read -r name script kind file peer <<<"$row"
  python3 "$formats/$script" "$kind" "$work/$file"
  printf '%s (%s bytes)\n' "$name" "$(stat -c %s "$work/$file")"
  printf '  ours: '
  measure "$load $work/$file $work/out.pam"
  if [ -s "$work/err" ]; then
    printf '  refused: %s\n' "$(sed "s|^$work/||" "$work/err" | tail -n 1)"
  else
    printf '  read\n'
  fi
  if [ "$peer" != "-" ]; then
    printf '  peer: '
    measure "timeout 60 ${peer//\{\}/$work/$file}"
    printf '  (%s)\n' "${peer%% *}"
  fi
done
