#!/usr/bin/env python3
"""Generates the demo game's releases: four folders 1.0.0, 1.0.1, 1.1.0 and
1.1.1 below OUT, each a complete game folder (the demo client under its
three names, generated pictures, maps and texts), and OUT/promo.png.

    make_demo_game.py OUT CLIENT_DIR

Each release changes a few files of the one before it, adds some and
removes one, as a real game's updates do. Everything is drawn here; no
picture is stored anywhere."""
import os
import random
import shutil
import struct
import sys
import zlib

CLIENTS = ("VEQ_English.exe", "VEQ_JianTi.exe", "VEQ_FanTi.exe")
RELEASES = ("1.0.0", "1.0.1", "1.1.0", "1.1.1")


def png(path, width, height, pixel):
    """An RGBA picture of pixel(x, y) for every point."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    with open(path, "wb") as f:
        f.write(data + chunk(b"IEND", b""))


def landscape(seed):
    """A sky, hills and a sun whose place depends on the seed."""
    rnd = random.Random(seed)
    sun_x, sun_y = rnd.randint(40, 280), rnd.randint(20, 70)
    hill = [rnd.uniform(0.5, 0.8) for _ in range(4)]

    def pixel(x, y):
        ground = 180 * (hill[0] + 0.1 * ((x * hill[1]) % 7) / 7 - 0.08 * ((x // 40) % 3))
        if (x - sun_x) ** 2 + (y - sun_y) ** 2 < 300:
            return (255, 220, 90, 255)
        if y > ground:
            return (40, int(120 + 60 * hill[2]), 50, 255)
        return (80 + y // 3, 140 + y // 4, 230, 255)

    return pixel


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def game_map(seed, size):
    rnd = random.Random(seed)
    return bytes(rnd.getrandbits(8) for _ in range(size))


def release(out, client_dir, index):
    folder = os.path.join(out, RELEASES[index])
    shutil.rmtree(folder, ignore_errors=True)
    for name in CLIENTS:
        target = os.path.join(folder, name)
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(os.path.join(client_dir, name), target)
        os.chmod(target, 0o755)
    write(os.path.join(folder, "readme.txt"), ("Demo game %s\n" % RELEASES[index]).encode())
    # The title picture changes with every release; the maps with 1.1.0.
    os.makedirs(os.path.join(folder, "data", "art"), exist_ok=True)
    png(os.path.join(folder, "data", "art", "title.png"), 320, 180, landscape(index))
    png(os.path.join(folder, "data", "art", "map_icon.png"), 64, 64, landscape(100))
    write(os.path.join(folder, "data", "maps", "town.map"), game_map(1 if index < 2 else 11, 300000))
    write(os.path.join(folder, "data", "maps", "forest.map"), game_map(2, 200000))
    write(os.path.join(folder, "data", "text", "中文.txt"), "欢迎来到演示游戏\n".encode())
    if index < 1:
        write(os.path.join(folder, "data", "old", "intro.txt"), b"removed in 1.0.1\n")
    if index >= 1:
        write(os.path.join(folder, "data", "sound", "theme.ogg"), game_map(3, 120000))
    if index >= 3:
        write(os.path.join(folder, "data", "text", "news.txt"), b"Release 1.1.1 brings a new launcher.\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out, client_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for index in range(len(RELEASES)):
        release(out, client_dir, index)
    png(os.path.join(out, "promo.png"), 400, 225, landscape(7))


if __name__ == "__main__":
    main()
