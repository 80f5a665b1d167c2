#!/usr/bin/python3
"""Draws the shell's pictures of the app bundle (resources/images/*@2x.png): the back arrows, the message
icons, the welcome page's loading card and the two-tab switch's tiles (顶部切换-*). The project's own drawings, same licence as the project. Needs
python3-pil and the WenQuanYi Micro Hei font (fonts-wqy-microhei) from Debian. Run from the checkout root;
the output is the same on every run."""
import pathlib

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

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


# The two-tab switch on the blue bar: the chosen tab blue with a white rim (its title and underline are
# white), the other white (its title is dark grey). Tab 0 is rounded on the left, tab 1 on the right; the
# switch stretches tab 0 at 15 points from the left and tab 1 at 1 point, so the square sides stretch.
SWITCH_BLUE = (0x1A, 0x87, 0xF6, 255)
SWITCH_TILES = {  # name: (fill, rim, rounded side)
    "顶部切换-选中": (SWITCH_BLUE, (0xFF, 0xFF, 0xFF, 255), "left"),
    "顶部切换-选中-2": (SWITCH_BLUE, (0xFF, 0xFF, 0xFF, 255), "right"),
    "顶部切换-正常-2": ((0xFF, 0xFF, 0xFF, 255), (0xFF, 0xFF, 0xFF, 255), "left"),
    "顶部切换-正常": ((0xFF, 0xFF, 0xFF, 255), (0xFF, 0xFF, 0xFF, 255), "right"),
}


def switch_tile(fill, rim, rounded):
    w_pt, h_pt = 32, 28
    k = SCALE * SUPER
    w, h = w_pt * k, h_pt * k
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r, edge = 6 * k, 1 * k
    # Rounded all round, then the square side painted over.
    square = [w // 2, 0, w - 1, h - 1] if rounded == "left" else [0, 0, w // 2, h - 1]
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=r, fill=rim)
    d.rectangle(square, fill=rim)
    # Tab 1 has no rim on its square side: it meets tab 0 there, and the switch stretches it 1 point in.
    inner = [edge if rounded == "left" else 0, edge, w - 1 - edge, h - 1 - edge]
    d.rounded_rectangle(inner, radius=r - edge, fill=fill)
    d.rectangle([max(square[0], inner[0]), inner[1], min(square[2], inner[2]), inner[3]], fill=fill)
    # Averaged down (no ringing): the columns the switch stretches stay one clean colour.
    return img.resize((w_pt * SCALE, h_pt * SCALE), Image.BOX)


def welcome_loading():
    """The welcome page's card, 120 x 150 points on a white page: the shell's blue, a parcel, a ring where
    the page's white spinner turns (centred on the card) and the app's name."""
    w_pt, h_pt = 120, 150
    k = SCALE * SUPER
    w, h = w_pt * k, h_pt * k
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    # Top to bottom from the shell's light blue to the bar blue.
    fill = Image.new("RGBA", (w, h))
    fd = ImageDraw.Draw(fill)
    top, bottom = (0x38, 0xAD, 0xFF), (0x00, 0x80, 0xFF)
    for y in range(h):
        t = y / (h - 1)
        fd.line([(0, y), (w, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w - 1, h - 1], radius=18 * k, fill=255)
    img.paste(fill, (0, 0), mask)

    d = ImageDraw.Draw(img)
    white = (0xFF, 0xFF, 0xFF, 255)
    line = int(2.5 * k)
    # A parcel: a box seen from above a corner, its edges and the tape across its lid.
    pts = [(60, 12), (79, 21.5), (79, 42.5), (60, 52), (41, 42.5), (41, 21.5)]
    box = [(x * k, y * k) for x, y in pts]
    d.line(box + [box[0], box[1]], fill=white, width=line, joint="curve")
    centre = (60 * k, 31.5 * k)
    d.line([box[5], centre, box[1]], fill=white, width=line, joint="curve")
    d.line([centre, box[3]], fill=white, width=line)
    d.line([(50.5 * k, 16.75 * k), (69.5 * k, 26.25 * k)], fill=white, width=line)
    for x, y in box + [centre]:
        d.ellipse([x - line / 2, y - line / 2, x + line / 2, y + line / 2], fill=white)
    # The spinner's track: a faint ring around the card's centre.
    ring = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    r = 19 * k
    cx, cy = w / 2, h / 2
    ImageDraw.Draw(ring).ellipse([cx - r, cy - r, cx + r, cy + r], outline=(0xFF, 0xFF, 0xFF, 110), width=int(3 * k))
    img = Image.alpha_composite(img, ring)
    d = ImageDraw.Draw(img)
    # The app's name under the ring.
    f = ImageFont.truetype(FONT, 17 * k)
    name = "快递员"
    tw = d.textlength(name, font=f)
    d.text(((w - tw) / 2, 112 * k), name, font=f, fill=white)
    return img.resize((w_pt * SCALE, h_pt * SCALE), Image.LANCZOS)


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
    for name, (fill, rim, rounded) in SWITCH_TILES.items():
        switch_tile(fill, rim, rounded).save(out / f"{name}@2x.png", optimize=True)
        print(out / f"{name}@2x.png")
    welcome_loading().save(out / "welcome_loading@2x.png", optimize=True)
    print(out / "welcome_loading@2x.png")


if __name__ == "__main__":
    main()
