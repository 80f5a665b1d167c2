#!/usr/bin/python3
"""Builds resources/iconfont.ttf, the app's icon font (the project's own drawing, same licence as the
project). Its one icon is the back chevron at U+E62D that the shell's back items show.

Needs python3-fonttools (Debian). Run from the checkout root: scripts/make-iconfont.py
"""
import pathlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1024
ASCENT, DESCENT = 896, -128


def notdef():
    pen = TTGlyphPen(None)
    for (x0, y0, x1, y1, clockwise) in ((64, 0, 448, 768, True), (128, 64, 384, 704, False)):
        pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        if not clockwise:
            pts.reverse()
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def chevron_left():
    # A thick "<" whose point sits at the left, centred on the x-height band.
    pen = TTGlyphPen(None)
    pts = [(610, 832), (690, 752), (390, 384), (690, 16), (610, -64), (230, 384)]
    pen.moveTo(pts[0])
    for p in reversed(pts[1:]):  # clockwise outline for TrueType
        pen.lineTo(p)
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def main():
    names = [".notdef", "space", "back"]
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x20: "space", 0xE62D: "back"})
    fb.setupGlyf({".notdef": notdef(), "space": empty(), "back": chevron_left()})
    fb.setupHorizontalMetrics({".notdef": (512, 64), "space": (320, 0), "back": (800, 230)})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({
        "familyName": "courier-iconfont",
        "styleName": "Regular",
        "psName": "courier-iconfont",
        "copyright": "Made for the courier app; same licence as the project.",
    })
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT)
    fb.setupPost()
    out = pathlib.Path(__file__).resolve().parent.parent / "resources" / "iconfont.ttf"
    fb.save(str(out))
    print(out)


if __name__ == "__main__":
    main()
