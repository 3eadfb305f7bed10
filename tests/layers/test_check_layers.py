#!/usr/bin/env python3
"""The layer check itself: it accepts includes that point down and refuses each one that points
up, in small trees made here and in a copy of the imaging library with an upward include planted
in it.

Usage: test_check_layers.py SOURCE_ROOT
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layers.py")


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout


def tree_with(source, header):
    """A tree of two files: `source` including `header` (both relative paths)."""
    root = tempfile.mkdtemp(prefix="layers-")
    for path, text in ((header, "#pragma once\n"), (source, f'#include "{header}"\n')):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return root


# (including file, included header, allowed)
CASES = [
    ("imaging/io/a.cpp", "imaging/core/b.h", True),
    ("imaging/proc/a.cpp", "imaging/io/b.h", True),
    ("imaging/view/a.cpp", "imaging/proc/b.h", True),
    ("imaging/dialogs/a.cpp", "imaging/view/b.h", True),
    ("tests/imaging/view/a.cpp", "imaging/io/b.h", True),
    ("app/a.cpp", "imaging/dialogs/b.h", True),
    ("imaging/core/a.cpp", "imaging/formats/b.h", False),
    ("imaging/formats/a.cpp", "imaging/io/b.h", False),
    ("imaging/io/a.cpp", "imaging/proc/b.h", False),
    ("imaging/io/a.cpp", "imaging/view/b.h", False),
    ("imaging/io/a.cpp", "imaging/dialogs/b.h", False),
    ("imaging/proc/a.cpp", "imaging/view/b.h", False),
    ("imaging/view/a.cpp", "imaging/dialogs/b.h", False),
    ("tests/imaging/io/a.cpp", "imaging/view/b.h", False),
    ("media/engine/a.cpp", "media/components/b.h", False),
    ("imaging/core/a.cpp", "app/b.h", False),
]


def main():
    source_root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", ".."))
    failures = []
    for source, header, allowed in CASES:
        root = tree_with(source, header)
        try:
            code, out = run_check(root)
        finally:
            shutil.rmtree(root)
        refused = code != 0 and f"{source}:1: includes {header}" in out
        if allowed and code != 0:
            failures.append(f"{source} -> {header} is refused but points down:\n{out}")
        if not allowed and not refused:
            failures.append(f"{source} -> {header} points up and is not refused:\n{out}")

    # The real library passes, and fails once a single upward include is planted in it.
    root = tempfile.mkdtemp(prefix="layers-")
    try:
        shutil.copytree(os.path.join(source_root, "imaging"), os.path.join(root, "imaging"))
        code, out = run_check(root)
        if code != 0:
            failures.append(f"the imaging library as it is is refused:\n{out}")
        planted = os.path.join(root, "imaging", "io", "ie_zodiver_io.cpp")
        with open(planted, "a", encoding="utf-8") as f:
            f.write('#include "imaging/view/ie_view.h"\n')
        code, out = run_check(root)
        if code == 0 or "imaging/io/ie_zodiver_io.cpp" not in out or "io may not include imaging/view" not in out:
            failures.append(f"an include of the view planted in the I/O component is not refused:\n{out}")
    finally:
        shutil.rmtree(root)

    for failure in failures:
        print(failure)
    print(f"{len(CASES) + 2} cases, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
