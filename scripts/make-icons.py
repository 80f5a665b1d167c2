#!/usr/bin/python3
"""Draws the back-arrow and message pictures of the app bundle (resources/images/*@2x.png): the project's own
drawings, same licence as the project. Needs python3-pil (Debian). Run from the checkout root."""
import pathlib

from PIL import Image, ImageDraw

ICONS = {  # name: (size in points, colour)
    "common_icon_back_normal": (22, (0x38, 0xAD, 0xFF, 255)),
    "common_icon_back_highlight": (22, (0x9C, 0xD6, 0xFF, 255)),
    "返回-正常": (25, (0x33, 0x33, 0x33, 255)),
    "arrow_back_white": (25, (0xFF, 0xFF, 0xFF, 255)),
}
SCALE = 2
SUPER = 4  # drawn larger, then reduced, for smooth edges


def chevron(size_pt, colour):
    px = size_pt * SCALE * SUPER
    img = Image.new("RGBA", (px, px), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    w = px * 0.11
    tip = (px * 0.30, px * 0.5)
    top = (px * 0.62, px * 0.16)
    bottom = (px * 0.62, px * 0.84)
    d.line([top, tip, bottom], fill=colour, width=int(w), joint="curve")
    for p in (top, bottom, tip):
        d.ellipse([p[0] - w / 2, p[1] - w / 2, p[0] + w / 2, p[1] + w / 2], fill=colour)
    return img.resize((size_pt * SCALE, size_pt * SCALE), Image.LANCZOS)


def envelope(size_pt, colour, unread):
    px = size_pt * SCALE * SUPER
    img = Image.new("RGBA", (px, px), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    w = int(px * 0.07)
    box = [px * 0.1, px * 0.22, px * 0.9, px * 0.78]
    d.rounded_rectangle(box, radius=px * 0.08, outline=colour, width=w)
    d.line([(box[0], box[1]), (px * 0.5, px * 0.55), (box[2], box[1])], fill=colour, width=w, joint="curve")
    if unread:
        r = px * 0.14
        d.ellipse([px * 0.86 - r, px * 0.2 - r, px * 0.86 + r, px * 0.2 + r], fill=(0xFF, 0x3B, 0x30, 255))
    return img.resize((size_pt * SCALE, size_pt * SCALE), Image.LANCZOS)


ENVELOPES = {"qzx_message_read": False, "qzx_message_unread": True}


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"
    out.mkdir(parents=True, exist_ok=True)
    for name, (size, colour) in ICONS.items():
        chevron(size, colour).save(out / f"{name}@2x.png", optimize=True)
        print(out / f"{name}@2x.png")
    for name, unread in ENVELOPES.items():
        envelope(24, (0x99, 0x99, 0x99, 255) if not unread else (0x00, 0x80, 0xFF, 255), unread).save(
            out / f"{name}@2x.png", optimize=True)
        print(out / f"{name}@2x.png")


if __name__ == "__main__":
    main()
