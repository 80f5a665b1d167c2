#!/usr/bin/python3
"""Draws the account centre's pictures of the app bundle (resources/images/*@2x.png): the personal
centre's card backgrounds, labels, stars and head-image placeholder, the wallet's header background,
buttons, record icons (withdrawal, reward, sender fee, subsidy) and question marks, the penalty page's empty picture and the wavy separators.
The project's own drawings, same licence as the project. Needs python3-pil and fonts-wqy-microhei
(Debian). Deterministic; run from the checkout root."""
import math
from PIL import Image, ImageDraw, ImageFont

from pictures import FONT, OUT, canvas, done

BLUE = (0x00, 0x80, 0xFF, 255)
DARK_BLUE = (0x00, 0x5C, 0xC8, 255)
WHITE = (255, 255, 255, 255)
ORANGE = (0xFF, 0x77, 0x00, 255)
GREY = (0xC8, 0xCC, 0xD0, 255)


def glyph(d, text, centre, size_px, colour):
    d.text(centre, text, font=ImageFont.truetype(FONT, int(size_px)), fill=colour, anchor="mm")


def gradient_card(top, bottom, w_pt=375, h_pt=295):
    img, d = canvas(w_pt, h_pt)
    w, h = img.size
    for y in range(h):
        t = y / h
        c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        d.line([(0, y), (w, y)], fill=c)
    rings = Image.new("RGBA", img.size, (0, 0, 0, 0))
    dr = ImageDraw.Draw(rings)
    for i in range(3):  # soft rings, blended over the gradient
        r = w * (0.35 + 0.18 * i)
        dr.ellipse([w * 0.85 - r, -r * 0.6, w * 0.85 + r, r * 1.4], outline=(255, 255, 255, 26), width=int(w * 0.01))
    img.alpha_composite(rings)
    return done(img, w_pt, h_pt)


def pill(fill, w_pt=60, h_pt=24):
    img, d = canvas(w_pt, h_pt)
    w, h = img.size
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=h / 2, fill=fill)
    return done(img, w_pt, h_pt)


def star(lit, size=14):
    img, d = canvas(size, size)
    w, _ = img.size
    cx = cy = w / 2
    pts = []
    for i in range(10):
        r = w * 0.48 if i % 2 == 0 else w * 0.2
        a = -math.pi / 2 + i * math.pi / 5
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a) + w * 0.04))
    d.polygon(pts, fill=(0xFF, 0xC1, 0x07, 255) if lit else (255, 255, 255, 110))
    return done(img, size, size)


def badge(symbol, fill, size=20):
    img, d = canvas(size, size)
    w, _ = img.size
    d.ellipse([0, 0, w - 1, w - 1], fill=fill)
    glyph(d, symbol, (w / 2, w / 2), w * 0.62, WHITE)
    return done(img, size, size)


def user_default(size=70):
    img, d = canvas(size, size)
    w, _ = img.size
    d.ellipse([0, 0, w - 1, w - 1], fill=(0xDD, 0xE6, 0xF0, 255))
    d.ellipse([w * 0.33, w * 0.18, w * 0.67, w * 0.52], fill=(0x9F, 0xB3, 0xC8, 255))
    d.pieslice([w * 0.15, w * 0.55, w * 0.85, w * 1.25], 180, 360, fill=(0x9F, 0xB3, 0xC8, 255))
    return done(img, size, size)


def wave(colour, w_pt=8, h_pt=10):
    img, d = canvas(w_pt, h_pt, (0xF2, 0xF2, 0xF2, 255))
    w, h = img.size
    pts = [(x, h * 0.5 + h * 0.25 * math.sin(2 * math.pi * x / w)) for x in range(w)]
    d.line(pts, fill=colour, width=max(2, int(h * 0.12)))
    return done(img, w_pt, h_pt)


def back_arrow(colour, size=25):
    img, d = canvas(size, size)
    w, _ = img.size
    d.line([(w * 0.62, w * 0.2), (w * 0.32, w * 0.5), (w * 0.62, w * 0.8)], fill=colour, width=int(w * 0.09), joint="curve")
    return done(img, size, size)


def question(colour, size=12):
    img, d = canvas(size, size)
    w, _ = img.size
    d.ellipse([w * 0.04, w * 0.04, w * 0.96, w * 0.96], outline=colour, width=int(w * 0.08))
    glyph(d, "?", (w / 2, w * 0.52), w * 0.7, colour)
    return done(img, size, size)


