"""Drawing helpers shared by the picture scripts (make-*-images.py): pictures are drawn SUPER times
larger than their @2x size and reduced, for smooth edges, into resources/images. Needs python3-pil and
fonts-wqy-microhei (Debian)."""
import pathlib

from PIL import Image, ImageDraw, ImageFont

SCALE = 2
SUPER = 4
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"


def rgb(hex_, a=255):
    return ((hex_ >> 16) & 0xFF, (hex_ >> 8) & 0xFF, hex_ & 0xFF, a)


def canvas(w_pt, h_pt, fill=(0, 0, 0, 0)):
    """A drawing surface for a w_pt x h_pt point picture, and its drawer."""
    img = Image.new("RGBA", (int(w_pt * SCALE * SUPER), int(h_pt * SCALE * SUPER)), fill)
    return img, ImageDraw.Draw(img)


def scaled_canvas(w_pt, h_pt):
    """canvas() and the pixels per point of its surface."""
    img, d = canvas(w_pt, h_pt)
    return img, d, SCALE * SUPER


def done(img, w_pt, h_pt):
    """The surface reduced to its @2x size."""
    return img.resize((int(w_pt * SCALE), int(h_pt * SCALE)), Image.LANCZOS)


def save(img, w_pt, h_pt, name):
    done(img, w_pt, h_pt).save(OUT / f"{name}@2x.png", optimize=True)
    print(OUT / f"{name}@2x.png")


def centred_text(d, box, text, size_px, colour):
    font = ImageFont.truetype(FONT, int(size_px))
    l, t, r, b = d.textbbox((0, 0), text, font=font)
    x = box[0] + (box[2] - box[0] - (r - l)) / 2 - l
    y = box[1] + (box[3] - box[1] - (b - t)) / 2 - t
    d.text((x, y), text, font=font, fill=colour)
