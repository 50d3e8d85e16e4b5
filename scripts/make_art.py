#!/usr/bin/env python3
"""Draws the launcher's pictures (LancherRes/*.png) with nothing but the
standard library: gradients, frames and simple glyph-free shapes."""
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "launcher", "resources", "LancherRes")


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


def button(top, bottom, border, hover):
    def pixel(x, y, w, h):
        if x < 3 or y < 3 or x >= w - 3 or y >= h - 3:
            return border + (255,)
        c = mix(top, bottom, y / h)
        if hover:
            c = mix(c, (255, 255, 255), 0.25)
        return c + (255,)
    return pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    bw, bh = 338, 90
    w, h = 480, 270  # the background is stretched to the window
    png(os.path.join(OUT, "launcherBG.png"), w, h,
        lambda x, y: mix((18, 28, 58), (70, 24, 60), (x / w + y / h) / 2) + (255,))
    for name, top, bottom in [("btnBase", (90, 90, 100), (50, 50, 60)),
                              ("download", (40, 110, 200), (20, 60, 140)),
                              ("install", (200, 140, 30), (140, 90, 10)),
                              ("update", (40, 170, 120), (20, 110, 70)),
                              ("start", (220, 60, 40), (150, 30, 20))]:
        for suffix, hover in (("_1", False), ("_2", True)):
            p = button(top, bottom, (240, 220, 150), hover)
            png(os.path.join(OUT, name + suffix + ".png"), bw, bh, lambda x, y, p=p: p(x, y, bw, bh))
    for suffix, hover in (("_1", False), ("_2", True)):
        p = button((70, 70, 80), (40, 40, 50), (200, 200, 210), hover)
        png(os.path.join(OUT, "ex" + suffix + ".png"), 90, 90, lambda x, y, p=p: p(x, y, 90, 90))
    return 0


if __name__ == "__main__":
    sys.exit(main())
