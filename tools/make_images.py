#!/usr/bin/python3
"""Draws every picture of the program into resources/images/ and writes resources/images.qrc.

The pictures are committed, so building the program needs neither Python nor fonts; run this
only to change a picture (then commit the result):

    tools/make_images.py            # needs python3-pil, optipng, fonts-noto-core, fonts-noto-cjk

Captions of the per-language buttons come from language.ini (keys top_quick_scan,
top_partitions, top_deep_scan, home_start_scan, home_resume_recovery), so a changed text there
means running this again. Shapes are drawn four times larger and scaled down, which gives
smooth edges without a vector library.
"""

import io
import math
import os
import re
import shutil
import struct
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "images")
S = 4  # supersampling factor

# The palette of the whole program.
BLUE_DEEP = (81, 149, 206)
BLUE = (139, 184, 241)
BLUE_FE = (0x8B, 0xB8, 0xFE)
LIGHT = (232, 246, 255)
LIGHT2 = (226, 240, 253)
ROW = (241, 250, 255)
LINE = (211, 231, 255)
TEXT_BLUE = (91, 135, 201)
NAVY = (46, 102, 160)
BAND_TOP = (58, 121, 184)
BAND_MID = (72, 139, 200)
BAND_BOTTOM = (96, 162, 219)
WHITE = (255, 255, 255)

NOTO = "/usr/share/fonts/truetype/noto/NotoSans-{}.ttf"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-{}.ttc"
CJK_INDEX = {"jp": 0, "cn": 2, "hk": 3}  # faces inside the collection: JP, KR, SC, TC, HK

# Image folder code of each section of language.ini.
LANGUAGE_CODES = {
    "English": "en", "Deutsch": "de", "Español": "es", "Français": "fr", "Italiano": "it",
    "日本語": "jp", "简体中文": "cn", "繁體中文": "hk", "Nederlands": "nl", "Português": "pt",
}

written = []  # resource paths below images/, in writing order


def rgba(colour, alpha=None):
    """colour as an RGBA tuple; an alpha given here replaces the colour's own."""
    if alpha is None:
        alpha = colour[3] if len(colour) == 4 else 255
    return tuple(colour[:3]) + (alpha,)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


# ---------------------------------------------------------------------------------------------
# Drawing helpers. A Canvas takes coordinates in final pixels and draws S times larger.


class Canvas:
    def __init__(self, w, h, background=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * S, h * S), background)

    def draw(self):
        return ImageDraw.Draw(self.img)

    @staticmethod
    def box(b):
        return [round(v * S) for v in b]

    def layer(self):
        return Canvas(self.w, self.h)

    def paste(self, other):
        self.img = Image.alpha_composite(self.img, other.img)

    def rounded(self, b, r, fill=None, outline=None, width=1):
        d = self.draw()
        d.rounded_rectangle(self.box(b), radius=r * S, fill=fill, outline=outline,
                            width=round(width * S))

    def gradient_rounded(self, b, r, stops, corners=None):
        """Fills the rounded box b with a vertical gradient through stops [(t, colour)]."""
        x0, y0, x1, y1 = self.box(b)
        gw, gh = max(1, x1 - x0), max(1, y1 - y0)
        grad = Image.new("RGBA", (1, gh))
        for y in range(gh):
            grad.putpixel((0, y), gradient_at(stops, y / max(1, gh - 1)))
        grad = grad.resize((gw, gh))
        mask = Image.new("L", (gw, gh), 0)
        md = ImageDraw.Draw(mask)
        md.rounded_rectangle([0, 0, gw - 1, gh - 1], radius=r * S, fill=255)
        # Square corners where asked: (top left, top right, bottom right, bottom left).
        k = math.ceil(r * S)
        squares = [(0, 0), (gw - k, 0), (gw - k, gh - k), (0, gh - k)]
        for keep_round, (sx, sy) in zip(corners or (True,) * 4, squares):
            if not keep_round:
                md.rectangle([sx, sy, sx + k - 1, sy + k - 1], fill=255)
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        layer.paste(grad, (x0, y0), mask)
        self.img = Image.alpha_composite(self.img, layer)

    def line(self, points, fill, width):
        self.draw().line([(x * S, y * S) for x, y in points], fill=fill, width=round(width * S),
                         joint="curve")
        for x, y in (points[0], points[-1]):  # round caps
            self.dot(x, y, width / 2, fill)

    def dot(self, cx, cy, r, fill):
        self.draw().ellipse(self.box((cx - r, cy - r, cx + r, cy + r)), fill=fill)

    def ring(self, cx, cy, r, fill, width):
        self.draw().ellipse(self.box((cx - r, cy - r, cx + r, cy + r)), outline=fill,
                            width=round(width * S))

    def arc(self, cx, cy, r, start, end, fill, width):
        self.draw().arc(self.box((cx - r, cy - r, cx + r, cy + r)), start, end, fill=fill,
                        width=round(width * S))

    def polygon(self, points, fill):
        self.draw().polygon([(x * S, y * S) for x, y in points], fill=fill)

    def text(self, xy, text, font, fill, anchor="la"):
        self.draw().text((xy[0] * S, xy[1] * S), text, font=font, fill=fill, anchor=anchor)

    def result(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)


