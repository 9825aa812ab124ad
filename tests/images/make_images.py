#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes the images kept beside this script, which the unit tests on Linux and under wine read
# (compressed as real writers compress them, which the tests' own writers do not): a logo
# PNG with transparency, a photograph JPEG with flat grey stripes, a JPEG whose Exif block
# says to turn it, a GIF of two frames. Run by hand with Debian's python3 and python3-pil
# when they are to change; the tests never run it.
from pathlib import Path

from PIL import Image, ImageDraw

here = Path(__file__).resolve().parent

# logo.png, 120 x 60 RGBA: a black disc, a black bar, a half-transparent black square, the
# rest transparent.
logo = Image.new("RGBA", (120, 60), (0, 0, 0, 0))
draw = ImageDraw.Draw(logo)
draw.ellipse((5, 5, 55, 55), fill=(0, 0, 0, 255))
draw.rectangle((60, 24, 119, 35), fill=(0, 0, 0, 255))
draw.rectangle((95, 0, 114, 19), fill=(0, 0, 0, 128))
logo.save(here / "logo.png", optimize=True)

# photo.jpg, 320 x 240: the top half four stripes of flat grey (32, 96, 160, 224), the
# bottom half a colour gradient.
photo = Image.new("RGB", (320, 240))
pixels = photo.load()
for y in range(240):
    for x in range(320):
        if y < 120:
            g = (32, 96, 160, 224)[x // 80]
            pixels[x, y] = (g, g, g)
        else:
            pixels[x, y] = (x * 255 // 319, (y - 120) * 255 // 119, 128)
photo.save(here / "photo.jpg", quality=90)

# turned.jpg, stored 40 x 20 and to be turned a quarter clockwise (Exif orientation 6): the
# stored top-left quarter black, the rest white. Upright it is 20 x 40, the right half of its
# top half black.
turned = Image.new("L", (40, 20), 255)
ImageDraw.Draw(turned).rectangle((0, 0, 19, 9), fill=0)
exif = Image.Exif()
exif[0x0112] = 6
turned.save(here / "turned.jpg", quality=95, exif=exif.tobytes())

# frames.gif, 40 x 30: the first frame black with a white band (rows 10 to 19) and its
# top-left 10 x 10 dots transparent; the second all black.
first = Image.new("P", (40, 30), 0)
first.putpalette([0, 0, 0, 255, 255, 255, 255, 0, 0] + [0] * (253 * 3))
d = ImageDraw.Draw(first)
d.rectangle((0, 10, 39, 19), fill=1)
d.rectangle((0, 0, 9, 9), fill=2)
second = Image.new("P", (40, 30), 0)
second.putpalette([0, 0, 0, 255, 255, 255, 255, 0, 0] + [0] * (253 * 3))
first.save(here / "frames.gif", save_all=True, append_images=[second], transparency=2,
           duration=100, loop=0, optimize=False)
