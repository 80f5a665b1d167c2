#!/usr/bin/python3
"""Draws the grab list's pictures of the app bundle (resources/images/*@2x.png): row icons, the corner
badge, the penalty warning button, the frozen-account and work-reminder pictures and the incentive
arrow. The project's own drawings, same licence as the project. Needs python3-pil and
fonts-wqy-microhei (Debian). Deterministic; run from the checkout root."""
import pathlib

from PIL import Image, ImageDraw, ImageFont

SCALE = 2
SUPER = 4  # drawn larger, then reduced, for smooth edges
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
ORANGE = (0xFF, 0x66, 0x00, 255)
BLUE = (0x1A, 0x87, 0xF6, 255)
WHITE = (255, 255, 255, 255)


def canvas(w_pt, h_pt):
    img = Image.new("RGBA", (w_pt * SCALE * SUPER, h_pt * SCALE * SUPER), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def done(img, w_pt, h_pt):
    return img.resize((w_pt * SCALE, h_pt * SCALE), Image.LANCZOS)


def glyph(d, text, centre, size_px, colour):
    font = ImageFont.truetype(FONT, int(size_px))
    d.text(centre, text, font=font, fill=colour, anchor="mm")


def pin(colour, text):
    """A map pin (22 x 28 points) with one character in it."""
    img, d = canvas(22, 28)
    w, h = img.size
    r = w * 0.46
    cx, cy = w / 2, r + w * 0.04
    d.polygon([(cx - r * 0.72, cy + r * 0.6), (cx + r * 0.72, cy + r * 0.6), (cx, h * 0.98)], fill=colour)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour)
    glyph(d, text, (cx, cy), r * 1.15, WHITE)
    return done(img, 22, 28)


def corner_badge():
    """The right column's corner badge (39 x 39 points): a white corner triangle marked 预."""
    img, d = canvas(39, 39)
    w, _ = img.size
    d.polygon([(0, 0), (w, 0), (w, w)], fill=(255, 255, 255, 235))
    glyph(d, "预", (w * 0.7, w * 0.3), w * 0.3, ORANGE)
    return done(img, 39, 39)


def warning():
    """The floating penalty warning (65 x 65 points): a red-orange disc with an exclamation mark."""
    img, d = canvas(65, 65)
    w, _ = img.size
    m = w * 0.06
    d.ellipse([m, m, w - m, w - m], fill=(0xF8, 0x58, 0x00, 255), outline=WHITE, width=int(w * 0.04))
    glyph(d, "!", (w / 2, w * 0.42), w * 0.42, WHITE)
    glyph(d, "处罚", (w / 2, w * 0.74), w * 0.17, WHITE)
    return done(img, 65, 65)


def frozen():
    """The frozen-account picture (133 x 103 points): an ice-blue padlock on a pale disc."""
    img, d = canvas(133, 103)
    w, h = img.size
    ice = (0x7F, 0xC4, 0xF5, 255)
    d.ellipse([(w - h) / 2, 0, (w + h) / 2, h], fill=(0xE8, 0xF4, 0xFD, 255))
    lock, _ = canvas(103, 103)
    dl = ImageDraw.Draw(lock)
    w = lock.size[0]
    d, img_outer = dl, img
    d.arc([w * 0.33, w * 0.18, w * 0.67, w * 0.55], 180, 360, fill=ice, width=int(w * 0.06))
    d.line([(w * 0.36, w * 0.36), (w * 0.36, w * 0.45)], fill=ice, width=int(w * 0.06))
    d.line([(w * 0.64, w * 0.36), (w * 0.64, w * 0.45)], fill=ice, width=int(w * 0.06))
    d.rounded_rectangle([w * 0.27, w * 0.44, w * 0.73, w * 0.8], radius=w * 0.05, fill=ice)
    d.ellipse([w * 0.46, w * 0.55, w * 0.54, w * 0.63], fill=WHITE)
    d.rectangle([w * 0.485, w * 0.6, w * 0.515, w * 0.7], fill=WHITE)
    img_outer.alpha_composite(lock, ((img_outer.size[0] - w) // 2, 0))
    return done(img_outer, 133, 103)


def work_remind():
    """The work-reminder picture (200 x 170 points): a clock over the words 上班时间到."""
    img, d = canvas(200, 170)
    w, h = img.size
    cx, cy, r = w / 2, h * 0.38, h * 0.3
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=WHITE, outline=BLUE, width=int(r * 0.12))
    d.line([(cx, cy), (cx, cy - r * 0.6)], fill=BLUE, width=int(r * 0.1))
    d.line([(cx, cy), (cx + r * 0.45, cy + r * 0.1)], fill=BLUE, width=int(r * 0.1))
    glyph(d, "上班时间到，开始接单吧", (cx, h * 0.86), h * 0.1, (0x66, 0x66, 0x66, 255))
    return done(img, 200, 170)


def next_arrow(colour):
    """The incentive tip's arrow (16 x 16 points)."""
    img, d = canvas(16, 16)
    w, _ = img.size
    d.line([(w * 0.38, w * 0.2), (w * 0.66, w * 0.5), (w * 0.38, w * 0.8)], fill=colour, width=int(w * 0.1),
           joint="curve")
    return done(img, 16, 16)


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"
    out.mkdir(parents=True, exist_ok=True)
    pictures = {
        "qzx_sender": pin(ORANGE, "寄"),
        "qzx__receiver": pin(BLUE, "收"),
        "reservation_order_white": corner_badge(),
        "floating-warning": warning(),
        "frozen": frozen(),
        "work_remind": work_remind(),
        "下一页-正常": next_arrow((0x99, 0x99, 0x99, 255)),
        "下一页-选中": next_arrow((0xCC, 0xCC, 0xCC, 255)),
    }
    for name, img in pictures.items():
        img.save(out / f"{name}@2x.png", optimize=True)


if __name__ == "__main__":
    main()
