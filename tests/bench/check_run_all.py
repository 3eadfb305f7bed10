#!/usr/bin/env python3
"""`make bench` runs every benchmark and fails at the end when one failed.

Copies bench/run-all.sh beside three stand-in scripts, the second of which fails, and gives it
a build folder with two programs: one whose source holds benchmark cases (it fails) and one
whose source holds none (a whole-process job that only its script can start). All three
scripts and the first program must run, the results name each with its exit status, the run
must fail, and the job program must not have been started.

Usage: check_run_all.py RUN_ALL WORK_DIR
"""
import os
import shutil
import stat
import subprocess
import sys


def script(path, body):
    with open(path, "w") as f:
        f.write("#!/usr/bin/env bash\n" + body + "\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def main():
    run_all, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    bench, programs = os.path.join(work, "bench"), os.path.join(work, "build", "bench")
    os.makedirs(bench)
    os.makedirs(programs)
    shutil.copy(run_all, bench)
    ran = os.path.join(work, "ran")
    for name, status in (("a", 0), ("b", 3), ("c", 0)):
        script(os.path.join(bench, "compare-%s.sh" % name), 'echo %s >>"%s"; exit %d' % (name, ran, status))
    with open(os.path.join(bench, "bench_cases.cpp"), "w") as f:
        f.write("BENCHMARK(Case);\n")
    script(os.path.join(programs, "bench_cases"), 'echo cases >>"%s"; exit 4' % ran)
    with open(os.path.join(bench, "bench_job.cpp"), "w") as f:
        f.write("int main() { return 2; }\n")
    script(os.path.join(programs, "bench_job"), 'echo job >>"%s"; exit 2' % ran)

    done = subprocess.run(["bash", os.path.join(bench, "run-all.sh"), "build"], cwd=work, capture_output=True,
                          text=True, timeout=60)
    failures = []
    order = open(ran).read().split() if os.path.exists(ran) else []
    if order != ["a", "b", "c", "cases"]:
        failures.append("ran %s, not a, b, c and the cases" % order)
    results = done.stdout[done.stdout.find("=== results"):]
    for line in ("passed  compare-a.sh", "FAILED  compare-b.sh (exit status 3)", "passed  compare-c.sh",
                 "FAILED  bench_cases (exit status 4)"):
        if line not in results:
            failures.append("the results lack %r" % line)
    if done.returncode == 0:
        failures.append("the run passed with two failures")
    if failures:
        sys.exit("\n".join(failures) + "\n--- output:\n" + done.stdout + done.stderr)


if __name__ == "__main__":
    main()
