"""Reads an image file with Pillow and prints what the tests compare, one line per item:
format NAME / frames N / then per frame: frame W H MODE DPIX DPIY COMPRESSION PROGRESSIVE
TRANSPARENCY / pixels HEX (RGBA, top row first). Run with Debian's /usr/bin/python3."""
import sys
from PIL import Image

im = Image.open(sys.argv[1])
frames = getattr(im, "n_frames", 1)
print("format", im.format)
print("frames", frames)
for i in range(frames):
    # A fresh reader per frame: Pillow carries a colour table over from frames it has passed.
    im = Image.open(sys.argv[1])
    im.seek(i)
    dpi = im.info.get("dpi") or (0, 0)
    compression = im.info.get("compression") or "-"
    progressive = 1 if im.info.get("progressive") or im.info.get("progression") else 0
    transparency = im.info.get("transparency")
    if transparency is None:
        transparency = "-"
    elif isinstance(transparency, tuple):
        transparency = ",".join(str(v) for v in transparency)
    elif isinstance(transparency, bytes):
        transparency = "bytes"
    print("frame", im.size[0], im.size[1], im.mode, round(float(dpi[0])), round(float(dpi[1])),
          compression, progressive, transparency)
    shown = im
    if im.mode in ("I", "I;16", "I;16B"):  # 16-bit grey: compare the high byte
        shown = im.point(lambda v: v * (1 / 257)).convert("L")
    print("pixels", shown.convert("RGBA").tobytes().hex())
