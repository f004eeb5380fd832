#!/usr/bin/env python3
"""Writes the kitchen display's two sounds (our own): a short two-tone bell as 16-bit mono WAV, and a
longer pulsing alarm in an MPEG-4 audio file holding uncompressed 16-bit samples ('sowt'), so no
encoder is needed, with the WAV rendition of the alarm that the application plays
(kitchen_alarm.wav). Usage: make_kitchen_sounds.py <output folder>."""

import math
import struct
import sys
import wave
from pathlib import Path

RATE = 22050


def bell():
    out = []
    n = int(RATE * 0.9)
    for i in range(n):
        t = i / RATE
        env = math.exp(-5.0 * t)
        v = 0.55 * math.sin(2 * math.pi * 1318.5 * t) + 0.30 * math.sin(2 * math.pi * 1975.5 * t) \
            + 0.15 * math.sin(2 * math.pi * 2637.0 * t)
        out.append(int(max(-1.0, min(1.0, v * env)) * 26000))
    return out


def alarm():
    out = []
    n = int(RATE * 2.4)
    for i in range(n):
        t = i / RATE
        beep = int(t / 0.2) % 2 == 0
        f = 880.0 if int(t / 0.4) % 2 == 0 else 660.0
        v = math.sin(2 * math.pi * f * t) if beep else 0.0
        out.append(int(v * 24000))
    return out


def write_wav(path, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples))


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


MATRIX = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)


def write_m4a(path, samples):
    n = len(samples)
    data = b"".join(struct.pack("<h", s) for s in samples)
    ftyp = box(b"ftyp", b"M4A " + struct.pack(">I", 0) + b"M4A mp42isom")
    mvhd = full(b"mvhd", 0, 0, struct.pack(">IIII", 0, 0, RATE, n) + struct.pack(">IH", 0x10000, 0x100)
                + b"\0" * 10 + MATRIX + b"\0" * 24 + struct.pack(">I", 2))
    tkhd = full(b"tkhd", 0, 7, struct.pack(">IIIII", 0, 0, 1, 0, n) + b"\0" * 8
                + struct.pack(">HHHH", 0, 0, 0x100, 0) + MATRIX + struct.pack(">II", 0, 0))
    mdhd = full(b"mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, RATE, n, 0x55C4, 0))
    hdlr = full(b"hdlr", 0, 0, struct.pack(">I", 0) + b"soun" + b"\0" * 12 + b"SoundHandler\0")
    smhd = full(b"smhd", 0, 0, struct.pack(">HH", 0, 0))
    dinf = box(b"dinf", full(b"dref", 0, 0, struct.pack(">I", 1) + full(b"url ", 0, 1, b"")))
    entry = box(b"sowt", b"\0" * 6 + struct.pack(">H", 1) + struct.pack(">HHI", 0, 0, 0)
                + struct.pack(">HHHH", 1, 16, 0, 0) + struct.pack(">I", RATE << 16))
    stsd = full(b"stsd", 0, 0, struct.pack(">I", 1) + entry)
    stts = full(b"stts", 0, 0, struct.pack(">III", 1, n, 1))
    stsc = full(b"stsc", 0, 0, struct.pack(">IIII", 1, 1, n, 1))
    stsz = full(b"stsz", 0, 0, struct.pack(">II", 2, n))

    def moov_with(offset):
        stco = full(b"stco", 0, 0, struct.pack(">II", 1, offset))
        stbl = box(b"stbl", stsd + stts + stsc + stsz + stco)
        minf = box(b"minf", smhd + dinf + stbl)
        mdia = box(b"mdia", mdhd + hdlr + minf)
        trak = box(b"trak", tkhd + mdia)
        return box(b"moov", mvhd + trak)

    moov = moov_with(0)
    offset = len(ftyp) + len(moov) + 8
    moov = moov_with(offset)
    Path(path).write_bytes(ftyp + moov + box(b"mdat", data))


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    folder.mkdir(parents=True, exist_ok=True)
    write_wav(folder / "kitchen_bell.wav", bell())
    write_m4a(folder / "kitchen_alarm.m4a", alarm())
    write_wav(folder / "kitchen_alarm.wav", alarm())


if __name__ == "__main__":
    main()