def gradient_at(stops, t):
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return rgba(mix(rgba(c0), rgba(c1), 0 if t1 == t0 else (t - t0) / (t1 - t0)))
    return rgba(stops[-1][1])


def save(path, image):
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    image.save(full, optimize=True)
    written.append(path)


# ---------------------------------------------------------------------------------------------
# Fonts and captions


def font(code, size, bold=True):
    """The face for a caption in the language with this folder code, at size pixels."""
    weight = "Bold" if bold else "Regular"
    if code in CJK_INDEX:
        return ImageFont.truetype(NOTO_CJK.format(weight), round(size * S),
                                  index=CJK_INDEX[code])
    return ImageFont.truetype(NOTO.format(weight), round(size * S))


def read_captions():
    """{code: {key: text}} from language.ini, English filling what a section lacks."""
    sections, current = {}, None
    entry = re.compile(r'^\s*([^;].*?)="(.+)"\s*$')
    with open(os.path.join(ROOT, "language.ini"), encoding="utf-8") as f:
        for line in f:
            header = re.match(r"^\s*\[(.*)\]\s*$", line)
            if header:
                current = sections.setdefault(header.group(1), {})
                continue
            m = entry.match(line)
            if m and current is not None:
                current[m.group(1)] = m.group(2)
    english = sections["English"]
    return {code: {**english, **sections.get(name, {})} for name, code in LANGUAGE_CODES.items()}


def text_width(f, text):
    left, _, right, _ = f.getbbox(text)
    return (right - left) / S


def wrap(code, text, size, width, max_lines):
    """Breaks text into at most max_lines lines of at most width pixels, shrinking the font
    until it fits; a caption that fits on one line at five sixths of the size (three
    quarters for CJK, which breaks lines between any two characters, words included) stays
    on one line. Returns (font, lines)."""
    single = size
    while single >= size * (0.75 if code in CJK_INDEX else 5 / 6):
        f = font(code, single)
        if text_width(f, text) <= width:
            return f, [text]
        single -= 0.5
    while True:
        f = font(code, size)
        if code in CJK_INDEX:
            units = list(text)  # CJK text breaks between any two characters
            joiner = ""
        else:
            units = text.split(" ")
            joiner = " "
        lines, current = [], ""
        for unit in units:
            candidate = current + joiner + unit if current else unit
            if current and text_width(f, candidate) > width:
                lines.append(current)
                current = unit
            else:
                current = candidate
        lines.append(current)
        if len(lines) <= max_lines and all(text_width(f, l) <= width for l in lines):
            if code in CJK_INDEX and len(lines) == 2:
                lines = balance_cjk(f, text, width)
            return f, lines
        size -= 0.5


def balance_cjk(f, text, width):
    best = None
    for cut in range(1, len(text)):
        a, b = text[:cut], text[cut:]
        widest = max(text_width(f, a), text_width(f, b))
        if widest <= width and (best is None or widest < best[0]):
            best = (widest, [a, b])
    return best[1]


def draw_lines(c, f, lines, cx, top, line_height, fill):
    """Draws centred lines; top is the top of the first line's em box."""
    for i, line in enumerate(lines):
        c.text((cx, top + i * line_height), line, f, fill, anchor="mt")


# ---------------------------------------------------------------------------------------------
# Glyphs, drawn in white (or a given colour) into a canvas, centred on (cx, cy) with size u.


def glyph_magnifier(c, cx, cy, u, fill, width):
    r = u * 0.30
    ox, oy = cx - u * 0.10, cy - u * 0.10
    c.ring(ox, oy, r, fill, width)
    a = math.radians(45)
    c.line([(ox + r * math.cos(a), oy + r * math.sin(a)),
            (ox + (r + u * 0.30) * math.cos(a), oy + (r + u * 0.30) * math.sin(a))], fill,
           width * 1.6)


