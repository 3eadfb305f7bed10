#!/usr/bin/env bash
# The first memory of a whole picture under each policy (large pages put in at once, large
# pages taken by faults, 4 KB pages taken by faults), each run in a fresh process pinned to one
# core, the policies in turn, forward then backward, ROUNDS times: the median CPU and wall
# milliseconds of the first block of the process and of a block freed and taken again, with the
# smallest and largest run in brackets, and the load and the core it ran on.
#   page-policy.sh [BUILD-DIR]                 ROUNDS (default 5), CORE (default 7), MB (default 36)
set -euo pipefail
build=${1:-build}
prog="$build/bench/bench_page_policy"
[ -x "$prog" ] || { echo "page-policy: $prog is not built" >&2; exit 1; }
rounds=${ROUNDS:-5} core=${CORE:-7} mb=${MB:-36}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "$mb MB blocks; core $core of $(nproc); load average $(cut -d' ' -f1-3 /proc/loadavg); up $(cut -d' ' -f1 /proc/uptime) s"
for ((r = 0; r < rounds; ++r)); do
  for p in populate large plain; do taskset -c "$core" "$prog" $p "$mb" >>"$out"; done
  for p in plain large populate; do taskset -c "$core" "$prog" $p "$mb" >>"$out"; done
done
python3 - "$out" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    p, *v = line.split()
    rows.setdefault(p, []).append([float(x) for x in v])
def cell(values):
    return "%7.1f [%.1f-%.1f]" % (statistics.median(values), min(values), max(values))
print("%-9s %-24s %-24s %-24s %-24s %s" % ("policy", "first: cpu ms", "first: wall ms", "again: cpu ms",
                                           "again: wall ms", "large pages"))
for p in ("populate", "large", "plain"):
    v = rows[p]
    print("%-9s %-24s %-24s %-24s %-24s %d/%d runs" % (p, cell([x[0] for x in v]), cell([x[1] for x in v]),
          cell([x[2] for x in v]), cell([x[3] for x in v]), sum(1 for x in v if x[4] > 0), len(v)))
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
