#!/usr/bin/python3
"""Draws the progress window's skin and the application icon into res/skin/.

Every picture is drawn at a multiple of its size and reduced by area
averaging, which gives clean anti-aliased edges at the small final sizes.
Run it with Debian's Python 3 and Pillow (tools/setup.sh installs them):

    /usr/bin/python3 tools/draw_skin.py [output folder]

The output is deterministic for one Pillow version; commit the PNGs it writes.
"""

import math
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SCALE = 8  # drawing resolution per final pixel

LATIN_BOLD = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"
CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

# Palette shared by the pictures.
PANEL_TOP = (78, 82, 88)
PANEL_BOTTOM = (30, 32, 35)
EMBLEM_TOP = (150, 214, 72)
EMBLEM_BOTTOM = (46, 140, 60)
SCREEN_LIT_TOP = (120, 205, 255)
SCREEN_LIT_BOTTOM = (20, 100, 200)
SCREEN_OFF_TOP = (120, 124, 130)
SCREEN_OFF_BOTTOM = (62, 65, 70)


# ---------------------------------------------------------------- helpers

def canvas(width, height, scale=SCALE):
    return Image.new("RGBA", (width * scale, height * scale), (0, 0, 0, 0))


def reduce(image, width, height):
    # Pillow resizes RGBA through premultiplied alpha, so edges keep their colour.
    return image.resize((width, height), Image.BOX)


def vertical_gradient(size, top, bottom, stops=None):
    """An opaque RGBA image whose colour runs from top to bottom."""
    width, height = size
    column = Image.new("RGBA", (1, height))
    for y in range(height):
        t = y / max(1, height - 1)
        if stops:
            t = stops(t)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        column.putpixel((0, y), colour + (255,))
    return column.resize((width, height), Image.NEAREST)


def shape_mask(size, draw_shape):
    mask = Image.new("L", size, 0)
    draw_shape(ImageDraw.Draw(mask))
    return mask


