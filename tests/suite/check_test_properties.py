#!/usr/bin/env python3
"""Every test a suite program holds runs with the suite's environment, time limit and label.

The sanitizer passes choose tests by these labels (the leak-checked passes take the engine's and
the runs' tests by them), and the tests assume the offscreen platform and a UTF-8 C locale
whoever starts ctest. So each test discovered from a suite program must carry:
  - QT_QPA_PLATFORM=offscreen and LC_ALL=C.UTF-8 in the environment ctest gives it,
  - a TIMEOUT of 600 seconds,
  - exactly its program's name as its label,
and every program named must have tests under its label.

Usage: check_test_properties.py CTEST BUILD_DIR PROGRAM...
"""
import json
import os
import subprocess
import sys

WANTED_ENV = {"QT_QPA_PLATFORM": "offscreen", "LC_ALL": "C.UTF-8"}
WANTED_TIMEOUT = 600.0


def environment(props):
    """The variables a test's ENVIRONMENT and ENVIRONMENT_MODIFICATION properties give it."""
    env = {}
    for entry in props.get("ENVIRONMENT", []):
        name, _, value = entry.partition("=")
        env[name] = value
    for entry in props.get("ENVIRONMENT_MODIFICATION", []):
        name, _, change = entry.partition("=")
        op, _, value = change.partition(":")
        # Only a plain set gives a known value; anything else is not what the suite wants.
        env[name] = value if op == "set" else "<" + change + ">"
    return env


def main():
    ctest, build, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]

    faults = []
    counts = {program: 0 for program in programs}
    for test in tests:
        command = test.get("command") or []
        program = os.path.basename(command[0]) if command else ""
        if program not in counts:
            continue
        counts[program] += 1
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        name = test["name"]
        env = environment(props)
        for var, value in WANTED_ENV.items():
            if env.get(var) != value:
                faults.append(f"{name}: {var} is {env.get(var)!r}, not {value!r}")
        if props.get("TIMEOUT") != WANTED_TIMEOUT:
            faults.append(f"{name}: TIMEOUT is {props.get('TIMEOUT')!r}, not {WANTED_TIMEOUT:g}")
        if props.get("LABELS") != [program]:
            faults.append(f"{name}: LABELS are {props.get('LABELS')!r}, not [{program!r}]")
        stray = [key for key in props if "=" in key]
        if stray:
            faults.append(f"{name}: properties named like values: {stray}")

    for program, count in counts.items():
        if count == 0:
            faults.append(f"{program}: no tests found")
    if faults:
        shown = faults[:20]
        more = f"\n... and {len(faults) - len(shown)} more" if len(faults) > len(shown) else ""
        sys.exit("\n".join(shown) + more)
    print(", ".join(f"{program}: {count} tests" for program, count in counts.items()))


if __name__ == "__main__":
    main()
