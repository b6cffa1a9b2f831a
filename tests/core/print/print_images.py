#!/usr/bin/python3
"""Pictures for the image printing tests, made and read back with PIL (independent of the
program's own image codecs), and the printed PDFs compared with them through pdftoppm.

  print_images.py make DIR          writes pages.tif (3 pages), frames.gif (3 frames),
                                    overlay.png (RGBA), flat.bmp, photo.JPG, first.png,
                                    second.png, big.tif (4 large pages)
  print_images.py compare PDF PIC   one line per page: "page W H WIDTH_PT HEIGHT_PT MEAN BAD"
                                    (MEAN: mean absolute difference per channel, BAD: share of
                                    pixels off by more than 64 in a channel), then "frames N"
"""
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageDraw, ImageSequence

W, H = 160, 120


def blocks(seed):
    """A 4 x 3 grid of flat colour blocks that differs from seed to seed."""
    img = Image.new("RGB", (W, H))
    d = ImageDraw.Draw(img)
    for i in range(4):
        for j in range(3):
            k = seed * 7 + i * 3 + j
            colour = ((k * 53) % 256, (k * 97 + 40) % 256, (k * 29 + 90) % 256)
            d.rectangle([i * 40, j * 40, i * 40 + 39, j * 40 + 39], fill=colour)
    return img


def make(folder):
    out = Path(folder)
    pages = [blocks(s) for s in (1, 2, 3)]
    pages[0].save(out / "pages.tif", save_all=True, append_images=pages[1:], compression="tiff_lzw")
    frames = [p.convert("P", palette=Image.ADAPTIVE, colors=16) for p in (blocks(4), blocks(5), blocks(6))]
    frames[0].save(out / "frames.gif", save_all=True, append_images=frames[1:], duration=100,
                   loop=0, disposal=1)
    rgba = blocks(7).convert("RGBA")
    d = ImageDraw.Draw(rgba)
    d.rectangle([0, 0, 79, 59], fill=(200, 30, 30, 0))      # transparent: white paper
    d.rectangle([80, 60, 159, 119], fill=(0, 0, 160, 128))  # half: a lighter blue
    rgba.save(out / "overlay.png")
    blocks(8).save(out / "flat.bmp")
    blocks(9).resize((W * 2, H * 2), Image.NEAREST).save(out / "photo.JPG", quality=95)
    blocks(10).save(out / "first.png")
    blocks(11).save(out / "second.png")
    # Four large noisy pages: each takes Helper a while, so a stop lands between pages.
    noise = [Image.merge("RGB", [Image.effect_noise((1200, 1200), 90 + c) for c in range(3)])
             for _ in range(4)]
    noise[0].save(out / "big.tif", save_all=True, append_images=noise[1:])


def reference_frames(picture):
    img = Image.open(picture)
    for frame in ImageSequence.Iterator(img):
        f = frame.convert("RGBA")
        white = Image.new("RGBA", f.size, (255, 255, 255, 255))
        yield Image.alpha_composite(white, f).convert("RGB")


def page_sizes(pdf):
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "999", str(pdf)], capture_output=True,
                          text=True, check=True).stdout
    sizes = []
    for line in info.splitlines():
        if line.startswith("Page") and "size:" in line:
            parts = line.split("size:")[1].split()
            sizes.append((float(parts[0]), float(parts[2])))
    return sizes


def compare(pdf, picture):
    refs = list(reference_frames(picture))
    sizes = page_sizes(pdf)
    with tempfile.TemporaryDirectory() as tmp:
        for n, (wpt, hpt) in enumerate(sizes, start=1):
            ref = refs[min(n, len(refs)) - 1]
            w, h = ref.size
            base = Path(tmp) / f"p{n}"
            subprocess.run(["pdftoppm", "-f", str(n), "-l", str(n), "-scale-to-x", str(w),
                            "-scale-to-y", str(h), "-png", "-singlefile", str(pdf), str(base)],
                           check=True)
            got = Image.open(str(base) + ".png").convert("RGB")
            total, bad = 0, 0
            a, b = got.load(), ref.load()
            for y in range(h):
                for x in range(w):
                    p, q = a[x, y], b[x, y]
                    diffs = [abs(p[c] - q[c]) for c in range(3)]
                    total += sum(diffs)
                    bad += max(diffs) > 64
            print(f"page {w} {h} {wpt:.2f} {hpt:.2f} {total / (w * h * 3):.2f} {bad / (w * h):.4f}")
    print(f"frames {len(refs)}")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        compare(sys.argv[2], sys.argv[3])
