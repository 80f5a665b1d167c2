#!/usr/bin/python3
"""Makes the pictures the example step scripts show to the camera (docs/examples/pictures/*.png): a
waybill label's Code 128, drawn by Debian's zint, in the middle of a phone-sized (375 x 667) white
picture, where the scanner's window is (waybill.png), and the same label as zint writes it, a plain
492 x 232 picture that the camera shows held inside the scanner's window (waybill-label.png). Needs
zint and python3-pil. The output is the same on every run."""
import pathlib
import subprocess
import tempfile

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "docs" / "examples" / "pictures"
WAYBILLS = {"waybill.png": "YT6000000001"}
LABELS = {"waybill-label.png": "YT6000000001"}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, number in WAYBILLS.items():
        with tempfile.TemporaryDirectory() as tmp:
            code_file = pathlib.Path(tmp) / "code.png"
            subprocess.run(["zint", "-b", "20", "-d", number, "-o", str(code_file)], check=True)
            code = Image.open(code_file).convert("RGB")
        page = Image.new("RGB", (375, 667), "white")
        page.paste(code, ((375 - code.width) // 2, (667 - code.height) // 2))
        page.save(OUT / name, optimize=True)
        print(OUT / name)
    for name, number in LABELS.items():
        subprocess.run(["zint", "-b", "20", "--scale", "2", "-d", number, "-o", str(OUT / name)], check=True)
        print(OUT / name)


if __name__ == "__main__":
    main()
