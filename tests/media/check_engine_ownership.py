#!/usr/bin/env python3
"""Fails when the media code (the binding, the engine and the components) gives something back
by hand on the way out of a failure: a catch-all block that rethrows (it can only be there to
release what the code before it held, which a holder releases on every way out) or a goto. Failures that are turned into the task's
error, or swallowed on purpose, do not rethrow and pass.

The check first proves itself on a small tree with planted blocks (a release-and-rethrow over
several lines, one on a single line, one behind a comment in the catch, a goto) beside the
blocks it must leave alone, then checks the real tree.

Usage: check_engine_ownership.py SOURCE_ROOT
"""
import os
import re
import sys
import tempfile

FOLDERS = ("media",)
CATCH_ALL = re.compile(r"\bcatch\s*\(\s*\.\.\.\s*\)\s*\{")
RETHROW = re.compile(r"\bthrow\s*;")
GOTO = re.compile(r"\bgoto\s+\w+\s*;")


def strip_comments_and_strings(text):
    """The code with comments, string and character literals blanked (newlines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def block_end(code, open_brace):
    """The index just past the brace that closes the one at open_brace."""
    depth = 0
    for k in range(open_brace, len(code)):
        if code[k] == "{":
            depth += 1
        elif code[k] == "}":
            depth -= 1
            if depth == 0:
                return k + 1
    return len(code)


def offenders(root):
    found = []
    for folder in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    code = strip_comments_and_strings(f.read())
                for m in CATCH_ALL.finditer(code):
                    body = code[m.end() - 1:block_end(code, m.end() - 1)]
                    if RETHROW.search(body):
                        line = code.count("\n", 0, m.start()) + 1
                        found.append(f"{rel}:{line}: a catch-all block releases and rethrows")
                for m in GOTO.finditer(code):
                    line = code.count("\n", 0, m.start()) + 1
                    found.append(f"{rel}:{line}: goto")
    return sorted(found)


def self_check():
    """The planted blocks are found; the blocks that record or swallow a failure, and the words
    in comments and texts, are not."""
    files = {
        "media/engine/steps.cpp": (
            "void A() {\n"
            "  try {\n"
            "    Step();\n"
            "  } catch (...) {\n"
            "    ff::av_frame_unref(frame);\n"
            "    throw;\n"
            "  }\n"
            "}\n"
            "void B() { try { Step(); } catch ( ... ) { Free(p); throw ; } }\n"
            "void C() {\n"
            "  for (;;) {\n"
            "    if (Bad()) goto done;\n"
            "  }\n"
            "done:;\n"
            "}\n"
        ),
        "media/engine/kept.cpp": (
            "// A catch (...) { throw; } in a comment, and a goto done; too.\n"
            "void D() {\n"
            "  try {\n"
            "    Step();\n"
            "  } catch (...) {\n"
            "    failure = CurrentFailureText();  /* not a throw; */\n"
            "  }\n"
            "  try { Step(); } catch (const Exception& e) { Note(e); throw; }\n"
            "  Log(\"catch (...) { throw; } goto x;\");\n"
            "}\n"
        ),
        "media/engine/nested.h": (
            "inline void E() {\n"
            "  try {\n"
            "    Step();\n"
            "  } catch (...) {\n"
            "    if (held) {\n"
            "      Release(held);\n"
            "    }\n"
            "    throw;\n"
            "  }\n"
            "}\n"
        ),
        "media/components/hooks.cpp": "void F() { try { G(); } catch (...) { Unlock(); throw; } }\n",
        "platform/elsewhere.cpp": "void H() { try { G(); } catch (...) { throw; } }\n",
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = offenders(root)
    wanted = [
        "media/components/hooks.cpp:1: a catch-all block releases and rethrows",
        "media/engine/nested.h:4: a catch-all block releases and rethrows",
        "media/engine/steps.cpp:12: goto",
        "media/engine/steps.cpp:4: a catch-all block releases and rethrows",
        "media/engine/steps.cpp:9: a catch-all block releases and rethrows",
    ]
    if found != wanted:
        print("the check does not find what was planted:", found)
        return False
    return True


def main():
    if not self_check():
        return 1
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    if not os.path.isdir(os.path.join(root, FOLDERS[0])):
        print(f"no {FOLDERS[0]} folder under {root}")
        return 1
    problems = offenders(root)
    for p in problems:
        print(p)
    print(f"{len(problems)} hand-made releases on the way out of a failure in the media code")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
