#!/usr/bin/env python3
"""Draws the launcher's pictures (launcher/resources/LancherRes/*.png) with
nothing but the standard library, so they can be made again on any machine:
python3 scripts/make_art.py

Shapes are drawn from signed distances (one pixel of soft edge), text with a
small built-in block font; the background is a night landscape."""
import math
import os
import random
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launcher", "resources", "LancherRes")

GOLD = (236, 196, 110)
GOLD_DARK = (150, 110, 40)
WHITE = (255, 255, 255)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


class Canvas:
    """Straight (not premultiplied) RGBA in floats, 0..255 colour, 0..1 alpha."""

    def __init__(self, w, h, colour=(0, 0, 0), alpha=0.0):
        self.w, self.h = w, h
        self.px = [[colour[0], colour[1], colour[2], alpha] for _ in range(w * h)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0:
            return
        p = self.px[y * self.w + x]
        out_a = alpha + p[3] * (1 - alpha)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = (colour[i] * alpha + p[i] * p[3] * (1 - alpha)) / out_a
        p[3] = out_a

    def shape(self, sdf, paint, box=None):
        """Fills where sdf(x, y) < 0 with a soft one-pixel edge; paint(x, y)
        gives (colour, alpha) at a pixel centre."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            cy = y + 0.5
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                cx = x + 0.5
                cover = clamp(0.5 - sdf(cx, cy))
                if cover > 0:
                    colour, alpha = paint(cx, cy)
                    self.blend(x, y, colour, alpha * cover)

    def save(self, name):
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                rows.extend((int(clamp(r, 0, 255)), int(clamp(g, 0, 255)), int(clamp(b, 0, 255)),
                             int(round(clamp(a) * 255))))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
        with open(name if os.path.isabs(name) else os.path.join(OUT, name), "wb") as f:
            f.write(data)


# ---- signed distances

def rounded_rect(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return sdf


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def segment(ax, ay, bx, by, width):
    def sdf(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = clamp((px * dx + py * dy) / (dx * dx + dy * dy))
        return math.hypot(px - dx * t, py - dy * t) - width / 2
    return sdf


def union(*sdfs):
    return lambda x, y: min(s(x, y) for s in sdfs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def solid(colour, alpha=1.0):
    return lambda x, y: (colour, alpha)


def vertical(top, bottom, y0, y1, alpha=1.0):
    return lambda x, y: (mix(top, bottom, clamp((y - y0) / max(1, y1 - y0))), alpha)


# ---- block font for the button texts

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01111", "10000", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "X": ["10001", "01010", "00100", "00100", "00100", "01010", "10001"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    " ": ["00000"] * 7,
}


def text(canvas, word, cx, cy, cell, colour, shadow=True):
    width = (len(word) * 6 - 1) * cell
    x0, y0 = cx - width / 2, cy - 7 * cell / 2
    for dx, dy, c, a in ([(cell * 0.35, cell * 0.45, (0, 0, 0), 0.55)] if shadow else []) + [(0, 0, colour, 1.0)]:
        for i, ch in enumerate(word):
            for row, bits in enumerate(FONT[ch]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        bx, by = x0 + (i * 6 + col) * cell + dx, y0 + row * cell + dy
                        # Cells overlap a little so strokes come out solid.
                        canvas.shape(rounded_rect(bx - 0.3, by - 0.3, bx + cell + 0.3, by + cell + 0.3, 0.01),
                                     solid(c, a), (bx - 1, by - 1, bx + cell + 2, by + cell + 2))


# ---- pictures

def background():
    w, h = 1920, 1080
    rnd = random.Random(7)
    c = Canvas(w, h, alpha=1.0)
    sky = [mix((8, 12, 34), (38, 22, 70), clamp(y / (h * 0.55))) for y in range(h)]
    sky = [mix(s, (120, 46, 70), clamp((y - h * 0.45) / (h * 0.35)) * 0.8) for y, s in enumerate(sky)]
    moon_x, moon_y, moon_r = 1330, 300, 120

    def ridge(x, base, amp, seeds):
        return base - amp * sum(math.sin(x * f + p) * a for f, p, a in seeds)

    layers = []
    for base, amp, colour in ((640, 120, (44, 30, 70)), (760, 90, (28, 20, 48)), (880, 60, (14, 10, 26))):
        seeds = [(rnd.uniform(0.002, 0.012), rnd.uniform(0, 6.3), rnd.uniform(0.3, 1.0)) for _ in range(4)]
        layers.append(([ridge(x, base, amp, seeds) for x in range(w)], colour))
    # A castle on the far ridge, under the moon; the ridge in front hides its foot.
    ridge_top = int(layers[0][0][moon_x])
    cw, ch = 240, 200
    cx0, cy0 = moon_x - cw // 2, ridge_top - 150
    castle = Canvas(cw, ch)
    parts = [rounded_rect(60, 100, 180, ch, 1)]
    for tx, th, tw in ((-70, 90, 28), (-25, 130, 36), (25, 110, 30), (70, 80, 26)):
        x0, top = cw / 2 + tx - tw / 2, 150 - th
        parts.append(rounded_rect(x0, top, x0 + tw, ch, 1))
        for k in range(3):
            bx = x0 + k * (tw - tw / 5) / 2
            parts.append(rounded_rect(bx, top - 8, bx + tw / 5, top + 1, 0.5))
    castle.shape(union(*parts), solid((22, 15, 36)))
    for wx, wy in ((-25, 40), (-25, 70), (25, 55), (-70, 85)):
        castle.shape(rounded_rect(cw / 2 + wx - 3, wy, cw / 2 + wx + 3, wy + 10, 2.5), solid((255, 190, 90), 0.9))
    for y in range(h):
        for x in range(w):
            colour = sky[y]
            d = math.hypot(x - moon_x, y - moon_y)
            glow = math.exp(-max(0, d - moon_r) / 170) * 0.55
            colour = mix(colour, (250, 200, 150), glow)
            if d < moon_r + 1:
                colour = mix(colour, (255, 236, 200), clamp(moon_r + 0.5 - d))
            if cx0 <= x < cx0 + cw and cy0 <= y < cy0 + ch:
                r, g, b, a = castle.px[(y - cy0) * cw + (x - cx0)]
                colour = mix(colour, (r, g, b), a)
            for top, tone in layers:
                if y >= top[x]:
                    haze = clamp((y - top[x]) / 260)
                    colour = mix(tone, (6, 4, 12), haze)
            fog = clamp((y - 820) / 260) * 0.5
            colour = mix(colour, (70, 50, 90), fog)
            vx, vy = (x - w / 2) / (w / 2), (y - h / 2) / (h / 2)
            colour = mix(colour, (0, 0, 0), clamp((vx * vx + vy * vy - 0.5) * 0.5))
            p = c.px[y * w + x]
            p[0], p[1], p[2] = colour
    text(c, "VEQX ONLINE", 560, 200, 8, GOLD)
    for _ in range(700):
        x, y = rnd.randrange(w), rnd.randrange(int(h * 0.55))
        if math.hypot(x - moon_x, y - moon_y) < moon_r + 60 or y >= layers[0][0][x]:
            continue
        c.blend(x, y, (255, 255, 240), rnd.uniform(0.3, 0.9))
    c.save("launcherBG.png")


def title():
    w, h = 964, 50
    c = Canvas(w, h)
    c.shape(lambda x, y: -1, lambda x, y: (mix((6, 8, 20), (20, 16, 40), y / h), 0.78 - 0.25 * (x / w)))
    c.shape(lambda x, y: abs(y - (h - 1.5)) - 0.75, lambda x, y: (GOLD, clamp(1.2 - abs(x - w * 0.3) / (w * 0.7))))
    c.save("title.png")


def title_button(name, icon, hover):
    w, h = 51, 42
    c = Canvas(w, h)
    face = (150, 30, 30) if hover and name == "close" else (60, 60, 90) if hover else (20, 22, 40)
    c.shape(rounded_rect(3, 2, w - 3, h - 2, 7), vertical(mix(face, WHITE, 0.12), face, 2, h - 2, 0.85))
    c.shape(subtract(rounded_rect(3, 2, w - 3, h - 2, 7), rounded_rect(4.5, 3.5, w - 4.5, h - 3.5, 6)),
            solid(GOLD if hover else GOLD_DARK, 0.9))
    c.shape(icon(w / 2, h / 2), solid(WHITE if hover else (220, 220, 230)))
    c.save("%s_%d.png" % (name, 2 if hover else 1))


def medallion(name, icon, hover):
    s = 72
    c = Canvas(s, s)
    if hover:
        c.shape(circle(36, 36, 35), lambda x, y: (GOLD, clamp(1 - math.hypot(x - 36, y - 36) / 36) * 0.8))
    c.shape(circle(36, 36, 30), vertical((70, 60, 110) if hover else (40, 36, 70), (14, 12, 30), 6, 66))
    c.shape(ring(36, 36, 30, 3), solid(GOLD if hover else GOLD_DARK))
    c.shape(icon(36, 36), solid(WHITE if hover else (225, 215, 190)))
    c.save("%s_%d.png" % (name, 2 if hover else 1))


def house(cx, cy):
    roof = union(segment(cx - 17, cy - 1, cx, cy - 16, 5), segment(cx, cy - 16, cx + 17, cy - 1, 5))
    body = subtract(rounded_rect(cx - 12, cy - 4, cx + 12, cy + 16, 2), rounded_rect(cx - 4, cy + 4, cx + 4, cy + 17, 1))
    return union(roof, body)


def people(cx, cy):
    return union(circle(cx - 8, cy - 9, 6), circle(cx + 9, cy - 7, 5),
                 subtract(circle(cx - 8, cy + 14, 13), lambda x, y: (cy + 14) - y),
                 subtract(circle(cx + 9, cy + 14, 11), lambda x, y: (cy + 14) - y))


def headset(cx, cy):
    band = subtract(ring(cx, cy, 16, 4), lambda x, y: cy - y)
    pads = union(rounded_rect(cx - 20, cy - 2, cx - 11, cy + 13, 3), rounded_rect(cx + 11, cy - 2, cx + 20, cy + 13, 3))
    mic = union(segment(cx + 15, cy + 12, cx + 6, cy + 19, 3), circle(cx + 4, cy + 19, 3))
    return union(band, pads, mic)


def gear(cx, cy):
    teeth = [segment(cx + 17 * math.cos(a), cy + 17 * math.sin(a), cx + 27 * math.cos(a), cy + 27 * math.sin(a), 9)
             for a in [i * math.pi / 4 for i in range(8)]]
    return subtract(union(circle(cx, cy, 20), *teeth), circle(cx, cy, 8))


def option_button(hover):
    s = 90
    c = Canvas(s, s)
    c.shape(circle(45, 45, 42), vertical((80, 70, 120) if hover else (44, 40, 76), (16, 14, 32), 3, 87))
    c.shape(ring(45, 45, 42, 4), solid(GOLD if hover else GOLD_DARK))
    c.shape(gear(45, 45), solid(WHITE if hover else (225, 215, 190)))
    c.save("ex_%d.png" % (2 if hover else 1))


def play_button(name, word, top, bottom, hover):
    w, h = 338, 90
    c = Canvas(w, h)
    if hover:
        top, bottom = mix(top, WHITE, 0.22), mix(bottom, WHITE, 0.12)
    outer = rounded_rect(2, 2, w - 2, h - 2, 16)
    c.shape(outer, vertical(top, bottom, 2, h - 2))
    # A sheen on the upper half and the gold frame.
    c.shape(rounded_rect(8, 6, w - 8, h / 2, 12), lambda x, y: (WHITE, 0.16 * (1 - (y - 6) / (h / 2 - 6))))
    c.shape(subtract(outer, rounded_rect(6, 6, w - 6, h - 6, 12)), vertical(GOLD, GOLD_DARK, 2, h - 2))
    # The spinner's place at the left end.
    c.shape(lambda x, y: abs(x - 82) - 1, solid((0, 0, 0), 0.25), (80, 10, 84, h - 10))
    text(c, word, 82 + (w - 82) / 2, h / 2, 5 if len(word) <= 6 else 4, WHITE)
    c.save("%s_%d.png" % (name, 2 if hover else 1))


def spinner(frame):
    s = 63
    c = Canvas(s, s)
    c.shape(ring(31.5, 31.5, 24, 6), solid((255, 255, 255), 0.18))
    sweep = 2 * math.pi * frame / 19

    def arc(x, y):
        a = (math.atan2(y - 31.5, x - 31.5) + math.pi / 2) % (2 * math.pi)
        d = abs(math.hypot(x - 31.5, y - 31.5) - 24) - 3.5
        return d if a <= sweep else max(d, 1.0)
    c.shape(arc, lambda x, y: (mix((90, 200, 255), GOLD, frame / 19), 1.0))
    c.shape(circle(31.5, 7.5, 4.5), solid(WHITE))
    c.save("downloadper_%d.png" % frame)


def blank():
    c = Canvas(41, 40)
    c.shape(rounded_rect(2, 2, 39, 38, 6), solid((6, 8, 20), 0.75))
    c.shape(subtract(rounded_rect(2, 2, 39, 38, 6), rounded_rect(3.5, 3.5, 37.5, 36.5, 5)), solid(GOLD_DARK))
    c.save("blank.png")


def progress(name, left, right):
    w, h = 140, 48
    c = Canvas(w, h)
    c.shape(rounded_rect(1, 10, w - 1, h - 10, 13), lambda x, y: (mix(left, right, x / w), 1.0))
    c.shape(rounded_rect(4, 12, w - 4, h / 2, 8), solid(WHITE, 0.25))
    c.save(name)


def options_panel():
    w, h = 205, 128
    c = Canvas(w, h)
    c.shape(rounded_rect(1, 1, w - 1, h - 1, 10), vertical((26, 22, 48), (8, 8, 20), 1, h - 1, 0.92))
    c.shape(subtract(rounded_rect(1, 1, w - 1, h - 1, 10), rounded_rect(3, 3, w - 3, h - 3, 8)), solid(GOLD))
    c.save("optionsBG.png")


ICON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launcher", "resources", "desktop",
                    "veq-launcher.png")


def app_icon():
    """The desktop menu's icon: the Play button's spinner medallion on a
    rounded square (128 x 128)."""
    s = 128
    c = Canvas(s, s)
    c.shape(rounded_rect(4, 4, s - 4, s - 4, 24), vertical((60, 54, 100), (14, 12, 30), 4, s - 4))
    c.shape(subtract(rounded_rect(4, 4, s - 4, s - 4, 24), rounded_rect(9, 9, s - 9, s - 9, 20)),
            vertical(GOLD, GOLD_DARK, 4, s - 4))
    c.shape(ring(64, 64, 36, 10), solid((255, 255, 255), 0.18))

    def arc(x, y):
        a = (math.atan2(y - 64, x - 64) + math.pi / 2) % (2 * math.pi)
        d = abs(math.hypot(x - 64, y - 64) - 36) - 6
        return d if a <= 1.5 * math.pi else max(d, 1.0)
    c.shape(arc, lambda x, y: (mix((90, 200, 255), GOLD, 0.5), 1.0))
    c.shape(segment(64, 46, 64, 74, 9), solid(WHITE))
    c.shape(union(segment(52, 66, 64, 80, 8), segment(76, 66, 64, 80, 8)), solid(WHITE))
    c.save(os.path.abspath(ICON))


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(os.path.dirname(ICON), exist_ok=True)
    app_icon()
    for hover in (False, True):
        title_button("min", lambda cx, cy: rounded_rect(cx - 10, cy + 4, cx + 10, cy + 8, 2), hover)
        title_button("close", lambda cx, cy: union(segment(cx - 9, cy - 9, cx + 9, cy + 9, 4),
                                                   segment(cx - 9, cy + 9, cx + 9, cy - 9, 4)), hover)
        medallion("main", house, hover)
        medallion("fb", people, hover)
        medallion("cs", headset, hover)
        option_button(hover)
        for name, word, top, bottom in [("btnBase", "CHECKING", (92, 92, 110), (40, 40, 56)),
                                        ("download", "DOWNLOAD", (50, 130, 220), (16, 54, 130)),
                                        ("install", "INSTALL", (226, 150, 40), (140, 80, 8)),
                                        ("update", "UPDATE", (50, 190, 130), (12, 100, 64)),
                                        ("start", "START", (224, 64, 44), (130, 20, 16))]:
            play_button(name, word, top, bottom, hover)
    for frame in range(1, 20):
        spinner(frame)
    blank()
    progress("progressCurrent.png", (40, 160, 230), (110, 220, 255))
    progress("progressTotal.png", (200, 140, 30), (250, 220, 120))
    options_panel()
    title()
    background()
    return 0


if __name__ == "__main__":
    sys.exit(main())
