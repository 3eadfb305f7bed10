#!/usr/bin/env python3
"""The benchmarks' timer: runs in turn, measures each process, and never times a failure.

Checks bench/time-pair on small shell commands: the runs go setup, ours, setup, peer, ... with
the warm-ups first; the peak memory is that of the command itself (a process that fills 64 MiB
against one that sleeps); the wall ratio is that of the two sides (sleeps of 0.3 and 1.5 s); a
command that fails, is killed or whose setup fails stops the timing with the reason and prints
no ratio.

Usage: check_time_pair.py TIME_PAIR WORK_DIR
"""
import os
import re
import subprocess
import sys


def run(timer, *args):
    return subprocess.run([timer, *args], capture_output=True, text=True, timeout=120)


def figures(out, side):
    """(wall median, peak median) of a side's line."""
    m = re.search(r"^%s +wall ([\d.]+) s \[[\d.-]+\] +cpu [\d.]+ s \[[\d.-]+\] +peak ([\d.]+) MiB" % side, out, re.M)
    if not m:
        sys.exit("no figures for %s in:\n%s" % (side, out))
    return float(m.group(1)), float(m.group(2))


def main():
    timer, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = []

    log = os.path.join(work, "order.log")
    if os.path.exists(log):
        os.remove(log)
    done = run(timer, "-n", "2", "-w", "1", "--setup", "echo s >>%s" % log, "--", "echo A >>%s" % log,
               "echo B >>%s" % log)
    order = open(log).read().split() if os.path.exists(log) else []
    if done.returncode != 0 or order != ["s", "A", "s", "B"] * 3:
        failures.append("order: exit %d, runs %s\n%s" % (done.returncode, " ".join(order), done.stderr))
    if not re.search(r"^ratio ours/peer +wall [\d.]+ \[[\d.]+-[\d.]+\] .*\(2 pairs after 1 warm-up\)$", done.stdout,
                     re.M):
        failures.append("order: no ratio line for 2 pairs:\n" + done.stdout)
    if not re.search(r"^load [\d. ]+ before, [\d. ]+ after; \d+ cores$", done.stdout, re.M):
        failures.append("order: no load and cores:\n" + done.stdout)

    fill = "python3 -c 'b = bytearray(b\"x\") * (64 << 20)'"
    done = run(timer, "-n", "2", "-w", "0", "--", fill, "sleep 0.1")
    if done.returncode != 0:
        failures.append("peaks: exit %d\n%s" % (done.returncode, done.stderr))
    else:
        ours_peak, peer_peak = figures(done.stdout, "ours")[1], figures(done.stdout, "peer")[1]
        # A sleep's peak is a few MiB; this checker's own size (ten or more) would show here if the
        # timer measured its child rather than the command.
        if ours_peak < 64 or peer_peak > 8:
            failures.append("peaks: %.1f and %.1f MiB for 64 MiB filled and a sleep" % (ours_peak, peer_peak))

    # Sleeps keep their length on a busy machine, where the work of a process does not.
    done = run(timer, "-n", "3", "-w", "0", "--", "sleep 0.3", "sleep 1.5")
    if done.returncode != 0:
        failures.append("wall: exit %d\n%s" % (done.returncode, done.stderr))
    else:
        ours_wall, peer_wall = figures(done.stdout, "ours")[0], figures(done.stdout, "peer")[0]
        ratio = float(re.search(r"^ratio ours/peer +wall ([\d.]+)", done.stdout, re.M).group(1))
        if ours_wall < 0.3 or peer_wall < 1.5 or not 0.15 < ratio < 0.75:
            failures.append("wall: sleeps of 0.3 and 1.5 s took %.3f and %.3f s, ratio %.3f" % (ours_wall, peer_wall,
                                                                                               ratio))

    # (case, setup, ours, peer, words the message must hold)
    cases = [
        ("peer's exit status", "", "true", "echo broken input >&2; exit 3", ["peer", "status 3", "broken input"]),
        ("ours killed", "", "kill -9 $$", "true", ["our run", "signal 9"]),
        ("setup fails", "false", "true", "true", ["setup", "status 1"]),
    ]
    for name, setup, ours, peer, words in cases:
        done = run(timer, "-n", "2", *(["--setup", setup] if setup else []), "--", ours, peer)
        missing = [w for w in words if w not in done.stderr]
        if done.returncode == 0 or "ratio" in done.stdout or missing:
            failures.append("%s: exit %d, message lacks %s:\n%s%s" % (name, done.returncode, missing, done.stdout,
                                                                     done.stderr))
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
