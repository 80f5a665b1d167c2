#!/usr/bin/python3
"""Draws the pictures of the my-orders list (resources/images/*@2x.png): badge backgrounds and clocks, the
row's kind marks, reservation corner, invalid stamp and arrow. The project's own drawings, same licence as
the project. Needs python3-pil and fonts-wqy-microhei (Debian). Run from the checkout root:
    /usr/bin/python3 scripts/make-order-images.py"""
from PIL import Image, ImageDraw

from pictures import OUT, centred_text, rgb, save
from pictures import scaled_canvas as canvas


def badge(name, fill, outline=None):
    # 30 x 19 points, stretched from a 14-point left cap and a 9-point top cap.
    img, d, k = canvas(30, 19)
    d.rounded_rectangle([k * 0.5, k * 0.5, 30 * k - k * 0.5, 19 * k - k * 0.5], radius=9 * k, fill=fill,
                        outline=outline, width=int(k * 1) if outline else 0)
    save(img, 30, 19, name)


def clock(name, colour):
    img, d, k = canvas(10, 10)
    w = int(k * 1.1)
    d.ellipse([w / 2, w / 2, 10 * k - w / 2, 10 * k - w / 2], outline=colour, width=w)
    c = 5 * k
    d.line([(c, c), (c, 2.4 * k)], fill=colour, width=w)
    d.line([(c, c), (7.2 * k, c)], fill=colour, width=w)
    save(img, 10, 10, name)


def tag(name, colour, text):
    img, d, k = canvas(28, 15)
    d.rounded_rectangle([0, 0, 28 * k, 15 * k], radius=2.5 * k, fill=colour)
    centred_text(d, [0, 0, 28 * k, 15 * k], text, 10 * k, rgb(0xFFFFFF))
    save(img, 28, 15, name)


def reservation_corner():
    img, d, k = canvas(39, 39)
    d.polygon([(0, 0), (39 * k, 0), (39 * k, 39 * k)], fill=rgb(0xFF6600))
    label = Image.new("RGBA", (int(40 * k), int(14 * k)), (0, 0, 0, 0))
    centred_text(ImageDraw.Draw(label), [0, 0, 40 * k, 14 * k], "预约", 10 * k, rgb(0xFFFFFF))
    label = label.rotate(-45, resample=Image.BICUBIC, expand=True)
    img.alpha_composite(label, (int(39 * k * 0.62 - label.width / 2), int(39 * k * 0.38 - label.height / 2)))
    save(img, 39, 39, "reservation_order_orange")


def invalid_stamp():
    img, d, k = canvas(79, 59)
    red = rgb(0xE8453C, 200)
    stamp = Image.new("RGBA", img.size, (0, 0, 0, 0))
    s = ImageDraw.Draw(stamp)
    s.ellipse([4 * k, 4 * k, 75 * k, 55 * k], outline=red, width=int(2.2 * k))
    s.ellipse([8 * k, 8 * k, 71 * k, 51 * k], outline=red, width=int(0.8 * k))
    centred_text(s, [0, 0, 79 * k, 59 * k], "无效订单", 13 * k, red)
    stamp = stamp.rotate(18, resample=Image.BICUBIC)
    img.alpha_composite(stamp)
    save(img, 79, 59, "myorder_list_invalid")


def arrow():
    img, d, k = canvas(10, 18)
    colour = rgb(0xC7C7CC)
    w = 1.6 * k
    pts = [(2 * k, 2 * k), (8 * k, 9 * k), (2 * k, 16 * k)]
    d.line(pts, fill=colour, width=int(w), joint="curve")
    for x, y in pts:
        d.ellipse([x - w / 2, y - w / 2, x + w / 2, y + w / 2], fill=colour)
    save(img, 10, 18, "jump-normal")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    badge("myorder_list_timeout_soon_bg_img", rgb(0xFF8A00))
    badge("myorder_list_timeout_bg_img", rgb(0xF04B3C))
    badge("myorder_list_show_time_bg_img", rgb(0xFFF6EE), rgb(0xFFD2B0))
    clock("myorder_list_clock_timeout_img", rgb(0xFFFFFF))
    clock("myorder_list_clock_normal_img", rgb(0xFF6600))
    clock("myorder_list_clock_warning_img", rgb(0xFFFFFF))
    tag("myorder_list_designate_img", rgb(0x0080FF), "指派")
    tag("myorder_list_additional_img", rgb(0x14C070), "追加")
    reservation_corner()
    invalid_stamp()
    arrow()


if __name__ == "__main__":
    main()
