#!/usr/bin/python3
"""Draws the main window's art into resources/art/: the 32 x 32 tool-bar icons, the window icon
and the About box picture.

Run from anywhere: /usr/bin/python3 tools/art/make_shell_art.py. Needs python3-pil and the
DejaVu fonts. Everything is drawn here from shapes and text.
"""
import math
import os
from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
OUT = os.path.join(ROOT, 'resources', 'art')
FONTS = '/usr/share/fonts/truetype/dejavu'

NAVY = (18, 52, 96)
BLUE = (30, 94, 160)
LIGHT = (120, 170, 222)
GREEN = (33, 140, 84)
ORANGE = (236, 140, 36)
GREY = (110, 120, 132)
WHITE = (255, 255, 255)
SS = 8  # supersampling factor


def face(px, bold=False):
    return ImageFont.truetype(os.path.join(FONTS, 'DejaVuSans-Bold.ttf' if bold else 'DejaVuSans.ttf'), px)


def canvas(size):
    img = Image.new('RGBA', (size * SS, size * SS), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img), size * SS


def finish(img, size):
    return img.resize((size, size), Image.LANCZOS)


def workbook(d, m, x0, y0, x1, y1, band=GREEN):
    """A workbook sheet: white page, coloured header band, grid lines."""
    r = (x1 - x0) * 0.1
    d.rounded_rectangle([x0, y0, x1, y1], radius=r, fill=WHITE + (255,), outline=NAVY + (255,), width=int(m * 0.04))
    d.rectangle([x0 + m * 0.03, y0 + m * 0.03, x1 - m * 0.03, y0 + (y1 - y0) * 0.24], fill=band + (255,))
    for i in range(1, 4):
        y = y0 + (y1 - y0) * (0.24 + i * 0.19)
        d.line([(x0 + m * 0.06, y), (x1 - m * 0.06, y)], fill=(160, 176, 196, 255), width=int(m * 0.025))
    for i in range(1, 3):
        x = x0 + (x1 - x0) * i / 3
        d.line([(x, y0 + (y1 - y0) * 0.26), (x, y1 - m * 0.05)], fill=(160, 176, 196, 255), width=int(m * 0.025))


def wrench(d, m, cx, cy, length, angle, colour):
    """A spanner from (cx, cy) along angle: a thick shaft and an open ring at the far end."""
    ux, uy = math.cos(angle), math.sin(angle)
    ex, ey = cx + ux * length, cy + uy * length
    w = m * 0.11
    d.line([(cx, cy), (ex, ey)], fill=colour + (255,), width=int(w))
    d.ellipse([cx - w * 0.55, cy - w * 0.55, cx + w * 0.55, cy + w * 0.55], fill=colour + (255,))
    r = m * 0.13
    d.ellipse([ex - r, ey - r, ex + r, ey + r], fill=colour + (255,))
    jaw = r * 0.55
    jx, jy = ex + ux * r * 0.55, ey + uy * r * 0.55
    d.ellipse([jx - jaw, jy - jaw, jx + jaw, jy + jaw], fill=(0, 0, 0, 0))


def icon_repair():
    img, d, m = canvas(32)
    workbook(d, m, m * 0.06, m * 0.06, m * 0.7, m * 0.86)
    wrench(d, m, m * 0.42, m * 0.9, m * 0.52, -math.pi / 4, ORANGE)
    return finish(img, 32)


def icon_single():
    img, d, m = canvas(32)
    workbook(d, m, m * 0.18, m * 0.08, m * 0.82, m * 0.92)
    return finish(img, 32)


def icon_multi():
    img, d, m = canvas(32)
    workbook(d, m, m * 0.34, m * 0.04, m * 0.94, m * 0.7, band=LIGHT)
    workbook(d, m, m * 0.2, m * 0.16, m * 0.8, m * 0.82, band=BLUE)
    workbook(d, m, m * 0.06, m * 0.28, m * 0.66, m * 0.96)
    return finish(img, 32)


