#!/usr/bin/python3
"""Draws the printer guide's picture of the app bundle (resources/images/ble_printer_guide_img@2x.png):
a card that points up to the navigation bar's switch button and shows a label printer with a label
coming out. The project's own drawing, same licence as the project. Needs python3-pil from Debian and
the WenQuanYi font the bootstrap installs. Run from the checkout root; the output is the same on every run."""
import pathlib

from PIL import Image, ImageDraw, ImageFont

SCALE, SUPER = 2, 4
W, H = 228, 250
K = SCALE * SUPER
WHITE = (255, 255, 255, 255)
BLUE = (0x00, 0x80, 0xFF, 255)
GREY = (0x33, 0x33, 0x33, 255)
LIGHT = (0xE0, 0xE0, 0xE0, 255)
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def p(x, y):
    return (x * K, y * K)


img = Image.new("RGBA", (W * K, H * K), (0, 0, 0, 0))
d = ImageDraw.Draw(img)
# The pointer towards the switch button at the top right, then the card.
d.polygon([p(188, 0), p(176, 16), p(200, 16)], fill=WHITE)
d.rounded_rectangle([p(0, 16), p(W, H)], radius=10 * K, fill=WHITE)
# A label printer with a label coming out of it.
d.rounded_rectangle([p(64, 40), p(164, 110)], radius=8 * K, fill=GREY)
d.rectangle([p(78, 52), p(150, 58)], fill=(0x55, 0x55, 0x55, 255))
d.ellipse([p(142, 92), p(152, 102)], fill=BLUE)
d.rectangle([p(84, 110), p(144, 150)], fill=WHITE, outline=GREY, width=K)
for i, x in enumerate(range(90, 138, 3)):
    d.rectangle([p(x, 118), p(x + (1 if i % 3 else 2), 132)], fill=GREY)
d.rectangle([p(90, 138), p(130, 140)], fill=LIGHT)
font = ImageFont.truetype(FONT, 15 * K)
small = ImageFont.truetype(FONT, 12 * K)
for text, y, f, colour in (("点击右上角切换电子面单", 168, font, GREY), ("连接蓝牙打印机，直接打印面单", 196, small, BLUE)):
    w = d.textlength(text, font=f)
    d.text(((W * K - w) / 2, y * K), text, font=f, fill=colour)
out = img.resize((W * SCALE, H * SCALE), Image.LANCZOS)
path = pathlib.Path("resources/images/ble_printer_guide_img@2x.png")
out.save(path, optimize=True)
print(path)
