#!/usr/bin/python3
"""Draws the pictures of the order detail and cancellation screens (resources/images/*@2x.png): the
sender's call button greyed out when the privacy number cannot be used (drawn like the pick-up page's
call button), the two states of a reason's radio button, the picture of a refused cancellation and
the label printer's four states on the electronic waybill page.
The project's own drawings, same licence as the project. Needs python3-pil (Debian). Run from the
checkout root:
    /usr/bin/python3 scripts/make-order-detail-pictures.py"""
import pathlib

from PIL import Image, ImageDraw

SCALE = 2
SUPER = 4
OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"
GREY = (0xC4, 0xC2, 0xC2, 255)


BLUE = (0x05, 0x87, 0xFF, 255)


def save(img, w, h, name):
    img = img.resize((w * SCALE, h * SCALE), Image.LANCZOS)
    img.save(OUT / f"{name}@2x.png", optimize=True)
    print(OUT / f"{name}@2x.png")


def radio(selected):
    k = SCALE * SUPER
    img = Image.new("RGBA", (18 * k, 18 * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((1 * k, 1 * k, 17 * k, 17 * k), outline=BLUE if selected else GREY, width=int(1.5 * k))
    if selected:
        d.ellipse((5 * k, 5 * k, 13 * k, 13 * k), fill=BLUE)
    save(img, 18, 18, "qzc_radio_btn_selected" if selected else "qzc_radio_btn_unselect")


def cancel_error():
    """An orange disc with an exclamation mark, 55 points."""
    k = SCALE * SUPER
    img = Image.new("RGBA", (55 * k, 55 * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((1 * k, 1 * k, 54 * k, 54 * k), fill=(0xFF, 0x8B, 0x00, 255))
    d.rounded_rectangle((24.5 * k, 12 * k, 30.5 * k, 34 * k), 3 * k, fill=(255, 255, 255, 255))
    d.ellipse((24 * k, 38 * k, 31 * k, 45 * k), fill=(255, 255, 255, 255))
    save(img, 55, 55, "qzc_order_cancel_error_img")


def printer(name, colour, mark):
    """The label printer's state on the electronic waybill page, 78 points: a printer in the state's colour
    with a tick (connected), dots (connecting), a cross (not connected) or an exclamation mark
    (connected, but out of paper, its cover open or another fault)."""
    k = SCALE * SUPER
    img = Image.new("RGBA", (78 * k, 78 * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((12 * k, 26 * k, 66 * k, 56 * k), 6 * k, fill=colour)
    d.rectangle((22 * k, 14 * k, 56 * k, 28 * k), fill=colour)
    d.rectangle((24 * k, 50 * k, 54 * k, 66 * k), fill=(255, 255, 255, 255), outline=colour, width=int(2 * k))
    white = (255, 255, 255, 255)
    if mark == "tick":
        d.line([(30 * k, 40 * k), (37 * k, 47 * k), (49 * k, 34 * k)], fill=white, width=int(4 * k), joint="curve")
    elif mark == "dots":
        for x in (30, 39, 48):
            d.ellipse(((x - 2.5) * k, 38.5 * k, (x + 2.5) * k, 43.5 * k), fill=white)
    elif mark == "bang":
        d.rounded_rectangle((37 * k, 31 * k, 41 * k, 43 * k), 2 * k, fill=white)
        d.ellipse((36.5 * k, 44.5 * k, 41.5 * k, 49.5 * k), fill=white)
    else:
        d.line([(32 * k, 34 * k), (46 * k, 48 * k)], fill=white, width=int(4 * k))
        d.line([(46 * k, 34 * k), (32 * k, 48 * k)], fill=white, width=int(4 * k))
    save(img, 78, 78, name)


def main():
    printer("qz_printer_connected", (0x00, 0x80, 0xFF, 255), "tick")
    printer("qz_printer_connecting", (0xFF, 0x8B, 0x00, 255), "dots")
    printer("qz_printer_unconnected", (0xA5, 0xA5, 0xA5, 255), "cross")
    printer("qz_printer_fault", (0xF2, 0x4A, 0x3D, 255), "bang")
    radio(False)
    radio(True)
    cancel_error()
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