def icon_save():
    img, d, m = canvas(32)
    d.rounded_rectangle([m * 0.08, m * 0.08, m * 0.92, m * 0.92], radius=m * 0.08, fill=BLUE + (255,),
                        outline=NAVY + (255,), width=int(m * 0.04))
    d.rectangle([m * 0.24, m * 0.1, m * 0.76, m * 0.4], fill=(236, 242, 250, 255))
    d.rectangle([m * 0.58, m * 0.14, m * 0.7, m * 0.34], fill=NAVY + (255,))
    d.rounded_rectangle([m * 0.2, m * 0.54, m * 0.8, m * 0.9], radius=m * 0.04, fill=WHITE + (255,))
    for i in range(3):
        y = m * (0.64 + i * 0.08)
        d.line([(m * 0.28, y), (m * 0.72, y)], fill=(150, 166, 186, 255), width=int(m * 0.025))
    return finish(img, 32)


def icon_options():
    img, d, m = canvas(32)
    cx = cy = m / 2
    outer, inner = m * 0.44, m * 0.33
    teeth = 8
    points = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        r = outer if (i % 4) in (1, 2) else inner
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    d.polygon(points, fill=GREY + (255,), outline=(70, 78, 88, 255))
    d.ellipse([cx - m * 0.26, cy - m * 0.26, cx + m * 0.26, cy + m * 0.26], fill=(150, 158, 168, 255))
    d.ellipse([cx - m * 0.12, cy - m * 0.12, cx + m * 0.12, cy + m * 0.12], fill=(0, 0, 0, 0))
    return finish(img, 32)


def icon_help():
    img, d, m = canvas(32)
    d.ellipse([m * 0.06, m * 0.06, m * 0.94, m * 0.94], fill=BLUE + (255,), outline=NAVY + (255,), width=int(m * 0.04))
    d.text((m * 0.5, m * 0.53), '?', font=face(int(m * 0.66), True), fill=WHITE + (255,), anchor='mm')
    return finish(img, 32)


def icon_app():
    img, d, m = canvas(32)
    workbook(d, m, m * 0.1, m * 0.04, m * 0.9, m * 0.96)
    d.text((m * 0.5, m * 0.16), 'V', font=face(int(m * 0.2), True), fill=WHITE + (255,), anchor='mm')
    return finish(img, 32)


def about_226():
    """The About box picture, drawn at the box's client size (325 x 252); the texts and links are
    laid over the white middle part from x 16, y 80 downwards."""
    w, h = 325, 252
    s = 4
    img = Image.new('RGB', (w * s, h * s), WHITE)
    d = ImageDraw.Draw(img)
    band = 70 * s
    for y in range(band):
        t = y / band
        d.line([(0, y), (w * s, y)], fill=tuple(int(NAVY[i] + (BLUE[i] - NAVY[i]) * t) for i in range(3)))
    d.line([(0, band), (w * s, band)], fill=ORANGE, width=2 * s)
    # The labels and links sit on plain white; a pale band at the bottom holds the OK button.
    foot = 206 * s
    for y in range(foot, h * s):
        t = (y - foot) / (h * s - foot)
        d.line([(0, y), (w * s, y)], fill=tuple(int(246 - 22 * t * c) for c in (1.0, 0.7, 0.35)))
    d.line([(0, foot), (w * s, foot)], fill=(208, 218, 230), width=s)
    img = img.resize((w, h), Image.LANCZOS)
    logo = icon_app().resize((44, 44), Image.LANCZOS)
    img.paste(logo, (14, 13), logo)
    d = ImageDraw.Draw(img)
    d.text((68, 24), 'Vexmora for Excel', font=face(19, True), fill=WHITE, anchor='lm')
    d.text((69, 48), 'Workbook repair and recovery', font=face(11), fill=(214, 228, 244), anchor='lm')
    return img


def save(img, name):
    path = os.path.join(OUT, name + '.png')
    img.save(path, optimize=True)
    print(path, os.path.getsize(path))


def main():
    os.makedirs(OUT, exist_ok=True)
    save(icon_repair(), 'toolbar_223')
    save(icon_single(), 'toolbar_197')
    save(icon_multi(), 'toolbar_194')
    save(icon_save(), 'toolbar_196')
    save(icon_options(), 'toolbar_195')
    save(icon_help(), 'toolbar_192')
    save(icon_app(), 'icon_199')
    save(about_226(), 'about_226')


if __name__ == '__main__':
    main()
