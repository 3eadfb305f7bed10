#!/usr/bin/env python3
"""Whether two B, G, R, A files hold the same colours; alpha is left out, since ours leaves it as
the bitmap keeps it. Exits non-zero, saying how they differ, when they do not."""
import sys

a, b = (open(f, "rb").read() for f in sys.argv[1:3])
if len(a) != len(b):
    sys.exit(f"sizes differ: {len(a)} and {len(b)} bytes")
for i, name in enumerate(("blue", "green", "red")):
    if a[i::4] != b[i::4]:
        sys.exit(f"the {name} bytes differ")
