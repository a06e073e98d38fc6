#!/usr/bin/python3
"""Draws the desktop icons of Quarnel into desktop/icons/, laid out as the hicolor theme: the
program's mark (a white document inside an arrow turning back, on a blue disc) as PNGs at the
usual theme sizes and as a scalable SVG.

The icons are committed, so building and installing need neither Python nor Pillow; run this
only to change the icon (then commit the result):

    tools/make_icons.py            # needs python3-pil and optipng

The PNGs are drawn four times larger and scaled down, which gives smooth edges without a
vector library; below 25 px the strokes are fewer and bolder. The SVG follows the large PNGs'
geometry exactly.
"""

import math
import os
import shutil
import subprocess
import sys

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "desktop", "icons")
APP_ID = "io.github.quarnel.Quarnel"
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
S = 4  # supersampling factor

DISC_TOP = (118, 178, 236)
DISC_BOTTOM = (58, 121, 184)
WHITE = (255, 255, 255, 255)


class Mark:
    """The mark's geometry at one size: every shape in final pixels."""

    def __init__(self, size):
        small = size <= 24  # fewer, bolder strokes where pixels are few
        self.size = size
        self.c = size / 2
        # The arrow: an arc of outer radius r and stroke width w from 160 to 425 degrees
        # (clockwise on screen), its head at the start pointing back.
        self.arrow_r = size * (0.27 if small else 0.29)
        self.arrow_w = size * (0.095 if small else 0.075)
        self.arrow_from, self.arrow_to = 160, 425
        # The document, its top right corner folded (no fold when small).
        self.doc_w, self.doc_h = size * 0.22, size * 0.28
        self.doc_cy = self.c + size * 0.01
        self.doc_stroke = size * (0.07 if small else 0.05)
        self.fold = 0.0 if small else 0.3

    def arrow_head(self):
        a = math.radians(self.arrow_from)
        px, py = self.c + self.arrow_r * math.cos(a), self.c + self.arrow_r * math.sin(a)
        back = (math.sin(a), -math.cos(a))
        radial = (math.cos(a), math.sin(a))
        h = self.arrow_w * 1.9
        return [(px + back[0] * h * 1.1, py + back[1] * h * 1.1),
                (px + radial[0] * h - back[0] * h * 0.35, py + radial[1] * h - back[1] * h * 0.35),
                (px - radial[0] * h - back[0] * h * 0.35, py - radial[1] * h - back[1] * h * 0.35)]

    def document(self):
        """The outline, and the fold's two edges (None without a fold)."""
        x0, y0 = self.c - self.doc_w / 2, self.doc_cy - self.doc_h / 2
        x1, y1 = self.c + self.doc_w / 2, self.doc_cy + self.doc_h / 2
        f = self.doc_w * self.fold
        outline = [(x0, y0), (x1 - f, y0), (x1, y0 + f), (x1, y1), (x0, y1), (x0, y0)]
        fold = [(x1 - f, y0), (x1 - f, y0 + f), (x1, y0 + f)] if f > 0 else None
        return outline, fold


def draw_png(size):
    m = Mark(size)
    img = Image.new("RGBA", (size * S, size * S), (0, 0, 0, 0))
    # The disc: a vertical gradient through a round mask.
    grad = Image.new("RGBA", (1, size * S))
    for y in range(size * S):
        t = y / max(1, size * S - 1)
        grad.putpixel((0, y), tuple(round(DISC_TOP[i] + (DISC_BOTTOM[i] - DISC_TOP[i]) * t)
                                    for i in range(3)) + (255,))
    grad = grad.resize((size * S, size * S))
    mask = Image.new("L", (size * S, size * S), 0)
    ImageDraw.Draw(mask).ellipse([0.5 * S, 0.5 * S, (size - 0.5) * S, (size - 0.5) * S],
                                 fill=255)
    img.paste(grad, (0, 0), mask)

    d = ImageDraw.Draw(img)
    r = m.arrow_r
    d.arc([(m.c - r) * S, (m.c - r) * S, (m.c + r) * S, (m.c + r) * S], m.arrow_from, m.arrow_to,
          fill=WHITE, width=round(m.arrow_w * S))
    d.polygon([(x * S, y * S) for x, y in m.arrow_head()], fill=WHITE)

    def line(points, width):
        d.line([(x * S, y * S) for x, y in points], fill=WHITE, width=round(width * S),
               joint="curve")
        for x, y in (points[0], points[-1]):  # round caps
            rr = width / 2
            d.ellipse([(x - rr) * S, (y - rr) * S, (x + rr) * S, (y + rr) * S], fill=WHITE)

    outline, fold = m.document()
    line(outline, m.doc_stroke)
    if fold:
        line(fold, m.doc_stroke * 0.8)
    return img.resize((size, size), Image.LANCZOS)


def svg_text():
    m = Mark(256)
    n = lambda v: ("%.2f" % v).rstrip("0").rstrip(".")
    pts = lambda points: " ".join("%s,%s" % (n(x), n(y)) for x, y in points)
    # The raster arc's stroke lies inside its radius; a vector stroke is centred on it.
    r = m.arrow_r - m.arrow_w / 2
    a0, a1 = math.radians(m.arrow_from), math.radians(m.arrow_to)
    start = (m.c + r * math.cos(a0), m.c + r * math.sin(a0))
    end = (m.c + r * math.cos(a1), m.c + r * math.sin(a1))
    large = 1 if (m.arrow_to - m.arrow_from) % 360 > 180 else 0
    outline, fold = m.document()
    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!-- Quarnel\'s mark. Written by tools/make_icons.py. -->',
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        '  <defs>',
        '    <linearGradient id="disc" x1="0" y1="0" x2="0" y2="1">',
        '      <stop offset="0" stop-color="#%02x%02x%02x"/>' % DISC_TOP,
        '      <stop offset="1" stop-color="#%02x%02x%02x"/>' % DISC_BOTTOM,
        '    </linearGradient>',
        '  </defs>',
        '  <circle cx="128" cy="128" r="127.5" fill="url(#disc)"/>',
        '  <g fill="none" stroke="#ffffff" stroke-linejoin="round" stroke-linecap="round">',
        '    <path d="M %s %s A %s %s 0 %d 1 %s %s" stroke-width="%s" stroke-linecap="butt"/>'
        % (n(start[0]), n(start[1]), n(r), n(r), large, n(end[0]), n(end[1]), n(m.arrow_w)),
        '    <polyline points="%s" stroke-width="%s"/>' % (pts(outline), n(m.doc_stroke)),
        '    <polyline points="%s" stroke-width="%s"/>' % (pts(fold), n(m.doc_stroke * 0.8)),
        '  </g>',
        '  <polygon points="%s" fill="#ffffff"/>' % pts(m.arrow_head()),
        '</svg>',
        ''])


def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    written = []
    for size in SIZES:
        path = os.path.join(OUT, "%dx%d" % (size, size), "apps", APP_ID + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        draw_png(size).save(path, optimize=True)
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