def glyph_document(c, cx, cy, w, h, fill, width, fold=0.3):
    x0, y0, x1, y1 = cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2
    f = w * fold
    c.line([(x0, y0), (x1 - f, y0), (x1, y0 + f), (x1, y1), (x0, y1), (x0, y0)], fill, width)
    c.line([(x1 - f, y0), (x1 - f, y0 + f), (x1, y0 + f)], fill, width * 0.8)


def glyph_drive(c, cx, cy, w, h, fill, width, led=None):
    x0, y0, x1, y1 = cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2
    c.rounded((x0, y0, x1, y1), h * 0.22, outline=fill, width=width)
    c.line([(x0 + w * 0.12, cy + h * 0.05), (x1 - w * 0.12, cy + h * 0.05)], fill, width * 0.7)
    c.dot(x1 - w * 0.18, cy + h * 0.28, width * 0.7, led or fill)


def glyph_partitions(c, cx, cy, u, fill, width):
    """A disk seen from above, cut into parts, one part lifted out."""
    r = u * 0.40
    c.arc(cx, cy, r, 0, 270, fill, width)
    c.line([(cx, cy), (cx + r, cy)], fill, width)
    c.line([(cx, cy), (cx - r * 0.5, cy + r * 0.866)], fill, width)
    # The lifted quarter.
    ox, oy = cx + u * 0.08, cy - u * 0.08
    c.polygon(pie_points(ox, oy, r, 270, 360), fill)


def pie_points(cx, cy, r, start, end, steps=24):
    pts = [(cx, cy)]
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def glyph_layers(c, cx, cy, u, fill, width):
    """Three stacked sheets: a look below the surface."""
    w, h = u * 0.42, u * 0.20
    for i, dy in enumerate((-u * 0.22, 0, u * 0.22)):
        y = cy + dy
        pts = [(cx - w, y), (cx, y - h), (cx + w, y), (cx, y + h), (cx - w, y)]
        if i == 0:
            c.polygon(pts, fill)
        else:
            c.line([(cx - w, y), (cx, y + h), (cx + w, y)], fill, width)


def glyph_restore_arrow(c, cx, cy, r, fill, width):
    """A circular arrow turning back: the mark of getting something back. The arc runs
    clockwise on screen from its head; the head points the other way."""
    start, end = 160, 425
    c.arc(cx, cy, r, start, end, fill, width)
    a = math.radians(start)
    px, py = cx + r * math.cos(a), cy + r * math.sin(a)
    back = (math.sin(a), -math.cos(a))
    radial = (math.cos(a), math.sin(a))
    h = width * 1.9
    c.polygon([(px + back[0] * h * 1.1, py + back[1] * h * 1.1),
               (px + radial[0] * h - back[0] * h * 0.35, py + radial[1] * h - back[1] * h * 0.35),
               (px - radial[0] * h - back[0] * h * 0.35, py - radial[1] * h - back[1] * h * 0.35)],
              fill)


def glyph_folder_open(c, cx, cy, u, fill, width):
    x0, y0, x1, y1 = cx - u * 0.42, cy - u * 0.30, cx + u * 0.42, cy + u * 0.32
    c.line([(x0, y1), (x0, y0), (x0 + u * 0.25, y0), (x0 + u * 0.32, y0 + u * 0.09),
            (x1 - u * 0.06, y0 + u * 0.09), (x1 - u * 0.06, cy - u * 0.04)], fill, width)
    c.line([(x0, y1), (x0 + u * 0.14, cy - u * 0.04), (x1 + u * 0.06, cy - u * 0.04),
            (x1 - u * 0.08, y1), (x0, y1)], fill, width)


def mark(c, cx, cy, r, disc, glyph):
    """The program's mark: a disc holding a document inside a turning-back arrow."""
    c.dot(cx, cy, r, disc)
    glyph_restore_arrow(c, cx, cy, r * 0.62, glyph, max(1.2, r * 0.13))
    glyph_document(c, cx, cy + r * 0.02, r * 0.46, r * 0.58, glyph, max(0.9, r * 0.09))


# ---------------------------------------------------------------------------------------------
# Frames


SHADOW_OUTER = 18  # alpha of the outermost shadow column
SHADOW_INNER = 42  # alpha of the shadow column next to the outline


def side(width, height, outline, mirrored):
    img = Image.new("RGBA", (width, height))
    cols = [rgba((0, 0, 0), SHADOW_OUTER), rgba((0, 0, 0), SHADOW_INNER), rgba(outline)]
    if mirrored:
        cols.reverse()
    for x in range(width):
        for y in range(height):
            img.putpixel((x, y), cols[x])
    return img


