#!/usr/bin/python3
"""Writes the desktop icons of Quarnel into desktop/icons/, laid out as the hicolor theme: the
program's mark, as tools/make_images.py draws it for the window and message-box icon, as PNGs
at the usual theme sizes and as a scalable SVG.

The icons are committed, so building and installing need neither Python nor Pillow; run this
only after the mark changed (then commit the result):

    tools/make_icons.py            # needs python3-pil and optipng

The SVG is the same drawing: make_images.icon_image draws it onto a canvas that writes SVG
elements instead of pixels.
"""

import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_images  # noqa: E402  (the program's pictures: the mark and its drawing helpers)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "desktop", "icons")
APP_ID = "io.github.quarnel.Quarnel"
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
SVG_SIZE = 256  # the large drawing (small sizes use fewer, bolder strokes)


def n(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")


def colour(c):
    text = "#%02x%02x%02x" % tuple(c[:3])
    if len(c) == 4 and c[3] != 255:
        return '%s" fill-opacity="%s' % (text, n(c[3] / 255))
    return text


class SvgCanvas:
    """Takes the drawing calls make_images.icon_image makes on its Canvas and keeps them as
    SVG elements, in final pixels, with the raster canvas's meaning of each call."""

    def __init__(self, w, h, background=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.defs, self.body = [], []

    def gradient_rounded(self, b, r, stops, corners=None):
        x0, y0, x1, y1 = b
        gid = "g%d" % len(self.defs)
        self.defs.append('    <linearGradient id="%s" x1="0" y1="0" x2="0" y2="1">\n%s\n'
                         '    </linearGradient>' % (gid, "\n".join(
                             '      <stop offset="%s" stop-color="%s"/>' % (n(t), colour(c))
                             for t, c in stops)))
        self.body.append('  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="url(#%s)"/>'
                         % (n(x0), n(y0), n(x1 - x0), n(y1 - y0), n(r), gid))

    def line(self, points, fill, width):
        self.body.append('  <polyline points="%s" fill="none" stroke="%s" stroke-width="%s" '
                         'stroke-linejoin="round" stroke-linecap="round"/>'
                         % (" ".join("%s,%s" % (n(x), n(y)) for x, y in points), colour(fill),
                            n(width)))

    def arc(self, cx, cy, r, start, end, fill, width):
        # The raster arc's stroke lies inside its radius; an SVG stroke is centred on its path.
        rc = r - width / 2
        a0, a1 = math.radians(start), math.radians(end)
        large = 1 if (end - start) % 360 > 180 else 0
        self.body.append('  <path d="M %s %s A %s %s 0 %d 1 %s %s" fill="none" stroke="%s" '
                         'stroke-width="%s"/>'
                         % (n(cx + rc * math.cos(a0)), n(cy + rc * math.sin(a0)), n(rc), n(rc),
                            large, n(cx + rc * math.cos(a1)), n(cy + rc * math.sin(a1)),
                            colour(fill), n(width)))

    def polygon(self, points, fill):
        self.body.append('  <polygon points="%s" fill="%s"/>'
                         % (" ".join("%s,%s" % (n(x), n(y)) for x, y in points), colour(fill)))

    def dot(self, cx, cy, r, fill):
        self.body.append('  <circle cx="%s" cy="%s" r="%s" fill="%s"/>'
                         % (n(cx), n(cy), n(r), colour(fill)))

    def result(self):
        return "\n".join(
            ['<?xml version="1.0" encoding="UTF-8"?>',
             "<!-- Quarnel's mark. Written by tools/make_icons.py. -->",
             '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'viewBox="0 0 %d %d">' % (self.w, self.h, self.w, self.h),
             "  <defs>"] + self.defs + ["  </defs>"] + self.body + ["</svg>", ""])


def svg_text():
    raster = make_images.Canvas
    make_images.Canvas = SvgCanvas
    try:
        return make_images.icon_image(SVG_SIZE)
    finally:
        make_images.Canvas = raster


def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    written = []
    for size in SIZES:
        path = os.path.join(OUT, "%dx%d" % (size, size), "apps", APP_ID + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        make_images.icon_image(size).save(path, optimize=True)
        written.append(path)
    svg = os.path.join(OUT, "scalable", "apps", APP_ID + ".svg")
    os.makedirs(os.path.dirname(svg), exist_ok=True)
    with open(svg, "w", encoding="utf-8") as f:
        f.write(svg_text())
    if "--no-optimise" not in sys.argv:
        if not shutil.which("optipng"):
            sys.exit("optipng is missing: apt-get install optipng")
        subprocess.run(["optipng", "-quiet", "-o5", "-strip", "all"] + written, check=True)
    print("%d icons, %d bytes" % (len(written) + 1,
                                  sum(os.path.getsize(p) for p in written + [svg])))


if __name__ == "__main__":
    main()