def paint(target, fill, mask, offset=(0, 0)):
    """Composites `fill` (an image or a colour) through `mask` over `target`."""
    if isinstance(fill, tuple):
        layer = Image.new("RGBA", mask.size, fill[:3] + (255,))
        alpha = fill[3] if len(fill) == 4 else 255
        if alpha != 255:
            mask = mask.point(lambda v: v * alpha // 255)
    else:
        layer = fill
    layer = layer.copy()
    layer.putalpha(ImageChops.multiply(layer.getchannel("A"), mask))
    placed = Image.new("RGBA", target.size, (0, 0, 0, 0))
    placed.paste(layer, offset)
    target.alpha_composite(placed)


def glow(target, mask, colour, radius, strength=1.0):
    """A soft halo of `colour` around the shape of `mask`."""
    halo = mask.filter(ImageFilter.GaussianBlur(radius))
    halo = halo.point(lambda v: min(255, int(v * strength)))
    paint(target, colour, halo)


def rounded(box, radius):
    return lambda d: d.rounded_rectangle(box, radius=radius, fill=255)


def text_mask(size, position, text, font, stroke=0, anchor="ls"):
    return shape_mask(size, lambda d: d.text(position, text, font=font, fill=255,
                                             stroke_width=stroke, stroke_fill=255, anchor=anchor))


# ---------------------------------------------------------------- emblem

def draw_emblem(target, left, top, size):
    """The maker's emblem: a green tile with a white arrow dropping into a tray."""
    s = size
    box = (left, top, left + s - 1, top + s - 1)
    tile = rounded(box, s * 0.24)
    shadow = shape_mask(target.size, rounded((left, top + s * 0.05, left + s - 1, top + s * 1.03), s * 0.24))
    glow(target, shadow, (0, 0, 0, 160), s * 0.05)
    paint(target, vertical_gradient((s, s), EMBLEM_TOP, EMBLEM_BOTTOM), shape_mask((s, s), rounded((0, 0, s - 1, s - 1), s * 0.24)), (left, top))
    # Gloss over the upper half and a thin dark rim.
    gloss = shape_mask(target.size, lambda d: d.ellipse((left - s * 0.3, top - s * 0.75, left + s * 1.3, top + s * 0.48), fill=255))
    gloss = ImageChops.multiply(gloss, shape_mask(target.size, tile))
    paint(target, (255, 255, 255, 60), gloss)
    rim = shape_mask(target.size, lambda d: d.rounded_rectangle(box, radius=s * 0.24, outline=255, width=max(1, round(s * 0.03))))
    paint(target, (20, 70, 25, 170), rim)

    # The arrow and the tray, white with a faint shadow.
    def glyph(d, dx=0.0, dy=0.0):
        x = lambda f: left + s * f + dx
        y = lambda f: top + s * f + dy
        shaft = s * 0.13
        d.rectangle((x(0.5) - shaft / 2, y(0.17), x(0.5) + shaft / 2, y(0.5)), fill=255)
        d.polygon([(x(0.29), y(0.45)), (x(0.71), y(0.45)), (x(0.5), y(0.66))], fill=255)
        w = s * 0.085
        d.line([(x(0.22), y(0.58)), (x(0.22), y(0.78)), (x(0.78), y(0.78)), (x(0.78), y(0.58))],
               fill=255, width=round(w), joint="curve")
        for cx in (0.22, 0.78):
            d.ellipse((x(cx) - w / 2, y(0.58) - w / 2, x(cx) + w / 2, y(0.58) + w / 2), fill=255)

    paint(target, (10, 60, 20, 110), shape_mask(target.size, lambda d: glyph(d, 0, s * 0.025)))
    paint(target, (255, 255, 255, 255), shape_mask(target.size, glyph))


# ---------------------------------------------------------------- pictures

def background():
    W, H, S = 402, 105, SCALE
    image = canvas(W, H)
    top, left, radius = 31 * S, 7 * S, 9 * S
    tab_right = 141 * S

    # Panel and the tab under the logo, one dark grey body with rounded corners.
    def body(d):
        d.rounded_rectangle((left, top, W * S - 1, H * S - 1), radius=radius, fill=255)
        d.rounded_rectangle((20 * S, 3 * S, tab_right, top + radius), radius=8 * S, fill=255)
        # A concave fillet where the tab meets the panel.
        f = 6 * S
        d.rectangle((tab_right - 1, top - f, tab_right + f, top + 1), fill=255)
        d.ellipse((tab_right, top - 2 * f, tab_right + 2 * f, top), fill=0)
    outline = shape_mask(image.size, body)
    # Shadow under the body, then the body with its gradient.
    glow(image, outline, (0, 0, 0, 110), 2.5 * S)
    paint(image, vertical_gradient(image.size, (88, 92, 99), PANEL_BOTTOM,
                                   stops=lambda t: min(1.0, max(0.0, (t - 0.02) / 0.98)) ** 0.8), outline)
    # A soft sheen over the top of the panel, a light top edge and a dark rim.
    sheen = ImageChops.multiply(outline, shape_mask(image.size, lambda d: d.rectangle((0, top, W * S, top + 18 * S), fill=255)))
    sheen = ImageChops.multiply(sheen, vertical_gradient(image.size, (255,) * 3, (0,) * 3,
                                                         stops=lambda t: min(1.0, max(0.0, (t * H - 31) / 18))).getchannel("R"))
    paint(image, (255, 255, 255, 22), sheen)
    edge = ImageChops.subtract(outline, outline.transform(outline.size, Image.AFFINE, (1, 0, 0, 0, 1, -S)))
    paint(image, (255, 255, 255, 70), edge)
    rim = ImageChops.subtract(outline, outline.filter(ImageFilter.MinFilter(2 * S - 1)))
    paint(image, (8, 9, 10, 200), rim)

    # Wells behind the package icon and the device status.
    for x in (13, 361):
        well = shape_mask(image.size, rounded((x * S, 49 * S, (x + 38) * S, 87 * S), 7 * S))
        paint(image, (0, 0, 0, 55), well)
        inner_edge = ImageChops.subtract(well, well.transform(well.size, Image.AFFINE, (1, 0, 0, 0, 1, S)))
        paint(image, (255, 255, 255, 28), inner_edge)

    # Logo: the emblem overhanging the corner, the name on the tab.
    draw_emblem(image, 1 * S, 0, 30 * S)
    font = ImageFont.truetype(LATIN_BOLD, 19 * S)
    name_at = (38 * S, 24 * S)
    name = text_mask(image.size, name_at, "Tarvan", font)
    glow(image, name, (0, 0, 0, 200), 1.2 * S)
    paint(image, vertical_gradient(image.size, (255, 255, 255), (170, 176, 184),
                                   stops=lambda t: min(1.0, max(0.0, (t * H - 9) / 16))), name)
    return reduce(image, W, H)


def question_mark():
    image = canvas(32, 32)
    S = SCALE
    font = ImageFont.truetype(LATIN_BOLD, 33 * S)
    # Centre the glyph's own outline, not its line box.
    l, t, r, b = ImageDraw.Draw(image).textbbox((0, 0), "?", font=font, stroke_width=S // 2, anchor="ls")
    at = (16 * S - (l + r) / 2, 16 * S - (t + b) / 2)
    mark = text_mask(image.size, at, "?", font, stroke=S // 2)
    glow(image, mark, (0, 0, 0, 220), 1.3 * S)
    paint(image, vertical_gradient(image.size, (215, 218, 222), (120, 124, 130)), mark)
    rim = ImageChops.subtract(mark, mark.filter(ImageFilter.MinFilter(S - 1)))
    paint(image, (70, 72, 76, 200), rim)
    return reduce(image, 32, 32)


def phone(lit, badge=None):
    image = canvas(32, 32)
    S = SCALE
    body = (8.5 * S, 1.5 * S, 23.5 * S, 30.5 * S)
    body_mask = shape_mask(image.size, rounded(body, 3.2 * S))
    glow(image, body_mask, (0, 0, 0, 200), 1.0 * S)
    paint(image, vertical_gradient(image.size, (196, 200, 206), (110, 114, 120)), body_mask)
    inner = shape_mask(image.size, rounded((9.5 * S, 2.5 * S, 22.5 * S, 29.5 * S), 2.4 * S))
    paint(image, vertical_gradient(image.size, (52, 54, 58), (22, 23, 25)), inner)
    screen_box = (10.5 * S, 5.5 * S, 21.5 * S, 24.5 * S)
    screen = shape_mask(image.size, rounded(screen_box, 0.6 * S))
    if lit:
        paint(image, vertical_gradient(image.size, SCREEN_LIT_TOP, SCREEN_LIT_BOTTOM), screen)
        # The lit screen glows a little through the glass.
        glow(image, screen, (90, 180, 255, 70), 1.2 * S)
        paint(image, vertical_gradient(image.size, SCREEN_LIT_TOP, SCREEN_LIT_BOTTOM), screen)
    else:
        paint(image, vertical_gradient(image.size, SCREEN_OFF_TOP, SCREEN_OFF_BOTTOM), screen)
    # Diagonal reflection on the glass.
    shine = ImageChops.multiply(screen, shape_mask(image.size, lambda d: d.polygon(
        [(10 * S, 5 * S), (22 * S, 5 * S), (22 * S, 9 * S), (10 * S, 17 * S)], fill=255)))
    paint(image, (255, 255, 255, 60 if lit else 35), shine)
    # Earpiece and home button.
    paint(image, (120, 124, 130, 255), shape_mask(image.size, rounded((14 * S, 3.4 * S, 18 * S, 4.3 * S), 0.5 * S)))
    paint(image, (120, 124, 130, 255), shape_mask(image.size, lambda d: d.ellipse((14.6 * S, 25.6 * S, 17.4 * S, 28.4 * S), fill=255)))
    if badge:
        colour_top, colour_bottom, mark = badge
        disc_box = (16.5 * S, 15.5 * S, 31.5 * S, 30.5 * S)
        disc = shape_mask(image.size, lambda d: d.ellipse(disc_box, fill=255))
        glow(image, disc, (0, 0, 0, 230), 1.0 * S)
        paint(image, vertical_gradient(image.size, colour_top, colour_bottom), disc)
        rim = ImageChops.subtract(disc, disc.filter(ImageFilter.MinFilter(S - 1)))
        paint(image, (255, 255, 255, 150), rim)
        cx, cy = 24 * S, 23 * S
        if mark == "tick":
            points = [(cx - 3.9 * S, cy + 0.2 * S), (cx - 1.1 * S, cy + 3.0 * S), (cx + 4.0 * S, cy - 3.2 * S)]
        else:
            points = None
        def strokes(d):
            w = round(2.1 * S)
            if points:
                d.line(points, fill=255, width=w, joint="curve")
                for p in (points[0], points[-1]):
                    d.ellipse((p[0] - w / 2, p[1] - w / 2, p[0] + w / 2, p[1] + w / 2), fill=255)
            else:
                r = 3.1 * S
                for a, b in (((cx - r, cy - r), (cx + r, cy + r)), ((cx - r, cy + r), (cx + r, cy - r))):
                    d.line([a, b], fill=255, width=w)
                    for p in (a, b):
                        d.ellipse((p[0] - w / 2, p[1] - w / 2, p[0] + w / 2, p[1] + w / 2), fill=255)
        marks = shape_mask(image.size, strokes)
        paint(image, (0, 0, 0, 90), marks.transform(image.size, Image.AFFINE, (1, 0, 0, 0, 1, -S // 2)))
        paint(image, (255, 255, 255, 255), marks)
    return reduce(image, 32, 32)


def dot(level):
    """An 11 x 12 dot: `level` grey at its centre, soft edges fading out."""
    image = Image.new("RGBA", (11, 12), (0, 0, 0, 0))
    n = 16  # samples per pixel side
    cx, cy = 5.5, 6.0
    for y in range(12):
        for x in range(11):
            total = 0.0
            for sy in range(n):
                for sx in range(n):
                    r = math.hypot(x + (sx + 0.5) / n - cx, y + (sy + 0.5) / n - cy)
                    total += min(1.0, max(0.0, (4.9 - r) / 1.6))  # soft outer ramp
            coverage = total / (n * n)
            r = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            shade = 1.0 - 0.25 * min(1.0, max(0.0, r - 1.0) / 3.5)  # darker towards the rim
            grey = round(level * shade)
            image.putpixel((x, y), (grey, grey, grey, round(255 * coverage)))
    return image


def banner():
    W, H, S = 188, 44, SCALE
    image = canvas(W, H)
    font = ImageFont.truetype(CJK, 34 * S)
    at = (W * S // 2, H * S // 2 + S)
    # The CJK face has no bold cut: thicken the strokes instead.
    letters = text_mask(image.size, at, "安装完成", font, stroke=round(0.9 * S), anchor="mm")
    outline = letters.filter(ImageFilter.MaxFilter(2 * (2 * S) + 1))
    glow(image, outline, (0, 0, 0, 200), 1.6 * S, strength=1.2)
    paint(image, (28, 60, 8, 255), outline)
    paint(image, vertical_gradient(image.size, (236, 255, 110), (120, 196, 20),
                                   stops=lambda t: min(1.0, max(0.0, (t * H - 8) / 28))), letters)
    # A bright highlight on the upper half of the letters.
    upper = ImageChops.multiply(letters, shape_mask(image.size, lambda d: d.rectangle((0, 0, W * S, 21 * S), fill=255)))
    paint(image, (255, 255, 230, 70), upper)
    return reduce(image, W, H)


def caption_button(kind, hover):
    """40 x 34: the hide button (x 3 to 23) or the close button (x 0 to 31),
    hanging from the panel's top edge (y 8 to 23)."""
    W, H, S = 40, 34, SCALE
    image = canvas(W, H)
    left, right = (3, 23) if kind == "hide" else (0, 31)
    box = (left * S, 8 * S, right * S + S - 1, 23 * S + S - 1)

    def face(d):
        d.rounded_rectangle(box, radius=4 * S, fill=255)
        d.rectangle((box[0], box[1], box[2], box[1] + 4 * S), fill=255)  # square top corners
    shape = shape_mask(image.size, face)
    if hover:
        top, bottom, halo = ((120, 190, 255), (24, 92, 200), (70, 160, 255)) if kind == "hide" else \
                            ((255, 130, 110), (196, 36, 24), (255, 80, 60))
        glow(image, shape, halo + (255,), 3 * S, strength=1.4)
    else:
        top, bottom = (92, 96, 103), (44, 46, 50)
    paint(image, vertical_gradient(image.size, top, bottom,
                                   stops=lambda t: min(1.0, max(0.0, (t * H - 8) / 16))), shape)
    gloss = ImageChops.multiply(shape, shape_mask(image.size, lambda d: d.rectangle((0, 8 * S, W * S, 15 * S), fill=255)))
    paint(image, (255, 255, 255, 45 if hover else 28), gloss)
    rim = ImageChops.subtract(shape, shape.filter(ImageFilter.MinFilter(S - 1)))
    paint(image, (10, 10, 12, 210) if not hover else (255, 255, 255, 120), rim)

    cx = (left + right + 1) / 2 * S
    cy = 16 * S

    def glyph(d, dy=0.0):
        if kind == "hide":
            d.rounded_rectangle((cx - 4.5 * S, cy + 1.2 * S + dy, cx + 4.5 * S, cy + 3.2 * S + dy), radius=0.6 * S, fill=255)
        else:
            r, w = 3.6 * S, round(2.0 * S)
            for a, b in (((cx - r, cy - r + dy), (cx + r, cy + r + dy)), ((cx - r, cy + r + dy), (cx + r, cy - r + dy))):
                d.line([a, b], fill=255, width=w)
    paint(image, (0, 0, 0, 150), shape_mask(image.size, lambda d: glyph(d, S)))
    paint(image, (255, 255, 255, 255) if hover else (222, 224, 228, 255), shape_mask(image.size, glyph))
    return reduce(image, W, H)


def app_icon():
    size = 256
    image = canvas(size, size, 2)
    draw_emblem(image, 12, 8, size * 2 - 24)
    return reduce(image, size, size)


PICTURES = [
    (2004, "background.png", background),
    (2005, "unknown_package.png", question_mark),
    (2006, "device_busy.png", lambda: phone(True)),
    (2007, "device_idle.png", lambda: phone(False)),
    (2008, "all_succeeded.png", lambda: phone(True, ((120, 220, 90), (30, 140, 40), "tick"))),
    (2009, "some_failed.png", lambda: phone(True, ((255, 110, 95), (190, 30, 25), "cross"))),
    (2010, "dot0.png", lambda: dot(51)),
    (2011, "dot1.png", lambda: dot(102)),
    (2012, "dot2.png", lambda: dot(153)),
    (2013, "dot3.png", lambda: dot(204)),
    (2014, "dot4.png", lambda: dot(255)),
    (2015, "banner.png", banner),
    (2016, "hide_button.png", lambda: caption_button("hide", False)),
    (2017, "hide_button_hover.png", lambda: caption_button("hide", True)),
    (2018, "close_button.png", lambda: caption_button("close", False)),
    (2019, "close_button_hover.png", lambda: caption_button("close", True)),
    (128, "app_icon.png", app_icon),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res", "skin")
    os.makedirs(out, exist_ok=True)
    for ident, name, draw in PICTURES:
        picture = draw()
        picture.save(os.path.join(out, name), optimize=True)
        print(f"{ident} {name} {picture.size[0]}x{picture.size[1]}")


if __name__ == "__main__":
    main()
