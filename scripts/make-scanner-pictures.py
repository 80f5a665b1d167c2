#!/usr/bin/python3
"""Draws the barcode scanner's pictures of the app bundle (resources/images/*@2x.png): its back buttons,
the torch switch, the four corner marks of the scan window and the sweeping scan line. The project's
own drawings, same licence as the project. Needs python3-pil from Debian. Run from the checkout root; the
output is the same on every run."""
import pathlib

from PIL import Image, ImageDraw

SCALE = 2
SUPER = 4  # drawn larger, then reduced, for smooth edges
WHITE = (0xFF, 0xFF, 0xFF, 255)
BLUE = (0x38, 0xAD, 0xFF, 255)


def canvas(w_pt, h_pt):
    return Image.new("RGBA", (w_pt * SCALE * SUPER, h_pt * SCALE * SUPER), (0, 0, 0, 0))


def done(img, w_pt, h_pt):
    return img.resize((w_pt * SCALE, h_pt * SCALE), Image.LANCZOS)


def chevron(d, px, colour, width):
    tip, top, bottom = (px * 0.34, px * 0.5), (px * 0.62, px * 0.2), (px * 0.62, px * 0.8)
    d.line([top, tip, bottom], fill=colour, width=int(width), joint="curve")
    for p in (top, bottom, tip):
        d.ellipse([p[0] - width / 2, p[1] - width / 2, p[0] + width / 2, p[1] + width / 2], fill=colour)


def back_button(colour):
    """The bar's back arrow (44 points square, white on the camera picture)."""
    img = canvas(44, 44)
    px = img.size[0]
    chevron(ImageDraw.Draw(img), px, colour, px * 0.06)
    return done(img, 44, 44)


def ocr_back():
    """The scanner's own back control: a white arrow in a dark disc, 30 points."""
    img = canvas(30, 30)
    px = img.size[0]
    d = ImageDraw.Draw(img)
    d.ellipse([0, 0, px - 1, px - 1], fill=(0, 0, 0, 110))
    chevron(d, px, WHITE, px * 0.09)
    return done(img, 30, 30)


def flash(on):
    """The torch switch: a lightning bolt in a disc, yellow when on, 30 points."""
    img = canvas(30, 30)
    px = img.size[0]
    d = ImageDraw.Draw(img)
    d.ellipse([0, 0, px - 1, px - 1], fill=(0, 0, 0, 110))
    bolt = [(0.56, 0.14), (0.30, 0.54), (0.48, 0.54), (0.42, 0.86), (0.70, 0.44), (0.52, 0.44), (0.60, 0.14)]
    d.polygon([(x * px, y * px) for x, y in bolt], fill=(0xFF, 0xD4, 0x00, 255) if on else WHITE)
    if not on:
        w = px * 0.06
        d.line([(px * 0.22, px * 0.22), (px * 0.78, px * 0.78)], fill=WHITE, width=int(w))
    return done(img, 30, 30)


def corner(which):
    """A corner mark of the scan window, 18 points, its two arms along the window's edges."""
    img = canvas(18, 18)
    px = img.size[0]
    d = ImageDraw.Draw(img)
    t = px * 0.2
    left = which in (1, 3)
    top = which in (1, 2)
    x0 = 0 if left else px - t
    y0 = 0 if top else px - t
    d.rectangle([x0, 0, x0 + t - 1, px - 1], fill=BLUE)
    d.rectangle([0, y0, px - 1, y0 + t - 1], fill=BLUE)
    return done(img, 18, 18)


def baseline():
    """The scan line: a glowing blue bar fading out at both ends, 300 by 4 points."""
    w_pt, h_pt = 300, 4
    img = canvas(w_pt, h_pt)
    px_w, px_h = img.size
    pixels = img.load()
    for x in range(px_w):
        edge = min(x, px_w - 1 - x) / (px_w * 0.2)
        a = min(1.0, edge)
        for y in range(px_h):
            glow = 1 - abs(y - px_h / 2) / (px_h / 2)
            pixels[x, y] = (0x38, 0xAD, 0xFF, int(255 * a * max(0.0, glow)))
    return done(img, w_pt, h_pt)


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"
    out.mkdir(parents=True, exist_ok=True)
    pictures = {
        "BackButtonNormal": back_button(WHITE),
        "BackButtonHighlighted": back_button((0xFF, 0xFF, 0xFF, 150)),
        "ocrBack": ocr_back(),
        "ocr_flash-off": flash(False),
        "ocr_flash-on": flash(True),
        "scan_baseline": baseline(),
    }
    for i in range(1, 5):
        pictures[f"scan_{i}"] = corner(i)
    for name, img in pictures.items():
        img.save(out / f"{name}@2x.png", optimize=True)
        print(out / f"{name}@2x.png")


if __name__ == "__main__":
    main()
