#!/usr/bin/env python3
"""Draws the pictures of the feedback widgets (toast background and icons, HUD success icon, the
free-call ringing frames, the confirmation bar's arrow) into resources/images as @2x PNGs.
Plain Python: shapes are sampled 4 x 4 per pixel for smooth edges."""
import math
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
SS = 4  # samples per pixel side


def png(path, w, h, rgba):
    raw = b"".join(b"\0" + bytes(rgba[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def render(w, h, shade):
    """shade(x, y) -> (r, g, b, a) in 0..1 at a point (pixel units); averaged over samples."""
    out = bytearray(w * h * 4)
    for py in range(h):
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            i = (py * w + px) * 4
            if a > 0:
                out[i:i + 4] = bytes([round(acc[0] / acc[3] * 255), round(acc[1] / acc[3] * 255),
                                      round(acc[2] / acc[3] * 255), round(a * 255)])
    return out


def seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def rounded_box(x, y, w, h, r):
    qx = abs(x - w / 2) - (w / 2 - r)
    qy = abs(y - h / 2) - (h / 2 - r)
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r <= 0


WHITE = (1, 1, 1, 1)
CLEAR = (0, 0, 0, 0)


def toast_bg():
    w = h = 32  # 16 points; the 6-point caps keep the 5-point corners, the solid middle stretches
    return w, h, render(w, h, lambda x, y: (0, 0, 0, 0.75) if rounded_box(x, y, w, h, 10) else CLEAR)


def ring_icon(size, mark):
    c = size / 2
    stroke = size * 0.08

    def shade(x, y):
        d = math.hypot(x - c, y - c)
        if abs(d - (c - stroke)) <= stroke / 2:
            return WHITE
        if mark(x / size, y / size) <= stroke / size / 2:
            return WHITE
        return CLEAR
    return size, size, render(size, size, shade)


def check(u, v):
    return min(seg_dist(u, v, 0.28, 0.52, 0.44, 0.68), seg_dist(u, v, 0.44, 0.68, 0.73, 0.36))


def cross(u, v):
    return min(seg_dist(u, v, 0.33, 0.33, 0.67, 0.67), seg_dist(u, v, 0.67, 0.33, 0.33, 0.67))


def arrow():
    w = h = 24

    def shade(x, y):
        d = min(seg_dist(x, y, 9, 5, 16, 12), seg_dist(x, y, 16, 12, 9, 19))
        return WHITE if d <= 1.5 else CLEAR
    return w, h, render(w, h, shade)


def phone_frame(index):
    """A handset in a white disc; frames 2 to 10 send out one, two, three sound waves in turn."""
    w, h = 250, 208
    cx, cy = w / 2, h / 2
    waves = 0 if index == 1 else (index - 2) % 3 + 1
    blue = (0x3A / 255, 0x87 / 255, 0xCD / 255, 1)

    def handset(x, y):
        # A thick arc from the ear piece to the mouth piece, with two end caps.
        dx, dy = x - (cx - 10), y - (cy - 8)
        d = math.hypot(dx, dy)
        ang = math.atan2(dy, dx)
        on_arc = abs(d - 34) <= 9 and math.radians(60) <= ang <= math.radians(210)
        caps = [(cx - 10 + 34 * math.cos(math.radians(a)), cy - 8 + 34 * math.sin(math.radians(a)))
                for a in (60, 210)]
        on_cap = any(math.hypot(x - px, y - py) <= 13 for px, py in caps)
        return on_arc or on_cap

    def shade(x, y):
        d = math.hypot(x - cx, y - cy)
        for k in range(waves):
            r = 70 + 14 * k
            ang = math.degrees(math.atan2(y - cy, x - cx))
            if abs(d - r) <= 3 and -60 <= ang <= -10:
                return WHITE
        if d <= 62:
            return blue if handset(x, y) else WHITE
        return CLEAR
    return w, h, render(w, h, shade)


def main():
    os.makedirs(OUT, exist_ok=True)
    pictures = {
        "Toast_BG": toast_bg(),
        "Toast_Icon_Success": ring_icon(40, check),
        "Toast_Icon_Failure": ring_icon(40, cross),
        "qz_common_hud_success": ring_icon(74, check),
        "tsy_icon_whitearrow": arrow(),
    }
    for i in range(1, 11):
        pictures["call_phone_%d" % i] = phone_frame(i)
    for name, (w, h, rgba) in pictures.items():
        png(os.path.join(OUT, name + "@2x.png"), w, h, rgba)
    return 0


if __name__ == "__main__":
    sys.exit(main())