def button(text, fill, colour, w_pt, h_pt=34):
    img, d = canvas(w_pt, h_pt)
    w, h = img.size
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=h * 0.5, fill=fill, outline=(255, 255, 255, 200), width=int(h * 0.04))
    glyph(d, text, (w / 2, h / 2), h * 0.42, colour)
    return done(img, w_pt, h_pt)


def record_icon(text, fill, size=15):
    img, d = canvas(size, size)
    w, _ = img.size
    d.rounded_rectangle([0, 0, w - 1, w - 1], radius=w * 0.22, fill=fill)
    glyph(d, text, (w / 2, w / 2), w * 0.68, WHITE)
    return done(img, size, size)


def empty_404():
    img, d = canvas(199, 103)
    w, h = img.size
    d.ellipse([w * 0.2, h * 0.78, w * 0.8, h * 0.98], fill=(0xE2, 0xE6, 0xEA, 255))
    d.rounded_rectangle([w * 0.36, h * 0.08, w * 0.64, h * 0.82], radius=w * 0.03, fill=WHITE, outline=GREY, width=8)
    for i in range(4):
        y = h * (0.22 + 0.13 * i)
        d.line([(w * 0.41, y), (w * 0.59, y)], fill=GREY, width=8)
    d.ellipse([w * 0.55, h * 0.5, w * 0.72, h * 0.83], fill=(0x14, 0xB2, 0x49, 255))
    d.line([(w * 0.585, h * 0.66), (w * 0.625, h * 0.73), (w * 0.69, h * 0.58)], fill=WHITE, width=12)
    return done(img, 199, 103)


def main():
    pictures = {
        "bg-personal": gradient_card((0x1E, 0x90, 0xFF), (0x00, 0x62, 0xD6)),
        "bg-personal-black": gradient_card((0x4A, 0x4A, 0x4A), (0x1C, 0x1C, 0x1C)),
        "bg-label": pill((0, 0, 0, 70)),
        "user_default": user_default(),
        "reward-label": badge("✓", (0x14, 0xB2, 0x49, 255)),
        "warning-label": badge("!", (0xFF, 0x66, 0x00, 255)),
        "波浪单位": wave((0xD8, 0xDC, 0xE0, 255)),
        "波浪边1": wave((0xE0, 0xE0, 0xE0, 255), 16, 10),
        "星3": star(False),
        "星1": star(True),
        # "加5元标签" is shared with the order pages and drawn by make-pickup-images.py.
        "return_white": back_arrow(WHITE, 44),
        "my_wallet_head_background_img": gradient_card((0x00, 0x8C, 0xFF), (0x00, 0x6E, 0xE6), 375, 135),
        "my_wallet_question_mask_icon_normal": question((0x99, 0x99, 0x99, 255)),
        "my_wallet_question_mask_icon_highlight": question((0x66, 0x66, 0x66, 255)),
        "mywallet_btn_withdraw_normal": button("提现", WHITE, BLUE, 80),
        "mywallet_btn_withdraw_highlight": button("提现", (0xE6, 0xF0, 0xFF, 255), DARK_BLUE, 80),
        "mywallet_btn_withdraw_disabled": button("提现", (255, 255, 255, 90), (255, 255, 255, 200), 80),
        "mywallet_btn_bind_mirelle_normal": button("绑定Mirello", WHITE, BLUE, 96),
        "mywallet_btn_bind_mirelle_highlight": button("绑定Mirello", (0xE6, 0xF0, 0xFF, 255), DARK_BLUE, 96),
        "提现": record_icon("提", (0xFF, 0x8A, 0x00, 255)),
        "奖励费": record_icon("奖", (0xF5, 0x4D, 0x4D, 255)),
        "寄件费": record_icon("寄", BLUE),
        "补贴": record_icon("补", (0x14, 0xB2, 0x49, 255)),
        "问号-正常": question((0x33, 0x33, 0x33, 255), 22),
        "问号-选中": question((0x99, 0x99, 0x99, 255), 22),
        "my_wallet_navigation_back_icon_normal": back_arrow(WHITE),
        "my_wallet_navigation_back_icon_highlight": back_arrow((255, 255, 255, 150)),
        "404": empty_404(),
    }
    for name, img in pictures.items():
        img.save(OUT / f"{name}@2x.png", optimize=True)


if __name__ == "__main__":
    main()
