#!/usr/bin/python3
"""Draws the application's own art into resources/art/.

Run from anywhere: /usr/bin/python3 tools/art/make_art.py. Needs python3-pil and the DejaVu fonts.
Every picture is drawn here from shapes and text; nothing is copied from elsewhere.
"""
import os
from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
OUT = os.path.join(ROOT, 'resources', 'art')
FONT_DIR = '/usr/share/fonts/truetype/dejavu'

NAVY = (18, 52, 96)
BLUE = (30, 94, 160)
SKY = (214, 230, 245)
PALE = (236, 243, 250)
GREEN = (33, 140, 84)
ORANGE = (236, 140, 36)
WHITE = (255, 255, 255)


def font(size, bold=False):
    name = 'DejaVuSans-Bold.ttf' if bold else 'DejaVuSans.ttf'
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def hgradient(draw, box, left, right):
    x0, y0, x1, y1 = box
    for x in range(x0, x1):
        t = (x - x0) / max(1, x1 - x0 - 1)
        draw.line([(x, y0), (x, y1 - 1)], fill=mix(left, right, t))


def vgradient(draw, box, top, bottom):
    x0, y0, x1, y1 = box
    for y in range(y0, y1):
        t = (y - y0) / max(1, y1 - y0 - 1)
        draw.line([(x0, y), (x1 - 1, y)], fill=mix(top, bottom, t))


