#!/usr/bin/env python3
"""Rewrites the unity batches CMake generated to include their files relative to the checkout.

CMake names each file of a batch by its absolute path, so a clone in another folder compiles other
text and the compiler cache finds nothing it built before. The checkout is on every library's include
path, so the relative names find the same files.

CMake writes a batch again at every configure when its text differs from what it generates, which
ours always does. A batch rewritten to the same text as last time gets back the time stamp it had
then, so its object (built from that text) is not rebuilt and nothing relinks.
"""
import hashlib
import json
import os
import sys


def main() -> int:
    root = os.path.realpath(sys.argv[1])
    build = os.path.realpath(sys.argv[2])
    prefix = f'#include "{root}/'
    ledger_path = os.path.join(build, "relative_unity.json")
    try:
        with open(ledger_path, encoding="utf-8") as f:
            ledger = json.load(f)
    except (OSError, ValueError):
        ledger = {}
    for folder, _, files in os.walk(build):
        if os.path.basename(folder) != "Unity":
            continue
        for name in files:
            if not name.startswith("unity_") or not name.endswith((".cxx", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if prefix not in text:
                continue
            relative = text.replace(prefix, '#include "')
            digest = hashlib.sha256(relative.encode()).hexdigest()
            mtime = os.stat(path).st_mtime_ns
            seen = ledger.get(path)
            if seen and seen["sha256"] == digest:
                mtime = seen["mtime_ns"]
            with open(path, "w", encoding="utf-8") as f:
                f.write(relative)
            os.utime(path, ns=(mtime, mtime))
            ledger[path] = {"sha256": digest, "mtime_ns": mtime}
    with open(ledger_path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(ledger, f)
    os.replace(ledger_path + ".tmp", ledger_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