def bottom_band(width, rows, outline):
    """Bottom band: the outline row, then shadow rows fading out; corners fade both ways."""
    img = Image.new("RGBA", (width, rows))
    row_alpha = [None, 46, 24, 10][:rows]
    col_alpha = {0: SHADOW_OUTER, 1: SHADOW_INNER, width - 2: SHADOW_INNER,
                 width - 1: SHADOW_OUTER}
    for x in range(width):
        for y in range(rows):
            if y == 0:
                img.putpixel((x, y), rgba((0, 0, 0), col_alpha[x]) if x in col_alpha
                             else rgba(outline))
            else:
                a = row_alpha[y]
                if x in col_alpha:
                    a = round(a * col_alpha[x] / SHADOW_INNER * 0.8)
                img.putpixel((x, y), rgba((0, 0, 0), a))
    return img


def top_band(w, h, title_rows):
    """The title band: shadow columns, a rounded outline and the blue gradient. title_rows is
    the height of the darker strip that carries the title and the system buttons."""
    c = Canvas(w, h)
    c.gradient_rounded((0, 0, w, h + 8), 5, [(0, rgba((0, 0, 0), SHADOW_OUTER)),
                                             (1, rgba((0, 0, 0), SHADOW_OUTER))])
    c.gradient_rounded((1, 0, w - 1, h + 8), 4, [(0, rgba((0, 0, 0), 27)),
                                                 (1, rgba((0, 0, 0), 27))])
    c.gradient_rounded((2, 0, w - 2, h + 8), 4, [(0, NAVY), (1, NAVY)])
    t = title_rows / h
    c.gradient_rounded((3, 1, w - 3, h + 8), 3,
                       [(0, BAND_TOP), (t, BAND_MID), (1, BAND_BOTTOM)])
    band = c.result()
    # A faint highlight under the title strip.
    d = ImageDraw.Draw(band)
    d.line([(3, title_rows), (w - 4, title_rows)], fill=rgba(WHITE, 20))
    return band


def make_frames():
    so = top_band(800, 100, 24)
    save("system/so.png", so)
    save("system/sl.png", side(3, 539, BLUE, False))
    save("system/sr.png", side(3, 539, BLUE, True))
    save("system/su.png", bottom_band(10, 4, BLUE))
    save("dialogs/so.png", top_band(500, 34, 24))
    save("dialogs/sl.png", side(3, 370, BLUE, False))
    save("dialogs/sr.png", side(3, 370, BLUE, True))
    save("dialogs/su.png", bottom_band(500, 3, BLUE))


# ---------------------------------------------------------------------------------------------
# System buttons (30 x 21): transparent, a white glyph; hover and pressed light up a rounded
# plate. The last column stays clear: it lies over the frame's shadow on the close button.


def system_button(glyph, state, danger=False):
    c = Canvas(30, 21)
    plate = (1, 1, 28, 20)
    if state == 2:
        c.rounded(plate, 3, fill=rgba((224, 72, 72)) if danger else rgba(WHITE, 64))
    elif state == 3:
        c.rounded(plate, 3, fill=rgba((184, 48, 48)) if danger else rgba((20, 50, 90), 90))
    glyph(c, 14.5, 10.5, rgba(WHITE))
    return c.result()


def g_close(c, cx, cy, fill):
    k = 4.0
    c.line([(cx - k, cy - k), (cx + k, cy + k)], fill, 1.5)
    c.line([(cx - k, cy + k), (cx + k, cy - k)], fill, 1.5)


def g_max(c, cx, cy, fill):
    c.draw().rectangle(c.box((cx - 4.5, cy - 4, cx + 4.5, cy + 4)), outline=fill,
                       width=round(1.3 * S))
    c.draw().rectangle(c.box((cx - 4.5, cy - 4, cx + 4.5, cy - 2.2)), fill=fill)


def g_restore(c, cx, cy, fill):
    c.draw().rectangle(c.box((cx - 2.5, cy - 5, cx + 5, cy + 2)), outline=fill,
                       width=round(1.2 * S))
    c.draw().rectangle(c.box((cx - 5, cy - 2.5, cx + 2.5, cy + 5)), fill=rgba((0, 0, 0), 0))
    c.draw().rectangle(c.box((cx - 5, cy - 2.5, cx + 2.5, cy + 5)), outline=fill,
                       width=round(1.2 * S))