def sheet_logo(size, paper=WHITE, ink=GREEN):
    """A small workbook page with a grid and a green band: the product mark."""
    s = 4
    img = Image.new('RGBA', (size * s, size * s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    m = size * s
    d.rounded_rectangle([m * 0.08, m * 0.04, m * 0.92, m * 0.96], radius=m * 0.08, fill=paper + (255,),
                        outline=(200, 210, 220, 255), width=s)
    d.rectangle([m * 0.08, m * 0.04, m * 0.92, m * 0.28], fill=ink + (255,))
    for i in range(1, 4):
        y = m * (0.28 + i * 0.17)
        d.line([(m * 0.16, y), (m * 0.84, y)], fill=(150, 170, 190, 255), width=s)
    for i in range(1, 3):
        x = m * (0.08 + i * 0.28)
        d.line([(x, m * 0.32), (x, m * 0.9)], fill=(150, 170, 190, 255), width=s)
    d.text((m * 0.5, m * 0.16), 'V', font=font(int(m * 0.2), True), fill=WHITE + (255,), anchor='mm')
    return img.resize((size, size), Image.LANCZOS)


def background_141():
    W, H = 847, 504
    img = Image.new('RGB', (W, H), WHITE)
    d = ImageDraw.Draw(img)
    # Top-left banner 450 x 60: the product name on navy.
    hgradient(d, (0, 0, 450, 60), NAVY, BLUE)
    img.paste(sheet_logo(40), (14, 10), sheet_logo(40))
    d.text((66, 13), 'Vexmora for Excel', font=font(22, True), fill=WHITE)
    d.text((67, 40), 'Workbook repair', font=font(11), fill=(190, 215, 240))
    d.line([(0, 58), (449, 58)], fill=ORANGE, width=2)
    # Top band 97 x 60 from x 450: stretched across; plain blue with the orange rule.
    vgradient(d, (450, 0, 547, 60), (44, 116, 186), (34, 100, 168))
    d.line([(450, 0), (546, 0)], fill=(110, 160, 214), width=1)
    d.line([(450, 58), (546, 58)], fill=ORANGE, width=2)
    # Top-right corner 250 x 250: the band's end and a fan of rings fading to white.
    corner = Image.new('RGB', (250, 250), WHITE)
    cd = ImageDraw.Draw(corner)
    hgradient(cd, (0, 0, 250, 60), BLUE, (22, 70, 128))
    for r, c in ((190, (233, 241, 249)), (150, (218, 232, 246)), (110, (200, 221, 242)), (70, (182, 209, 237))):
        cd.ellipse([250 - r, 60 - r, 250 + r, 60 + r], fill=c)
    hgradient(cd, (0, 0, 250, 60), BLUE, (22, 70, 128))
    cd.line([(0, 58), (249, 58)], fill=ORANGE, width=2)
    cd.text((236, 30), 'Repair  \u2022  Recover  \u2022  Preview', font=font(11), fill=(200, 222, 244), anchor='rm')
    # Fade the lower edge and left edge into the white working area.
    fade = Image.new('L', (250, 250), 0)
    fd = ImageDraw.Draw(fade)
    for y in range(200, 250):
        fd.line([(0, y), (249, y)], fill=int(255 * (y - 200) / 49))
    corner.paste(WHITE, (0, 0), fade)
    img.paste(corner, (W - 250, 0))
    # Left panel 200 x 294 from y 60: stretched down; pale blue with a darker edge.
    hgradient(d, (0, 60, 200, 354), (226, 236, 247), (204, 222, 242))
    d.line([(198, 60), (198, 353)], fill=(160, 190, 222), width=1)
    d.line([(199, 60), (199, 353)], fill=(236, 243, 250), width=1)
    # Bottom-left corner 200 x 150 from y 354: the panel's foot with a large faint mark.
    hgradient(d, (0, 354, 200, 504), (226, 236, 247), (204, 222, 242))
    mark = sheet_logo(96, paper=(240, 246, 252), ink=(150, 196, 170))
    img.paste(mark, (52, 372), mark)
    d.line([(198, 354), (198, 503)], fill=(160, 190, 222), width=1)
    d.line([(199, 354), (199, 503)], fill=(236, 243, 250), width=1)
    # Bottom strip 647 x 20 from x 200: navy with a light rule on top.
    vgradient(d, (200, 484, 847, 504), BLUE, NAVY)
    d.line([(200, 484), (846, 484)], fill=(120, 160, 205), width=1)
    return img


def dialog_200():
    W, H = 1262, 415
    img = Image.new('RGB', (W, H), WHITE)
    d = ImageDraw.Draw(img)
    # A header band with the product name.
    hgradient(d, (0, 0, W, 32), NAVY, BLUE)
    d.line([(0, 31), (W, 31)], fill=ORANGE, width=2)
    img.paste(sheet_logo(22), (10, 5), sheet_logo(22))
    d.text((38, 16), 'Vexmora for Excel', font=font(13, True), fill=WHITE, anchor='lm')
    # The question mark beside the texts.
    s = 4
    q = Image.new('RGBA', (56 * s, 56 * s), (0, 0, 0, 0))
    qd = ImageDraw.Draw(q)
    qd.ellipse([2 * s, 2 * s, 54 * s, 54 * s], fill=ORANGE + (255,), outline=(200, 110, 20, 255), width=2 * s)
    qd.text((28 * s, 29 * s), '?', font=font(36 * s, True), fill=WHITE + (255,), anchor='mm')
    q = q.resize((56, 56), Image.LANCZOS)
    img.paste(q, (14, 54), q)
    # A pale foot under the buttons.
    d.rectangle([0, 136, W, H], fill=PALE)
    d.line([(0, 136), (W, 136)], fill=(200, 215, 232), width=1)
    return img


def banner(background, accent):
    w, h = 145, 44
    s = 4
    img = Image.new('RGB', (w * s, h * s), background)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([1 * s, 2 * s, (w - 2) * s, (h - 3) * s], radius=8 * s, fill=accent,
                        outline=NAVY, width=s)
    img = img.resize((w, h), Image.LANCZOS)
    # Resample blends the corners into the key colour; put the key back exactly outside the shape.
    mask = Image.new('L', (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle([1, 2, w - 2, h - 3], radius=8, fill=255)
    plain = Image.new('RGB', (w, h), background)
    img = Image.composite(img, plain, mask)
    logo = sheet_logo(28)
    img.paste(logo, (8, 8), logo)
    d = ImageDraw.Draw(img)
    d.text((42, 13), 'Vexmora', font=font(13, True), fill=WHITE, anchor='lm')
    d.text((42, 29), 'Visit home page \u203a', font=font(10), fill=(225, 236, 248), anchor='lm')
    return img


def icon(kind, size=24):
    s = 8
    m = size * s
    img = Image.new('RGBA', (m, m), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    w = int(m * 0.12)

    def disk(colour):
        d.ellipse([m * 0.06, m * 0.06, m * 0.94, m * 0.94], fill=colour + (255,))

    def arrow(x0, x1, y, colour, width):
        d.line([(x0, y), (x1, y)], fill=colour, width=width)
        head = m * 0.2 if x1 > x0 else -m * 0.2
        d.polygon([(x1 + head * 0.6, y), (x1 - head * 0.5, y - m * 0.2), (x1 - head * 0.5, y + m * 0.2)], fill=colour)

    if kind == 'repair':          # a wrench over a page
        d.rounded_rectangle([m * 0.2, m * 0.08, m * 0.8, m * 0.92], radius=m * 0.06, fill=WHITE + (255,),
                            outline=BLUE + (255,), width=w // 2)
        d.line([(m * 0.3, m * 0.75), (m * 0.7, m * 0.3)], fill=GREEN + (255,), width=w)
        d.ellipse([m * 0.58, m * 0.16, m * 0.84, m * 0.42], outline=GREEN + (255,), width=w)
    elif kind == 'folder':
        d.polygon([(m * 0.06, m * 0.24), (m * 0.4, m * 0.24), (m * 0.48, m * 0.34), (m * 0.94, m * 0.34),
                   (m * 0.94, m * 0.84), (m * 0.06, m * 0.84)], fill=(240, 190, 70, 255), outline=(190, 130, 20, 255))
        d.rectangle([m * 0.06, m * 0.42, m * 0.94, m * 0.84], fill=(252, 212, 100, 255), outline=(190, 130, 20, 255))
    elif kind == 'stop':
        disk((200, 40, 40))
        d.rectangle([m * 0.32, m * 0.32, m * 0.68, m * 0.68], fill=WHITE + (255,))
    elif kind == 'back':
        disk(BLUE)
        arrow(m * 0.75, m * 0.35, m * 0.5, WHITE + (255,), w)
    elif kind == 'save':
        d.rounded_rectangle([m * 0.1, m * 0.1, m * 0.9, m * 0.9], radius=m * 0.06, fill=BLUE + (255,))
        d.rectangle([m * 0.26, m * 0.1, m * 0.74, m * 0.38], fill=WHITE + (255,))
        d.rectangle([m * 0.22, m * 0.56, m * 0.78, m * 0.9], fill=SKY + (255,))
    elif kind == 'apply':
        disk(GREEN)
        d.line([(m * 0.28, m * 0.52), (m * 0.44, m * 0.68), (m * 0.74, m * 0.34)], fill=WHITE + (255,), width=w,
               joint='curve')
    elif kind == 'cancel':
        disk((200, 40, 40))
        d.line([(m * 0.32, m * 0.32), (m * 0.68, m * 0.68)], fill=WHITE + (255,), width=w)
        d.line([(m * 0.68, m * 0.32), (m * 0.32, m * 0.68)], fill=WHITE + (255,), width=w)
    elif kind == 'repair_save':
        d.rounded_rectangle([m * 0.1, m * 0.1, m * 0.9, m * 0.9], radius=m * 0.06, fill=BLUE + (255,))
        d.rectangle([m * 0.26, m * 0.1, m * 0.74, m * 0.38], fill=WHITE + (255,))
        d.line([(m * 0.3, m * 0.8), (m * 0.7, m * 0.46)], fill=(120, 220, 150, 255), width=w)
    elif kind == 'remove_all':
        for dx in (0.0, 0.16):
            d.rectangle([m * (0.1 + dx), m * (0.1 + dx), m * (0.74 + dx), m * (0.74 + dx)], fill=WHITE + (255,),
                        outline=(150, 160, 170, 255), width=w // 3)
        d.line([(m * 0.4, m * 0.4), (m * 0.78, m * 0.78)], fill=(200, 40, 40, 255), width=w)
        d.line([(m * 0.78, m * 0.4), (m * 0.4, m * 0.78)], fill=(200, 40, 40, 255), width=w)
    elif kind == 'remove':
        disk((200, 40, 40))
        d.line([(m * 0.28, m * 0.5), (m * 0.72, m * 0.5)], fill=WHITE + (255,), width=w)
    elif kind == 'add':
        disk(GREEN)
        d.line([(m * 0.28, m * 0.5), (m * 0.72, m * 0.5)], fill=WHITE + (255,), width=w)
        d.line([(m * 0.5, m * 0.28), (m * 0.5, m * 0.72)], fill=WHITE + (255,), width=w)
    elif kind == 'skip':
        disk(ORANGE)
        arrow(m * 0.25, m * 0.62, m * 0.5, WHITE + (255,), w)
    elif kind == 'skip_all':
        disk(ORANGE)
        d.polygon([(m * 0.22, m * 0.3), (m * 0.5, m * 0.5), (m * 0.22, m * 0.7)], fill=WHITE + (255,))
        d.polygon([(m * 0.5, m * 0.3), (m * 0.78, m * 0.5), (m * 0.5, m * 0.7)], fill=WHITE + (255,))
    elif kind == 'browse':
        d.polygon([(m * 0.06, m * 0.24), (m * 0.4, m * 0.24), (m * 0.48, m * 0.34), (m * 0.94, m * 0.34),
                   (m * 0.94, m * 0.84), (m * 0.06, m * 0.84)], fill=(240, 190, 70, 255))
        for x in (0.3, 0.5, 0.7):
            d.ellipse([m * (x - 0.06), m * 0.54, m * (x + 0.06), m * 0.66], fill=NAVY + (255,))
    elif kind == 'new':
        d.rounded_rectangle([m * 0.2, m * 0.08, m * 0.8, m * 0.92], radius=m * 0.06, fill=WHITE + (255,),
                            outline=BLUE + (255,), width=w // 2)
        d.line([(m * 0.5, m * 0.32), (m * 0.5, m * 0.72)], fill=GREEN + (255,), width=w)
        d.line([(m * 0.3, m * 0.52), (m * 0.7, m * 0.52)], fill=GREEN + (255,), width=w)
    return img.resize((size, size), Image.LANCZOS)


BUTTONS = {
    146: 'repair', 148: 'folder', 151: 'stop', 153: 'back', 154: 'save', 160: 'save', 163: 'apply',
    164: 'cancel', 165: 'repair_save', 166: 'remove_all', 167: 'remove', 168: 'add', 169: 'skip',
    171: 'skip_all', 222: 'browse', 227: 'new',
}


def save(img, name, colours=None):
    path = os.path.join(OUT, name + '.png')
    if colours and img.mode == 'RGB':
        img = img.quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    img.save(path, optimize=True)
    print(path, os.path.getsize(path))


def main():
    os.makedirs(OUT, exist_ok=True)
    save(background_141(), 'background_141', 256)
    save(dialog_200(), 'dialog_200', 128)
    save(banner((212, 208, 200), BLUE), 'banner_217', 128)
    save(banner((236, 233, 216), (26, 110, 170)), 'banner_225', 128)
    for number, kind in BUTTONS.items():
        save(icon(kind), 'button_%d' % number)


if __name__ == '__main__':
    main()
