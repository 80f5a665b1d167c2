#!/usr/bin/python3
"""Draws the pictures of the pick-up page (resources/images/*@2x.png): the three steps and the dashed
lines between them, the sender card's call buttons and arrow, the order tags' backgrounds and clock, and
the cancellation drop-down. The project's own drawings, same licence as the project. Needs python3-pil and
fonts-wqy-microhei (Debian). Run from the checkout root:
    /usr/bin/python3 scripts/make-pickup-images.py"""
from PIL import ImageFont

from pictures import centred_text, rgb, save
from pictures import scaled_canvas as canvas


def step(name, fill, text=None, check=False):
    img, d, k = canvas(22, 22)
    d.ellipse((1 * k, 1 * k, 21 * k, 21 * k), fill=rgb(fill))
    if check:
        d.line([(6 * k, 11 * k), (10 * k, 15 * k), (16 * k, 7 * k)], fill=rgb(0xFFFFFF), width=int(2.2 * k))
    else:
        centred_text(d, (0, 0, 22 * k, 22 * k), text, 13 * k, rgb(0xFFFFFF))
    save(img, 22, 22, name)


def dashes(name, colour, lit_fraction):
    img, d, k = canvas(60, 2)
    x = 0
    while x < 60:
        c = colour if x < 60 * lit_fraction else 0xC4C2C2
        d.rectangle((x * k, 0, (x + 4) * k, 2 * k), fill=rgb(c))
        x += 7
    save(img, 60, 2, name)


def phone(name, colour):
    img, d, k = canvas(44, 44)
    d.ellipse((2 * k, 2 * k, 42 * k, 42 * k), outline=rgb(colour), width=int(2 * k))
    # the telephone sign of DejaVu Sans
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", int(24 * k))
    l, t, r, b = d.textbbox((0, 0), "\u260e", font=font)
    d.text(((44 * k - (r - l)) / 2 - l, (44 * k - (b - t)) / 2 - t), "\u260e", font=font, fill=rgb(colour))
    save(img, 44, 44, name)


def tag(name, fill, outline):
    img, d, k = canvas(30, 15)
    d.rounded_rectangle((0, 0, 30 * k - 1, 15 * k - 1), int(3 * k), fill=rgb(fill), outline=rgb(outline), width=k)
    save(img, 30, 15, name)


def clock(name, colour):
    img, d, k = canvas(10, 10)
    d.ellipse((0.5 * k, 0.5 * k, 9.5 * k, 9.5 * k), outline=rgb(colour), width=k)
    d.line([(5 * k, 2.5 * k), (5 * k, 5 * k), (7 * k, 6 * k)], fill=rgb(colour), width=k)
    save(img, 10, 10, name)


def arrow(name, colour):
    img, d, k = canvas(16, 10)
    d.line([(2 * k, 2 * k), (8 * k, 8 * k), (14 * k, 2 * k)], fill=rgb(colour), width=int(1.6 * k))
    save(img, 16, 10, name)


def dropdown(name):
    img, d, k = canvas(98, 53)
    d.polygon([(78 * k, 0), (84 * k, 8 * k), (72 * k, 8 * k)], fill=rgb(0xFFFFFF))
    d.rounded_rectangle((2 * k, 8 * k, 96 * k, 51 * k), int(4 * k), fill=rgb(0xFFFFFF), outline=rgb(0xE1E5E7), width=k)
    save(img, 98, 53, name)


step("流程1亮", 0x0684FF, "1")
step("流程2亮", 0x0684FF, "2")
step("流程2灰", 0xC4C2C2, "2")
step("流程3亮", 0x0684FF, "3")
step("流程3灰", 0xC4C2C2, "3")
step("流程完成", 0x0684FF, check=True)
dashes("流程状态1", 0xC4C2C2, 0.0)
dashes("流程状态2", 0x0684FF, 0.5)
dashes("流程状态3", 0x0684FF, 1.0)
phone("phone_icon", 0x0684FF)
phone("phone_grey_icon2", 0xC4C2C2)
tag("数码产品标签", 0xF2F4F5, 0xD5DADD)
tag("快速上门标签", 0xE8F2FF, 0xA9CCF5)
tag("加5元标签", 0xFF7A05, 0xFF7A05)
clock("时间", 0x2B3B53)
arrow("qzc_sender_arrow", 0x8A9299)
dropdown("qzc_order_cancel_dropdown_icon")
