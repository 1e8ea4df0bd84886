#!/usr/bin/env python3
"""Draws this example's texture: a soft, fibrous paper pattern (256 x 256 RGBA)."""
import math
import struct
import zlib
from pathlib import Path


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                           chunk(b"IEND", b""))


def paper(x, y):
    # Periodic in 256 so that the texture tiles under repeat addressing.
    t = 2 * math.pi / 256
    v = (math.sin(3 * x * t + 2 * math.sin(5 * y * t)) + math.sin(7 * y * t + 3 * math.sin(2 * x * t)) +
         0.5 * math.sin(19 * (x + y) * t) + 0.5 * math.sin(23 * (x - y) * t))
    k = 0.5 + v / 6.0
    return (int(200 + 55 * k), int(180 + 70 * k), int(150 + 60 * (1 - k)), 255)


if __name__ == "__main__":
    here = Path(__file__).resolve().parent
    (here / "textures").mkdir(exist_ok=True)
    png(here / "textures" / "1.png", 256, 256, paper)
