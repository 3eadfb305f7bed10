#!/usr/bin/env python3
"""Fails when a file under app/ other than the main window's own files and the program's start-up
includes the main window's header: the runs and the dialogs reach the window only through the run
host, so that they can be driven without it.

The check first proves itself on a small tree with an include planted in a run file, in the crop
dialog and in the run dialog's header, then checks the real tree.

Usage: check_window_includes.py SOURCE_ROOT
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
WINDOW_HEADER = "main_window.h"
# The window's own files, and the start-up that creates it.
ALLOWED = re.compile(r"^app/(main_window[a-z_]*\.(h|cpp)|program\.cpp|main\.cpp)$")


def offenders(root):
    found = []
    app = os.path.join(root, "app")
    for dirpath, _, files in os.walk(app):
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            if ALLOWED.match(rel):
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and os.path.basename(m.group(1)) == WINDOW_HEADER:
                        found.append(f"{rel}:{number}: includes {m.group(1)}")
    return found


def self_check():
    """The planted includes are found, and the window's own files and the start-up pass."""
    files = {
        "app/main_window.h": "#pragma once\n",
        "app/main_window_runs.cpp": '#include "app/main_window.h"\n',
        "app/program.cpp": '#include "app/main_window.h"\n',
        "app/frame_run.cpp": '#include "app/frame_run.h"\n#include "app/main_window.h"\n',
        "app/crop_dialogs.cpp": '#include "main_window.h"\n',
        "app/run_progress_dialog.cpp": '#include "app/run_progress_dialog.h"\n',
        "app/run_progress_dialog.h": '#pragma once\n# include <app/main_window.h>\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = sorted(offenders(root))
    wanted = [
        "app/crop_dialogs.cpp:1: includes main_window.h",
        "app/frame_run.cpp:2: includes app/main_window.h",
        "app/run_progress_dialog.h:2: includes app/main_window.h",
    ]
    if found != wanted:
        print("the check does not find the planted includes:", found)
        return False
    return True


def main():
    if not self_check():
        return 1
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    if not os.path.isdir(os.path.join(root, "app")):
        print(f"no app/ folder under {root}")
        return 1
    problems = offenders(root)
    for p in problems:
        print(p)
    print(f"{len(problems)} files outside the main window include its header")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
