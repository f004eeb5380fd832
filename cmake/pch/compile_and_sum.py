#!/usr/bin/env python3
"""Compiles a precompiled header, then writes `<output>.sum` beside it.

GCC's precompiled headers differ byte for byte from one compile to the next, so the compiler cache
could never find an object built against one again. With the cache told to hash the `.sum` instead
(pch_external_checksum), the sum stands for what the header was made from: every file it read (by
content, named relative to the checkout or the build folder) and the command without those folders.
It is written in the same build step as the header, so no consumer can see a stale one.
"""
import hashlib
import os
import subprocess
import sys


def main() -> int:
    source_root, build_root = sys.argv[1], sys.argv[2]
    command = sys.argv[3:]
    rc = subprocess.call(command)
    if rc != 0:
        return rc

    def relative(text: str) -> str:
        for root, name in ((build_root, "<build>"), (source_root, "<source>")):
            text = text.replace(root, name)
        return text

    def value_of(flag: str) -> str:
        i = command.index(flag)
        return command[i + 1]

    output = value_of("-o")
    depfile = value_of("-MF")
    if not os.path.isabs(output):
        output = os.path.join(os.getcwd(), output)
    if not os.path.isabs(depfile):
        depfile = os.path.join(os.getcwd(), depfile)

    with open(depfile, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    _, _, deps = text.partition(": ")
    digest = hashlib.sha256()
    # The compiler's own identity: the same flags on another compiler make another header.
    digest.update(subprocess.run([_compiler(command), "--version"],
                                 capture_output=True, check=True).stdout)
    digest.update("\0".join(relative(a) for a in command).encode())
    for dep in sorted(set(d.replace("\\ ", " ") for d in deps.split())):
        path = dep if os.path.isabs(dep) else os.path.join(os.getcwd(), dep)
        if path.endswith(".gch"):
            continue
        digest.update(b"\0" + relative(os.path.normpath(path)).encode() + b"\0")
        with open(path, "rb") as f:
            digest.update(hashlib.sha256(f.read()).digest())
    with open(output + ".sum", "w", encoding="ascii") as f:
        f.write(digest.hexdigest() + "\n")
    return 0


def _compiler(command):
    # The launcher chain may put ccache (or `cmake -E env ... ccache`) before the compiler: the
    # compiler is the first word after the last launcher word.
    for i, word in enumerate(command):
        if os.path.basename(word) == "ccache":
            return command[i + 1]
    return command[0]


if __name__ == "__main__":
    sys.exit(main())
