#!/usr/bin/env python3
"""Writes the staff devices' new-order alert (our own sound): a bright rising three-note chime,
encoded as MP3 with the Debian package `lame`. Usage: make_notification_sound.py <output.mp3>."""

import math
import struct
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

RATE = 22050


def chime():
    out = []
    notes = [(0.00, 987.77), (0.12, 1318.51), (0.24, 1567.98)]
    n = int(RATE * 0.9)
    for i in range(n):
        t = i / RATE
        v = 0.0
        for start, f in notes:
            if t >= start:
                d = t - start
                v += 0.33 * math.exp(-6.0 * d) * (math.sin(2 * math.pi * f * d) + 0.3 * math.sin(4 * math.pi * f * d))
        out.append(int(max(-1.0, min(1.0, v)) * 26000))
    return out


def main():
    target = Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        wav = Path(folder) / "chime.wav"
        with wave.open(str(wav), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", s) for s in chime()))
        subprocess.run(["lame", "--quiet", "-b", "64", str(wav), str(target)], check=True)


if __name__ == "__main__":
    main()
