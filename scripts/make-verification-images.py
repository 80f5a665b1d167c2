#!/usr/bin/python3
"""Draws the manual verification pictures of the app bundle (resources/images/*@2x.png): the form's
row arrow, the screenshot page's empty picture area ("camera") and its example screenshot of a
company system ("example"). The project's own drawings, same licence as the project. Needs
python3-pil and fonts-wqy-microhei (Debian). Deterministic; run from the checkout root."""
from PIL import ImageFont

from pictures import FONT, OUT, SCALE, SUPER, canvas, done

BLUE = (0x05, 0x87, 0xFF, 255)
GREY = (0xB8, 0xBE, 0xC4, 255)
DARK = (0x33, 0x33, 0x33, 255)
LIGHT = (0xF4, 0xF6, 0xF8, 255)
WHITE = (255, 255, 255, 255)


def font(pt):
    return ImageFont.truetype(FONT, int(pt * SCALE * SUPER))


def arrow():
    """A thin grey chevron pointing right, 17 x 17 pt."""
    img, d = canvas(17, 17)
    u = SCALE * SUPER
    d.line([(6 * u, 3.5 * u), (11 * u, 8.5 * u), (6 * u, 13.5 * u)], fill=(0xC7, 0xC7, 0xCC, 255),
           width=int(1.6 * u), joint="curve")
    return done(img, 17, 17)


def camera():
    """The empty picture area: a dashed frame on light grey, a camera and the words to tap."""
    w_pt, h_pt = 326, 202
    img, d = canvas(w_pt, h_pt, LIGHT)
    u = SCALE * SUPER
    w, h = img.size
    dash = 8 * u
    for x in range(int(6 * u), int(w - 6 * u), int(2 * dash)):
        d.line([(x, 6 * u), (min(x + dash, w - 6 * u), 6 * u)], fill=GREY, width=int(1.5 * u))
        d.line([(x, h - 6 * u), (min(x + dash, w - 6 * u), h - 6 * u)], fill=GREY, width=int(1.5 * u))
    for y in range(int(6 * u), int(h - 6 * u), int(2 * dash)):
        d.line([(6 * u, y), (6 * u, min(y + dash, h - 6 * u))], fill=GREY, width=int(1.5 * u))
        d.line([(w - 6 * u, y), (w - 6 * u, min(y + dash, h - 6 * u))], fill=GREY, width=int(1.5 * u))
    cx, cy = w / 2, h / 2 - 14 * u
    d.rounded_rectangle([cx - 26 * u, cy - 17 * u, cx + 26 * u, cy + 19 * u], radius=6 * u, fill=BLUE)
    d.rounded_rectangle([cx - 10 * u, cy - 23 * u, cx + 10 * u, cy - 15 * u], radius=2 * u, fill=BLUE)
    d.ellipse([cx - 11 * u, cy - 10 * u, cx + 11 * u, cy + 12 * u], fill=WHITE)
    d.ellipse([cx - 7 * u, cy - 6 * u, cx + 7 * u, cy + 8 * u], fill=BLUE)
    d.text((cx, cy + 42 * u), "点击上传公司系统截图", font=font(15), fill=(0x8A, 0x92, 0x99, 255), anchor="mm")
    return done(img, w_pt, h_pt)


def example():
    """An example screenshot of a company's own courier system showing the courier: a title bar, a
    head picture, the name, the company, the outlet and the employee number, with a corner tag."""
    w_pt, h_pt = 326, 202
    img, d = canvas(w_pt, h_pt, WHITE)
    u = SCALE * SUPER
    w, h = img.size
    d.rectangle([0, 0, w, 34 * u], fill=(0x2B, 0x5C, 0xA8, 255))
    d.text((w / 2, 17 * u), "快递员工作台 · 个人信息", font=font(14), fill=WHITE, anchor="mm")
    d.ellipse([18 * u, 52 * u, 78 * u, 112 * u], fill=(0xD6, 0xDC, 0xE4, 255))
    d.ellipse([36 * u, 62 * u, 60 * u, 86 * u], fill=(0xA9, 0xB3, 0xC0, 255))
    d.pieslice([28 * u, 88 * u, 68 * u, 128 * u], 180, 360, fill=(0xA9, 0xB3, 0xC0, 255))
    rows = [("姓名", "张三"), ("所属公司", "沙盒速递"), ("所属网点", "余杭仓前网点"), ("工号", "E1001")]
    y = 50 * u
    for title, value in rows:
        d.text((96 * u, y), title, font=font(13), fill=(0x8A, 0x92, 0x99, 255), anchor="lm")
        d.text((170 * u, y), value, font=font(14), fill=DARK, anchor="lm")
        d.line([(96 * u, y + 14 * u), (w - 16 * u, y + 14 * u)], fill=(0xE6, 0xE9, 0xEC, 255), width=u)
        y += 30 * u
    d.rectangle([0, h - 30 * u, w, h], fill=LIGHT)
    d.text((w / 2, h - 15 * u), "截图需清楚显示姓名、公司与网点", font=font(12), fill=(0x8A, 0x92, 0x99, 255), anchor="mm")
    d.rounded_rectangle([w - 60 * u, 42 * u, w - 10 * u, 62 * u], radius=4 * u, fill=(0xFF, 0x77, 0x00, 255))
    d.text((w - 35 * u, 52 * u), "示例", font=font(12), fill=WHITE, anchor="mm")
    return done(img, w_pt, h_pt)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, picture in (("manual_authenticate_arrow_icon", arrow()), ("camera", camera()), ("example", example())):
        picture.save(OUT / f"{name}@2x.png", optimize=True)


if __name__ == "__main__":
    main()
