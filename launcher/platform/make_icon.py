#!/usr/bin/env python3
"""Writes the Windows program's icon: ripples on a dark rounded square, with
four small bars for the buffer passes. 16, 32 and 48 pixels as 32-bit DIBs,
256 pixels as PNG, in one .ico file. Usage: make_icon.py OUT.ico"""

import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
BARS = ((0.95, 0.35, 0.30), (0.98, 0.75, 0.25), (0.35, 0.85, 0.45), (0.30, 0.60, 0.98))


def clamp(v):
    return max(0.0, min(1.0, v))


def pixel(x, y):
    """RGBA in 0..1 at (x, y) in the unit square, y downwards."""
    # Rounded square: distance outside a square of half-size 0.42 with corner radius 0.12.
    qx, qy = abs(x - 0.5) - 0.34, abs(y - 0.5) - 0.34
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - 0.12
    alpha = clamp(0.5 - outside * 64)
    if alpha == 0.0:
        return 0.0, 0.0, 0.0, 0.0
    d = math.hypot(x - 0.58, y - 0.42)
    wave = 0.5 + 0.5 * math.cos(d * 38.0) * math.exp(-d * 3.5)
    r, g, b = 0.06 + 0.25 * wave, 0.10 + 0.55 * wave, 0.22 + 0.70 * wave
    # The four buffer bars along the bottom edge.
    if 0.74 < y < 0.84:
        for i, colour in enumerate(BARS):
            left = 0.18 + i * 0.165
            if left < x < left + 0.13:
                r, g, b = colour
    return r, g, b, alpha


def rgba_rows(size):
    """Rows of bytes (R, G, B, A), top row first, 4x4 supersampled."""
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(4):
                for si in range(4):
                    r, g, b, a = pixel((i + (si + 0.5) / 4) / size, (j + (sj + 0.5) / 4) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / 16
            colour = [acc[k] / acc[3] if acc[3] else 0.0 for k in range(3)]
            row += bytes(int(round(clamp(c) * 255)) for c in (*colour, a))
        rows.append(bytes(row))
    return rows


def dib(size, rows):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(size):
            r, g, b, a = row[4 * i:4 * i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # the alpha channel decides; the mask is all "opaque"
    return header + bytes(pixels) + mask


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = []
    for size in SIZES:
        rows = rgba_rows(size)
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