def g_min(c, cx, cy, fill):
    c.line([(cx - 4.5, cy + 3.5), (cx + 4.5, cy + 3.5)], fill, 1.5)


def g_menu(c, cx, cy, fill):
    for dy in (-3.5, 0, 3.5):
        c.line([(cx - 4.5, cy + dy), (cx + 4.5, cy + dy)], fill, 1.4)


def make_system_buttons():
    for name, glyph, danger in (("quiButton", g_close, True), ("maxButton", g_max, False),
                                ("resumeButton", g_restore, False), ("minButton", g_min, False),
                                ("settingButton", g_menu, False)):
        for state in (1, 2, 3):
            save("system/%s%d.png" % (name, state), system_button(glyph, state, danger))


# ---------------------------------------------------------------------------------------------
# Top-bar buttons (95 x 70) and the home page's two large buttons, per language


def top_button(code, caption, glyph, state):
    c = Canvas(95, 70)
    if state == 2:
        c.rounded((1, 1, 94, 69), 6, fill=rgba(WHITE, 42), outline=rgba(WHITE, 90), width=1)
    elif state == 3:
        c.rounded((1, 1, 94, 69), 6, fill=rgba((20, 50, 90), 70), outline=rgba(WHITE, 60),
                  width=1)
    shift = 1 if state == 3 else 0
    f, lines = wrap(code, caption, 12.5, 88, 2)
    icon_cy = 21 if len(lines) == 1 else 17
    glyph(c, 47.5 + shift, icon_cy + shift, 30, rgba(WHITE), 2.6)
    line_height = (f.size / S) * 1.18
    first = 43 if len(lines) == 1 else 36
    draw_lines(c, f, lines, 47.5 + shift, first + shift, line_height, rgba(WHITE))
    return c.result()


def top_glyph_quick(c, cx, cy, u, fill, width):
    glyph_magnifier(c, cx, cy, u, fill, width)
    # Two speed strokes left of the glass.
    c.line([(cx - u * 0.62, cy - u * 0.18), (cx - u * 0.48, cy - u * 0.18)], fill, width * 0.8)
    c.line([(cx - u * 0.66, cy), (cx - u * 0.48, cy)], fill, width * 0.8)


def top_glyph_deep(c, cx, cy, u, fill, width):
    glyph_layers(c, cx - u * 0.10, cy, u, fill, width)
    lens = (cx + u * 0.28, cy + u * 0.16)
    c.dot(lens[0], lens[1], u * 0.20, rgba(BAND_MID))
    c.ring(lens[0], lens[1], u * 0.16, fill, width * 0.85)
    c.line([(lens[0] + u * 0.12, lens[1] + u * 0.12), (lens[0] + u * 0.28, lens[1] + u * 0.28)],
           fill, width * 1.3)


def home_button(code, caption, glyph, state, width):
    c = Canvas(width, 106)
    stops = {
        1: [(0, (110, 174, 232)), (1, BLUE_DEEP)],
        2: [(0, (132, 192, 244)), (1, (98, 164, 220))],
        3: [(0, (72, 138, 198)), (1, (62, 124, 184))],
    }[state]
    c.gradient_rounded((0, 0, width, 106), 9, [(0, NAVY), (1, NAVY)])
    c.gradient_rounded((1, 1, width - 1, 105), 8, stops)
    # A soft light from the top edge.
    c.gradient_rounded((2, 2, width - 2, 40), 7, [(0, rgba(WHITE, 70 if state != 3 else 30)),
                                                  (1, rgba(WHITE, 0))])
    shift = 1 if state == 3 else 0
    glyph(c, 58 + shift, 53 + shift, 62, rgba(WHITE), 4.0)
    text_left, text_right = 104, width - 16
    f, lines = wrap(code, caption, 23, text_right - text_left, 2)
    line_height = (f.size / S) * 1.22
    block = line_height * len(lines)
    top = 53 - block / 2 + (f.size / S) * 0.08
    for i, line in enumerate(lines):
        c.text((text_left + shift, top + i * line_height + shift), line, f, rgba(WHITE))
    return c.result()


def home_glyph_start(c, cx, cy, u, fill, width):
    glyph_drive(c, cx - u * 0.08, cy + u * 0.10, u * 0.78, u * 0.42, fill, width * 0.8)
    lens = (cx + u * 0.18, cy - u * 0.12)
    c.dot(lens[0], lens[1], u * 0.24, rgba((98, 160, 216)))
    c.ring(lens[0], lens[1], u * 0.19, fill, width)
    c.line([(lens[0] + u * 0.14, lens[1] + u * 0.14), (lens[0] + u * 0.32, lens[1] + u * 0.32)],
           fill, width * 1.5)


