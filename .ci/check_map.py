#!/usr/bin/env python3
"""Fails when docs/architecture.md's map leaves out a file of src/ or tools/: each is named there
in backquotes, as `name.*`, `name.h`, `name.cpp` or `name`."""
import os
import re
import subprocess
import sys

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
files = subprocess.run(["git", "ls-files", "src", "tools"], cwd=top, capture_output=True,
                       text=True, check=True).stdout.split()
named = set(re.findall(r"`([^`\s]+)`", open(os.path.join(top, "docs/architecture.md")).read()))
missing = []
for path in files:
    leaf = os.path.basename(path)
    stem = leaf.split(".")[0]
    if not {leaf, stem, stem + ".*"} & named:
        missing.append(path)
for path in missing:
    print(f"docs/architecture.md does not name {path}")
sys.exit(1 if missing else 0)
