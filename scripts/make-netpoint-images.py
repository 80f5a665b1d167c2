#!/usr/bin/python3
"""Draws the outlet page's pictures of the app bundle (resources/images/*@2x.png): the round choice
mark chosen ("net_select_selected", a blue disc with a white tick) and not chosen
("net_select_normal", a grey ring), and the area header's arrow ("select_arrow", a grey chevron).
The project's own drawings, same licence as the project. Needs python3-pil (Debian). Deterministic;
run from the checkout root."""
import pathlib

from PIL import Image, ImageDraw

SCALE = 2
SUPER = 4
BLUE = (0x00, 0x80, 0xFF, 255)
GREY = (0xB4, 0xBB, 0xC2, 255)
ARROW = (0x99, 0x99, 0x99, 255)
WHITE = (255, 255, 255, 255)
OUT = pathlib.Path("resources/images")


def canvas(w_pt, h_pt):
    img = Image.new("RGBA", (int(w_pt * SCALE * SUPER), int(h_pt * SCALE * SUPER)), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def save(img, w_pt, h_pt, name):
    img.resize((int(w_pt * SCALE), int(h_pt * SCALE)), Image.LANCZOS).save(OUT / f"{name}@2x.png", optimize=True)


def mark_selected():
    img, d = canvas(23, 23)
    s = SCALE * SUPER
    d.ellipse([1 * s, 1 * s, 22 * s, 22 * s], fill=BLUE)
    d.line([(6.5 * s, 11.8 * s), (10 * s, 15.2 * s), (16.5 * s, 8.2 * s)], fill=WHITE, width=int(2.2 * s),
           joint="curve")
    save(img, 23, 23, "net_select_selected")


def mark_normal():
    img, d = canvas(23, 23)
    s = SCALE * SUPER
    d.ellipse([1.5 * s, 1.5 * s, 21.5 * s, 21.5 * s], outline=GREY, width=int(1.5 * s))
    save(img, 23, 23, "net_select_normal")


def arrow():
    img, d = canvas(7, 12)
    s = SCALE * SUPER
    d.line([(1.2 * s, 1.2 * s), (5.8 * s, 6 * s), (1.2 * s, 10.8 * s)], fill=ARROW, width=int(1.5 * s), joint="curve")
    save(img, 7, 12, "select_arrow")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    mark_selected()
    mark_normal()
    arrow()


if __name__ == "__main__":
    main()
