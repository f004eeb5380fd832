#!/usr/bin/env python3
"""Writes our own MP3 sounds, encoded with the Debian package `lame`: the staff devices' new-order
alert (a bright rising three-note chime, notification.mp3) and the table payment's chime (two rising
notes, the second held, payment_success.mp3), each with the 16-bit mono WAV rendition that the
application plays (notification.wav, payment_success.wav). Usage: make_notification_sound.py
<output folder>."""

import math
import subprocess
import sys
import tempfile
from pathlib import Path

from make_kitchen_sounds import RATE, write_wav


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


def payment():
    out = []
    n = int(RATE * 0.8)
    for i in range(n):
        t = i / RATE
        f, start = (1046.5, 0.0) if t < 0.16 else (1568.0, 0.16)
        env = math.exp(-6.0 * (t - start))
        v = 0.7 * math.sin(2 * math.pi * f * t) + 0.3 * math.sin(2 * math.pi * 2 * f * t)
        out.append(int(max(-1.0, min(1.0, v * env)) * 24000))
    return out


def write_mp3(target, samples):
    with tempfile.TemporaryDirectory() as folder:
        wav = Path(folder) / "sound.wav"
        write_wav(wav, samples)
        subprocess.run(["lame", "--quiet", "-b", "64", str(wav), str(target)], check=True)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    folder.mkdir(parents=True, exist_ok=True)
    for name, samples in (("notification", chime()), ("payment_success", payment())):
        write_mp3(folder / (name + ".mp3"), samples)
        write_wav(folder / (name + ".wav"), samples)


if __name__ == "__main__":
    main()