def home_glyph_resume(c, cx, cy, u, fill, width):
    glyph_folder_open(c, cx - u * 0.04, cy + u * 0.06, u * 0.92, fill, width * 0.8)
    c.dot(cx + u * 0.26, cy - u * 0.22, u * 0.21, rgba((98, 160, 216)))
    glyph_restore_arrow(c, cx + u * 0.26, cy - u * 0.22, u * 0.14, fill, width * 0.75)


def make_language_buttons(captions):
    for code, texts in captions.items():
        tops = ((1, texts["top_quick_scan"], top_glyph_quick),
                (2, texts["top_partitions"], glyph_partitions_top),
                (3, texts["top_deep_scan"], top_glyph_deep))
        for n, caption, glyph in tops:
            for state in (1, 2, 3):
                save("multilang/%s/btn_top%d%d.png" % (code, n, state),
                     top_button(code, caption, glyph, state))
        for state in (1, 2, 3):
            save("multilang/%s/btn_start_scan%d.png" % (code, state),
                 home_button(code, texts["home_start_scan"], home_glyph_start, state, 330))
            save("multilang/%s/btn_resume_recovery%d.png" % (code, state),
                 home_button(code, texts["home_resume_recovery"], home_glyph_resume, state, 323))


def glyph_partitions_top(c, cx, cy, u, fill, width):
    glyph_partitions(c, cx - u * 0.04, cy + u * 0.04, u * 0.95, fill, width)


# ---------------------------------------------------------------------------------------------
# Page pictures


def page_button(w, h, stops, border, highlight):
    c = Canvas(w, h)
    c.gradient_rounded((0, 0, w, h), 4, [(0, border), (1, border)])
    c.gradient_rounded((1, 1, w - 1, h - 1), 3, stops)
    c.gradient_rounded((1.5, 1.5, w - 1.5, h * 0.45), 2.5, [(0, rgba(WHITE, highlight)),
                                                            (1, rgba(WHITE, 0))])
    return c.result()


def make_page_buttons():
    # Main page buttons, white text on blue (100 x 30; stretched by border-image).
    wai = {1: [(0, (112, 172, 230)), (1, BLUE_DEEP)],
           2: [(0, (136, 192, 244)), (1, (100, 166, 222))],
           3: [(0, (70, 134, 192)), (1, (62, 124, 184))]}
    for state, stops in wai.items():
        save("partition_search/btn_wai_%d.png" % state,
             page_button(100, 30, stops, NAVY, 60 if state != 3 else 20))
    # Secondary buttons of the scan page, dark text on light blue (80 x 30).
    light = {1: [(0, WHITE), (1, LIGHT2)],
             2: [(0, ROW), (1, LINE)],
             3: [(0, LINE), (1, (190, 215, 245))]}
    for state, stops in light.items():
        save("partition_search/btn_start_%d.png" % state,
             page_button(80, 30, stops, BLUE, 80 if state != 3 else 0))


