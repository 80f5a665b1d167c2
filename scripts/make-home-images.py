#!/usr/bin/python3
"""Draws the pictures of the order-taking home screen and its tutorials (resources/images/*@2x.png): the
project's own drawings, same licence as the project. Needs python3-pil and the WenQuanYi Micro Hei font
(fonts-wqy-microhei) from Debian. Run from the checkout root; the output is the same on every run."""
import pathlib

from PIL import Image, ImageDraw, ImageFont

SCALE = 2
SUPER = 4  # icons are drawn larger, then reduced, for smooth edges
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"
WHITE = (255, 255, 255, 255)
ORANGE = (0xF8, 0x58, 0x00, 255)
BLUE = (0x00, 0x80, 0xFF, 255)


def canvas(w_pt, h_pt, factor=SUPER):
    img = Image.new("RGBA", (w_pt * SCALE * factor, h_pt * SCALE * factor), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def reduce(img, w_pt, h_pt):
    return img.resize((w_pt * SCALE, h_pt * SCALE), Image.LANCZOS)


def avatar(colour):
    img, d = canvas(25, 25)
    px = img.width
    w = int(px * 0.08)
    d.ellipse([px * 0.33, px * 0.12, px * 0.67, px * 0.46], outline=colour, width=w)
    d.arc([px * 0.14, px * 0.52, px * 0.86, px * 1.2], 180, 360, fill=colour, width=w)
    d.line([(px * 0.14, px * 0.86), (px * 0.86, px * 0.86)], fill=colour, width=w)
    return reduce(img, 25, 25)


def envelope(colour):
    img, d = canvas(25, 25)
    px = img.width
    w = int(px * 0.08)
    box = [px * 0.08, px * 0.2, px * 0.92, px * 0.8]
    d.rounded_rectangle(box, radius=px * 0.07, outline=colour, width=w)
    d.line([(box[0] + w, box[1] + w), (px * 0.5, px * 0.54), (box[2] - w, box[1] + w)], fill=colour, width=w,
           joint="curve")
    return reduce(img, 25, 25)


def chevron_down(colour):
    img, d = canvas(17, 10)
    w = int(img.height * 0.2)
    d.line([(img.width * 0.1, img.height * 0.15), (img.width * 0.5, img.height * 0.85),
            (img.width * 0.9, img.height * 0.15)], fill=colour, width=w, joint="curve")
    return reduce(img, 17, 10)


def warning():
    img, d = canvas(60, 60)
    px = img.width
    d.regular_polygon((px / 2, px * 0.56, px * 0.46), 3, fill=(0xFF, 0xA2, 0x09, 255))
    d.rounded_rectangle([px * 0.46, px * 0.36, px * 0.54, px * 0.68], radius=px * 0.04, fill=WHITE)
    d.ellipse([px * 0.455, px * 0.73, px * 0.545, px * 0.82], fill=WHITE)
    return reduce(img, 60, 60)


def cross(colour):
    img, d = canvas(22, 22)
    px = img.width
    w = int(px * 0.1)
    d.line([(px * 0.2, px * 0.2), (px * 0.8, px * 0.8)], fill=colour, width=w)
    d.line([(px * 0.8, px * 0.2), (px * 0.2, px * 0.8)], fill=colour, width=w)
    return reduce(img, 22, 22)


def font(size_pt):
    return ImageFont.truetype(FONT, int(size_pt * SCALE))


def centred(d, y, text, size, colour, width):
    f = font(size)
    w = d.textlength(text, font=f)
    d.text(((width - w) / 2, y), text, font=f, fill=colour)


TUTORIAL = [  # (heading, lines)
    ("欢迎加入", ["完成实名认证后即可开始接单", "每一单都是一份收入"]),
    ("一、上班", ["打开“待抢单”，开启上班开关", "附近的寄件任务会出现在列表里", "新任务到达时会有语音提醒"]),
    ("二、抢单", ["看清取件时间、距离和重量", "点击“抢”即可抢单", "取件时间较短的任务需要再次确认"]),
    ("三、取件", ["在“我的订单”中找到已抢的任务", "按时上门，向寄件人索取取件码", "输入取件码完成取件"]),
    ("四、回单", ["扫描或输入运单号", "选择快递公司后提交", "回单完成后订单结束"]),
    ("五、收入", ["完成的订单计入钱包", "奖励政策见首页滚动条", "违规会被扣分，请按时取件"]),
]


def tutorial_picture():
    w_pt, h_pt = 375, 3275
    img = Image.new("RGBA", (w_pt * SCALE, h_pt * SCALE), (0xF2, 0xF2, 0xF2, 255))
    d = ImageDraw.Draw(img)
    width = img.width
    d.rectangle([0, 0, width, 260 * SCALE], fill=BLUE)
    centred(d, 80 * SCALE, "新手入门", 34, WHITE, width)
    centred(d, 140 * SCALE, "五步学会接单", 18, WHITE, width)
    block = (h_pt - 300) // len(TUTORIAL)
    for i, (heading, lines) in enumerate(TUTORIAL):
        top = (300 + i * block) * SCALE
        d.rounded_rectangle([16 * SCALE, top, width - 16 * SCALE, top + (block - 24) * SCALE], radius=12 * SCALE,
                            fill=WHITE)
        centred(d, top + 60 * SCALE, heading, 26, BLUE, width)
        for j, line in enumerate(lines):
            centred(d, top + (130 + j * 44) * SCALE, line, 17, (0x33, 0x33, 0x33, 255), width)
    return img


GUIDE_AREAS = [(500, 500, 250, 400), (600, 100, 150, 250), (0, 1150, 750, 200), (0, 1150, 750, 200),
               (0, 80, 750, 200), (150, 700, 450, 180)]
GUIDE_TEXTS = ["点这里查看待抢订单", "点这里打开个人中心", "点底部继续", "抢单后在这里查看订单", "顶部是奖励政策",
               "完成首单领取奖励"]


def guide_picture(step):
    # Drawn in the tap areas' own design space: 750 x 1298 pixels = 375 x 649 points at 2x.
    img = Image.new("RGBA", (750, 1298), (0x22, 0x2B, 0x36, 255))
    d = ImageDraw.Draw(img)
    x, y, w, h = GUIDE_AREAS[step]
    d.rounded_rectangle([x + 8, y + 8, x + w - 8, y + h - 8], radius=24, outline=(0xF8, 0xE7, 0x1C, 255), width=6)
    f = font(20)
    text = GUIDE_TEXTS[step]
    tw = d.textlength(text, font=f)
    ty = y - 80 if y > 200 else y + h + 30  # clear of the reward text under the area
    d.text(((750 - tw) / 2, ty), text, font=f, fill=WHITE)
    centred(d, 40, f"新手教学 {step + 1}/6", 15, (0xA5, 0xA5, 0xA5, 255), 750)
    return img


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    pictures = {
        "avatar_icon_white": avatar(WHITE),
        "message_box_entry": envelope(WHITE),
        "arrow_down_icon": chevron_down(ORANGE),
        "warning": warning(),
        "taking_order_toturial_close_icon_normal": cross((0x33, 0x33, 0x33, 255)),
        "taking_order_toturial_close_icon_highlight": cross((0x99, 0x99, 0x99, 255)),
        "taking_order_toturial_img": tutorial_picture(),
    }
    for step in range(6):
        pictures[f"qz_guide{step}_background"] = guide_picture(step)
    for name, img in pictures.items():
        path = OUT / f"{name}@2x.png"
        img.save(path, optimize=True)
        print(path)


if __name__ == "__main__":
    main()
