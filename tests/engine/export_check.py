"""Independent checks of the text and HTML exports.

  export_check.py text PDF TXT     the UTF-16LE text file against pdftotext, page by page:
                                   BOM <ok|bad>, ENDS <bare line ends>, PAGES <ours> <pdf's>,
                                   then PAGE <n> <normalised edit distance> per page
  export_check.py boxes PNG R,G,B...  per colour: BOX <colour> <x0> <y0> <x1> <y1> <pixels>
                                   (pixels within 60 of the colour), or NONE <colour>
  export_check.py images HTML      per IMG element: IMG <src> <width> <height> of the decoded
                                   file, or BAD <src> <reason>
  export_check.py stack OUT PNG... the PNGs stacked top to bottom into OUT

Edit distances are computed on text with NFKC applied (so that ligature glyphs and their
letters compare equal), white space removed and the lines sorted (so that the order in which
the two tell the blocks of a page does not count, only what the lines hold), divided by the
longer length. pdftotext runs with -layout, which keeps table rows on one line.
"""
import os
import subprocess
import sys
import unicodedata
from html.parser import HTMLParser

from PIL import Image


def normalise(text):
    text = unicodedata.normalize("NFKC", text)
    lines = ["".join(ch for ch in line if not ch.isspace()) for line in text.splitlines()]
    return "".join(sorted(line for line in lines if line))


def distance(a, b):
    if len(a) < len(b):
        a, b = b, a
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (ca != cb)))
        previous = current
    return previous[-1]


def check_text(pdf, txt):
    raw = open(txt, "rb").read()
    print("BOM " + ("ok" if raw[:2] == b"\xff\xfe" else "bad"))
    text = raw[2:].decode("utf-16-le")
    bare = 0
    for i, ch in enumerate(text):
        if ch == "\n" and (i == 0 or text[i - 1] != "\r"):
            bare += 1
        if ch == "\r" and (i + 1 == len(text) or text[i + 1] != "\n"):
            bare += 1
    print("ENDS %d" % bare)
    ours = text.split("\f")
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    count = int([l for l in info.splitlines() if l.startswith("Pages:")][0].split()[1])
    print("PAGES %d %d" % (len(ours), count))
    for n in range(1, min(count, len(ours)) + 1):
        reference = subprocess.run(["pdftotext", "-layout", "-enc", "UTF-8", "-f", str(n), "-l", str(n),
                                    pdf, "-"], capture_output=True).stdout.decode("utf-8")
        a = normalise(ours[n - 1])
        b = normalise(reference)
        longest = max(len(a), len(b), 1)
        print("PAGE %d %.4f" % (n, distance(a, b) / longest))


def check_boxes(png, colours):
    image = Image.open(png).convert("RGB")
    width = image.size[0]
    wanted = [tuple(int(v) for v in colour_text.split(",")) for colour_text in colours]
    found = [[width, 1 << 30, -1, -1, 0] for _ in wanted]
    for index, p in enumerate(image.getdata()):
        if p[0] > 230 and p[1] > 230 and p[2] > 230:
            continue  # paper
        for k, c in enumerate(wanted):
            if abs(p[0] - c[0]) + abs(p[1] - c[1]) + abs(p[2] - c[2]) <= 60:
                x, y = index % width, index // width
                f = found[k]
                f[0], f[1], f[2], f[3] = min(f[0], x), min(f[1], y), max(f[2], x), max(f[3], y)
                f[4] += 1
    for colour_text, f in zip(colours, found):
        if f[4] == 0:
            print("NONE " + colour_text)
        else:
            print("BOX %s %d %d %d %d %d" % (colour_text, f[0], f[1], f[2], f[3], f[4]))


class Images(HTMLParser):
    def __init__(self, folder):
        super().__init__(convert_charrefs=True)
        self.folder = folder

    def handle_starttag(self, tag, attrs):
        if tag != "img":
            return
        src = dict(attrs).get("src", "")
        path = os.path.join(self.folder, src)
        try:
            with Image.open(path) as picture:
                picture.load()
                print("IMG %s %d %d" % (src, picture.size[0], picture.size[1]))
        except Exception as error:  # any failure to find or decode is the finding
            print("BAD %s %s" % (src, type(error).__name__))


def check_images(html):
    parser = Images(os.path.dirname(html))
    parser.feed(open(html, "rb").read().decode("ascii"))
    parser.close()


def stack(out, pngs):
    pictures = [Image.open(p).convert("RGB") for p in pngs]
    width = max(p.size[0] for p in pictures)
    result = Image.new("RGB", (width, sum(p.size[1] for p in pictures)), "white")
    top = 0
    for p in pictures:
        result.paste(p, (0, top))
        top += p.size[1]
    result.save(out)


def main():
    mode = sys.argv[1]
    if mode == "text":
        check_text(sys.argv[2], sys.argv[3])
    elif mode == "boxes":
        check_boxes(sys.argv[2], sys.argv[3:])
    elif mode == "images":
        check_images(sys.argv[2])
    elif mode == "stack":
        stack(sys.argv[2], sys.argv[3:])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