def make_page_pictures(captions):
    # Light band behind the top of every page, tiled across (8 x 110).
    band = Image.new("RGBA", (8, 110))
    for y in range(110):
        colour = rgba(gradient_at([(0, LIGHT), (0.75, WHITE), (1, WHITE)], y / 109))
        for x in range(8):
            band.putpixel((x, y), colour)
    save("background/bai.png", band)

    # Check boxes (13 x 13), square and opaque to their corners.
    c = Canvas(13, 13)
    c.draw().rectangle(c.box((0, 0, 13, 13)), fill=rgba(BLUE))
    c.draw().rectangle(c.box((1, 1, 12, 12)), fill=rgba(WHITE))
    save("partition_search/check1.png", c.result())
    c = Canvas(13, 13)
    c.draw().rectangle(c.box((0, 0, 13, 13)), fill=rgba(NAVY))
    c.draw().rectangle(c.box((1, 1, 12, 12)), fill=rgba(BLUE_DEEP))
    c.line([(3.3, 6.6), (5.5, 8.8), (9.8, 4.0)], rgba(WHITE), 1.7)
    save("partition_search/check2.png", c.result())

    # Drive in the volume list (20 x 20).
    c = Canvas(20, 20)
    c.gradient_rounded((1.5, 5, 18.5, 16), 2.5, [(0, NAVY), (1, NAVY)])
    c.gradient_rounded((2.5, 6, 17.5, 15), 1.8, [(0, (150, 196, 246)), (1, BLUE_DEEP)])
    c.line([(4.5, 12.5), (11, 12.5)], rgba(WHITE, 200), 1.0)
    c.dot(14.6, 12.5, 1.1, rgba((130, 236, 140)))
    save("partition_search/drives.png", c.result())

    # Usage bars (8 x 18): a glassy tube, the same colour at both edges so the texture's
    # first row can repeat below the last.
    for name, base in (("green", BLUE_DEEP), ("red", (214, 70, 70))):
        light_tone = mix(base, WHITE, 0.45)
        bar = Image.new("RGBA", (8, 18))
        for y in range(18):
            t = y / 17
            colour = gradient_at([(0, base), (0.3, light_tone), (0.55, base),
                                  (1, mix(base, (0, 0, 0), 0.12))], t)
            for x in range(8):
                bar.putpixel((x, y), colour)
        save("partition_search/%s.png" % name, bar)

    # Progress texture (24 x 12): diagonal stripes that tile in both directions.
    bar = Image.new("RGBA", (24, 12))
    for y in range(12):
        for x in range(24):
            k = (x + y) % 12
            edge = min(abs(k - 5.5), 1.0)  # a one-pixel soft edge between the stripes
            t = 0.5 + 0.5 * max(-1.0, min(1.0, (k - 5.5) / 1.0)) if edge < 1 else (
                0.0 if k < 6 else 1.0)
            if k == 11:
                t = 0.5
            bar.putpixel((x, y), rgba(mix(BLUE_DEEP, BLUE, t)))
    save("partition_search/loding_on.png", bar)

    # Partition search picture (64 x 64).
    c = Canvas(64, 64)
    c.gradient_rounded((6, 14, 58, 50), 7, [(0, NAVY), (1, NAVY)])
    c.gradient_rounded((7.5, 15.5, 56.5, 48.5), 5.8, [(0, (150, 196, 246)), (1, BLUE_DEEP)])
    c.line([(13, 40), (38, 40)], rgba(WHITE, 210), 2)
    c.dot(48, 40, 2.3, rgba((130, 236, 140)))
    c.line([(13, 24), (28, 24)], rgba(WHITE, 150), 2)
    c.line([(32, 24), (50, 24)], rgba(WHITE, 150), 2)
    c.dot(44, 32, 13, rgba(WHITE))
    c.ring(44, 32, 10, rgba(NAVY), 3.2)
    c.line([(51.5, 39.5), (59, 47)], rgba(NAVY), 5)
    save("partition_search/icon_found1.png", c.result())

    # Folder in the result tree (16 x 16).
    c = Canvas(16, 16)
    c.polygon([(1, 3), (6, 3), (7.5, 4.8), (15, 4.8), (15, 14), (1, 14)], rgba(NAVY))
    c.polygon([(1.8, 3.8), (5.6, 3.8), (7.1, 5.6), (14.2, 5.6), (14.2, 13.2), (1.8, 13.2)],
              rgba(BLUE))
    c.gradient_rounded((1.8, 7, 14.2, 13.2), 0.8, [(0, (176, 210, 248)), (1, BLUE)])
    save("recovery/folder.png", c.result())

    # Panel behind the home page's three lines of text (692 x 188). The lines are written at
    # x 15 and 50, 100 and 150 pixels below the top, by the page.
    c = Canvas(692, 188)
    c.gradient_rounded((0, 22, 692, 174), 8, [(0, LINE), (1, LINE)])
    c.gradient_rounded((1, 23, 691, 173), 7, [(0, WHITE), (1, ROW)])
    c.gradient_rounded((1, 23, 5, 173), 2, [(0, BLUE), (1, BLUE_DEEP)], corners=(True, False,
                                                                                 False, True))
    for y in (75, 125):
        c.line([(15, y), (677, y)], rgba(LIGHT2), 1)
    for y in (50, 100, 150):
        c.dot(10, y - 4, 2.2, rgba(BLUE))
    save("home/wenzi.png", c.result())


# ---------------------------------------------------------------------------------------------
# The mark: logo in the title band, the window and message-box icon, the scan animation


def make_logo():
    c = Canvas(110, 70)
    mark(c, 55, 24, 20, rgba(WHITE), rgba(BLUE_DEEP))
    f = font("en", 15)
    c.text((55, 48), "Quarnel", f, rgba(WHITE), anchor="mt")
    save("top/logo.png", c.result())


