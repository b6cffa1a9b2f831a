"""Writes test pictures with Pillow, so that the kit's decoders meet files of another
producer. Usage: pil_make.py KIND PATH. The picture is asymmetric: every pixel differs from
its mirror images, so rows read upside down or mirrored show."""
import sys
from PIL import Image

kind, path = sys.argv[1], sys.argv[2]
FORMAT = kind.split("-")[0].upper()
W, H = 23, 17


def colour(x, y):
    return ((x * 11) % 256, (y * 15) % 256, (x * 7 + y * 3) % 256)


rgb = Image.new("RGB", (W, H))
for y in range(H):
    for x in range(W):
        rgb.putpixel((x, y), colour(x, y))
rgb.putpixel((0, 0), (255, 0, 0))

grey = rgb.convert("L")
bilevel = Image.new("1", (W, H))
for y in range(H):
    for x in range(W):
        bilevel.putpixel((x, y), 1 if (x * x + 3 * y) % 5 < 2 else 0)
bilevel.putpixel((0, 0), 1)
bilevel.putpixel((W - 1, H - 1), 0)
palette = rgb.quantize(colors=40)

if kind == "png-rgb":
    rgb.save(path, format=FORMAT, dpi=(150, 150))
elif kind == "png-rgba":
    rgba = rgb.copy()
    rgba.putalpha(Image.linear_gradient("L").resize((W, H)))
    rgba.save(path, format=FORMAT)
elif kind == "png-grey":
    grey.save(path, format=FORMAT)
elif kind == "png-bilevel":
    bilevel.save(path, format=FORMAT)
elif kind == "png-palette-transparent":
    palette.save(path, format=FORMAT, transparency=3)
elif kind == "png-grey16":
    grey.convert("I").point(lambda v: v * 257).save(path, format=FORMAT)
elif kind == "png-interlaced":
    rgb.save(path, format=FORMAT, optimize=False)
elif kind == "jpeg-rgb":
    rgb.save(path, format=FORMAT, quality=95, dpi=(200, 200))
elif kind == "jpeg-grey":
    grey.save(path, format=FORMAT, quality=95)
elif kind == "jpeg-progressive":
    rgb.save(path, format=FORMAT, quality=90, progressive=True)
elif kind == "jpeg-cmyk":
    rgb.convert("CMYK").save(path, format=FORMAT, quality=95)
elif kind == "gif":
    palette.save(path, format=FORMAT)
elif kind == "gif-interlaced":
    palette.save(path, format=FORMAT, interlace=True)
elif kind == "gif-animated":
    frames = [rgb.quantize(colors=16), rgb.rotate(180).quantize(colors=16), grey.quantize(colors=8)]
    frames[0].save(path, format=FORMAT, save_all=True, append_images=frames[1:], disposal=1)
elif kind == "gif-restore-previous":
    # A patch that moves over the picture: Pillow writes each later frame as the patch's part
    # of the screen, and the middle two ask to be undone ("restore to previous") once shown.
    # One palette for every frame, so that a frame differs from the one before in the patch only.
    from PIL import ImageDraw
    patches = [([2 + 4 * i, 1 + 3 * i, 8 + 4 * i, 6 + 3 * i], (20, 20 + 50 * i, 220)) for i in range(4)]
    every = rgb.copy()
    for box, fill in patches:
        ImageDraw.Draw(every).rectangle(box, fill=fill)
    shared = every.quantize(colors=64)
    frames = []
    for box, fill in patches:
        frame = rgb.copy()
        ImageDraw.Draw(frame).rectangle(box, fill=fill)
        frames.append(frame.quantize(palette=shared, dither=Image.Dither.NONE))
    frames[0].save(path, format=FORMAT, save_all=True, append_images=frames[1:],
                   disposal=[1, 3, 3, 1])
elif kind == "gif-two-tables":
    # The first frame leaves its right half transparent; the second draws a patch there in
    # colours of its own table, which lacks the first frame's colours.
    first = Image.new("P", (W, H), 0)
    first.putpalette([0, 0, 0, 255, 0, 0, 0, 0, 255] + [0, 0, 0] * 253)
    second = Image.new("P", (W, H), 0)
    second.putpalette([0, 0, 0, 0, 255, 0, 255, 255, 0] + [0, 0, 0] * 253)
    for y in range(H):
        for x in range(W):
            first.putpixel((x, y), 0 if x >= W // 2 else 1 + (x + y) % 2)
            second.putpixel((x, y), 1 + y % 2 if x in (W - 4, W - 3) and 2 <= y <= 5 else 0)
    first.save(path, format=FORMAT, save_all=True, append_images=[second], disposal=1,
               transparency=0)
elif kind == "tiff-rgb":
    rgb.save(path, format=FORMAT, dpi=(300, 300))
elif kind == "tiff-lzw":
    rgb.save(path, format=FORMAT, compression="tiff_lzw")
elif kind == "tiff-g4":
    bilevel.save(path, format=FORMAT, compression="group4")
elif kind == "tiff-grey":
    grey.save(path, format=FORMAT, compression="tiff_deflate")
elif kind == "tiff-palette":
    palette.save(path, format=FORMAT)
elif kind == "tiff-rgba":
    rgba = rgb.copy()
    rgba.putalpha(200)
    rgba.save(path, format=FORMAT)
elif kind == "tiff-multipage":
    rgb.save(path, format=FORMAT, save_all=True, append_images=[grey, bilevel, palette.convert("RGB")])
elif kind == "tiff-jpeg":
    rgb.save(path, format=FORMAT, compression="jpeg")
elif kind == "bmp-rgb":
    rgb.save(path, format=FORMAT)
elif kind == "bmp-palette":
    palette.save(path, format=FORMAT)
elif kind == "bmp-bilevel":
    bilevel.save(path, format=FORMAT)
else:
    sys.exit("unknown kind " + kind)
