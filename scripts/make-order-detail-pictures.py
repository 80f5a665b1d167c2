#!/usr/bin/python3
"""Draws the order detail page's own picture (resources/images/phone_grey@2x.png): the sender's call
button greyed out when the privacy number cannot be used, drawn like the pick-up page's call button.
The project's own drawing, same licence as the project. Needs python3-pil (Debian). Run from the
checkout root:
    /usr/bin/python3 scripts/make-order-detail-pictures.py"""
import pathlib

from PIL import Image, ImageDraw

SCALE = 2
SUPER = 4
OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"
GREY = (0xC4, 0xC2, 0xC2, 255)


def main():
    k = SCALE * SUPER
    img = Image.new("RGBA", (44 * k, 44 * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((2 * k, 2 * k, 42 * k, 42 * k), outline=GREY, width=int(2 * k))
    d.arc((12 * k, 11 * k, 32 * k, 33 * k), 100, 260, fill=GREY, width=int(4 * k))
    d.rounded_rectangle((12 * k, 10 * k, 19 * k, 17 * k), 2 * k, fill=GREY)
    d.rounded_rectangle((12 * k, 27 * k, 19 * k, 34 * k), 2 * k, fill=GREY)
    img = img.resize((44 * SCALE, 44 * SCALE), Image.LANCZOS)
    img.save(OUT / "phone_grey@2x.png", optimize=True)
    print(OUT / "phone_grey@2x.png")


if __name__ == "__main__":
    main()