def icon_image(size):
    c = Canvas(size, size)
    r = size / 2 - 0.5
    c.gradient_rounded((0.5, 0.5, size - 0.5, size - 0.5), r,
                       [(0, (118, 178, 236)), (1, (58, 121, 184))])
    small = size <= 24  # fewer, bolder strokes where pixels are few
    glyph_restore_arrow(c, size / 2, size / 2, size * (0.27 if small else 0.29), rgba(WHITE),
                        size * (0.095 if small else 0.075))
    glyph_document(c, size / 2, size / 2 + size * 0.01, size * 0.22, size * 0.28, rgba(WHITE),
                   size * (0.07 if small else 0.05), fold=0.0 if small else 0.3)
    return c.result()


def write_ico(path, sizes):
    """An ICO file of PNG entries, in the given order: Qt loads the first one by default."""
    blobs = []
    for size in sizes:
        out = io.BytesIO()
        icon_image(size).save(out, "PNG", optimize=True)
        blobs.append((size, out.getvalue()))
    header = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    entries, data = b"", b""
    for size, blob in blobs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(header + entries + data)
    written.append(path)


def make_animation():
    """A glass circling over a drive (130 x 86; the picture keeps inside x 14..86 so the
    page's status text beside it stays clear). GIF has one-bit transparency, so the soft
    edges are blended on the colour of the page band behind it."""
    frames = []
    matte = (240, 249, 255)
    count = 12
    for i in range(count):
        c = Canvas(130, 86)
        c.gradient_rounded((26, 40, 76, 64), 5, [(0, NAVY), (1, NAVY)])
        c.gradient_rounded((27.3, 41.3, 74.7, 62.7), 4, [(0, (150, 196, 246)), (1, BLUE_DEEP)])
        c.line([(32, 56), (52, 56)], rgba(WHITE, 210), 1.6)
        led = rgba((130, 236, 140)) if i % 4 < 2 else rgba((80, 170, 100))
        c.dot(67, 56, 1.8, led)
        a = 2 * math.pi * i / count
        lx, ly = 50 + 14 * math.cos(a), 36 + 9 * math.sin(a)
        c.dot(lx, ly, 10.5, rgba(WHITE, 150))
        c.ring(lx, ly, 9, rgba(NAVY), 2.6)
        c.line([(lx + 6.5, ly + 6.5), (lx + 13, ly + 13)], rgba(NAVY), 4)
        rgba_frame = c.result()
        flat = Image.new("RGBA", rgba_frame.size, rgba(matte))
        flat = Image.alpha_composite(flat, rgba_frame)
        alpha = rgba_frame.getchannel("A")
        pal = flat.convert("RGB").quantize(colors=255, method=Image.Quantize.MEDIANCUT)
        # Index 255 is the transparent colour.
        mask = alpha.point(lambda v: 255 if v < 96 else 0)
        pal.paste(255, mask=mask)
        palette = pal.getpalette()[: 255 * 3] + [255, 0, 255]
        pal.putpalette(palette)
        frames.append(pal)
    full = os.path.join(OUT, "recovery/ani.gif")
    os.makedirs(os.path.dirname(full), exist_ok=True)
    frames[0].save(full, save_all=True, append_images=frames[1:], duration=90, loop=0,
                   transparency=255, disposal=2, optimize=False)
    written.append("recovery/ani.gif")


# ---------------------------------------------------------------------------------------------


def write_qrc():
    lines = ['<!DOCTYPE RCC>', '<!-- Written by tools/make_images.py. -->', '<RCC version="1.0">',
             '<qresource prefix="/">']
    for path in sorted(written):
        lines.append("    <file>images/%s</file>" % path)
    lines += ["</qresource>", "</RCC>", ""]
    with open(os.path.join(ROOT, "resources", "images.qrc"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def optimise():
    if not shutil.which("optipng"):
        sys.exit("optipng is missing: apt-get install optipng")
    pngs = [os.path.join(OUT, p) for p in written if p.endswith(".png")]
    subprocess.run(["optipng", "-quiet", "-o5", "-strip", "all"] + pngs, check=True)


def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    captions = read_captions()
    make_frames()
    make_system_buttons()
    make_language_buttons(captions)
    make_page_buttons()
    make_page_pictures(captions)
    make_logo()
    write_ico("top.ico", [32, 16, 24, 48, 64])
    make_animation()
    if "--no-optimise" not in sys.argv:  # quicker previews while drawing
        optimise()
    write_qrc()
    total = sum(os.path.getsize(os.path.join(OUT, p)) for p in written)
    print("%d images, %d bytes" % (len(written), total))


if __name__ == "__main__":
    main()
