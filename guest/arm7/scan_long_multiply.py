#!/usr/bin/env python3
"""Fails when an ARM7 object holds a long multiply (UMULL, SMULL, UMLAL,
SMLAL): our sound CPU model has none. Names the routine that holds it."""
import re, subprocess, sys

objdump, stamp, objects = sys.argv[1], sys.argv[2], sys.argv[3:]
bad = []
for obj in objects:
    text = subprocess.check_output([objdump, "-d", obj]).decode()
    routine = "?"
    for line in text.splitlines():
        m = re.match(r"^[0-9a-f]+ <([^>]+)>:", line)
        if m:
            routine = m.group(1)
            continue
        if re.search(r"\t(umull|smull|umlal|smlal)\w*\s", line):
            bad.append(f"{obj}: {routine}: {line.strip()}")
if bad:
    print("long multiply in ARM7 code:", file=sys.stderr)
    for b in bad:
        print("  " + b, file=sys.stderr)
    sys.exit(1)
open(stamp, "w").write("no long multiplies\n")
