#!/usr/bin/python3
"""Draws the program's images into assets/: the splash, the wordmark and the icons.

The images are committed; run this again only to change the artwork:
    /usr/bin/python3 scripts/make_assets.py
Needs Debian's python3-pil, fonts-liberation2 and fonts-dejavu-core. Output is
deterministic, so a rerun without changes leaves the files byte-identical.
"""

import math
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets")

FONT_DIRS = ["/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation",
             "/usr/share/fonts/truetype/dejavu"]
BOLD = ["LiberationSans-Bold.ttf", "DejaVuSans-Bold.ttf"]
REGULAR = ["LiberationSans-Regular.ttf", "DejaVuSans.ttf"]

BACKGROUND = (10, 10, 10)
BLUE = (0, 120, 215)
GREEN = (0, 204, 102)
WHITE = (255, 255, 255)

# Everything is drawn at this multiple and reduced at the end, for clean edges.
SS = 3


def font(names, size):
    for folder in FONT_DIRS:
        for name in names:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                return ImageFont.truetype(path, size)
    sys.exit("no usable font: install fonts-liberation2 or fonts-dejavu-core")


def rgba(colour, alpha):
    return colour + (alpha,)


def text_centred(draw, centre, text, fnt, fill, spacing=0):
    """Draws text with its ink box centred on centre; spacing adds room between letters."""
    if spacing == 0:
        draw.text(centre, text, font=fnt, fill=fill, anchor="mm")
        return
    widths = [fnt.getlength(ch) for ch in text]
    total = sum(widths) + spacing * (len(text) - 1)
    x = centre[0] - total / 2
    for ch, w in zip(text, widths):
        draw.text((x, centre[1]), ch, font=fnt, fill=fill, anchor="lm")
        x += w + spacing


def reel(draw, cx, cy, r, ring, hub, tape, pack, s):
    """A tape reel seen from the front: rim, wound tape of radius pack*r, six flange holes, hub."""
    draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(22, 26, 32, 255), outline=ring, width=int(5 * s))
    pr = r * pack
    draw.ellipse((cx - pr, cy - pr, cx + pr, cy + pr), fill=tape)
    for k in range(6):
        a = math.radians(k * 60 + 30)
        hx, hy, hr = cx + math.cos(a) * r * 0.56, cy + math.sin(a) * r * 0.56, r * 0.15
        draw.ellipse((hx - hr, hy - hr, hx + hr, hy + hr), fill=BACKGROUND + (255,),
                     outline=(70, 76, 86, 255), width=int(s))
    draw.ellipse((cx - r * 0.26, cy - r * 0.26, cx + r * 0.26, cy + r * 0.26), fill=(40, 44, 52, 255),
                 outline=hub, width=int(3 * s))
    draw.ellipse((cx - r * 0.08, cy - r * 0.08, cx + r * 0.08, cy + r * 0.08), fill=hub)


def vignette(w, h):
    """A soft lift of the dark background towards the middle, so it is not flat black."""
    small = Image.new("L", (64, 43), 0)
    px = small.load()
    for y in range(43):
        for x in range(64):
            dx = (x - 31.5) / 32.0
            dy = (y - 18.0) / 26.0
            d = min(1.0, math.sqrt(dx * dx + dy * dy))
            px[x, y] = int(255 * (1.0 - d) ** 2)
    mask = small.resize((w, h), Image.BICUBIC)
    lifted = Image.new("RGB", (w, h), (20, 24, 30))
    return Image.composite(lifted, Image.new("RGB", (w, h), BACKGROUND), mask)


def splash():
    W, H = 1248, 832
    w, h = W * SS, H * SS
    s = SS
    img = vignette(w, h).convert("RGBA")

    layer = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)

    # A faint timecode ruler across the middle band, like the top of a timeline.
    ruler_y = 560 * s
    d.line((120 * s, ruler_y, 1128 * s, ruler_y), fill=rgba(WHITE, 40), width=s)
    for i in range(0, 85):
        x = (120 + i * 12) * s
        tall = 14 if i % 10 == 0 else (8 if i % 5 == 0 else 4)
        d.line((x, ruler_y, x, ruler_y + tall * s), fill=rgba(WHITE, 55 if tall > 4 else 30), width=s)

    # Timeline tracks: clips as rounded bars on three lanes, video in blue, audio in green.
    lanes = [
        (590, BLUE, [(120, 300), (312, 520), (532, 610), (622, 900), (912, 1128)]),
        (622, BLUE, [(180, 420), (560, 760), (772, 1010)]),
        (654, GREEN, [(120, 350), (362, 640), (652, 980), (992, 1128)]),
    ]
    for y, colour, clips in lanes:
        for x0, x1 in clips:
            alpha = 150 if colour == BLUE else 130
            d.rounded_rectangle((x0 * s, y * s, x1 * s, (y + 22) * s), radius=5 * s,
                                fill=rgba(colour, alpha))
            d.rounded_rectangle((x0 * s, y * s, x1 * s, (y + 22) * s), radius=5 * s,
                                outline=rgba(WHITE, 35), width=s)
    # Audio lane carries a small waveform drawn inside its clips.
    for i in range(120, 1128, 4):
        amp = 3 + 7 * abs(math.sin(i * 0.037) * math.sin(i * 0.011 + 1.3))
        d.line((i * s, (665 - amp) * s, i * s, (665 + amp) * s), fill=rgba((0, 60, 30), 200), width=s)

    # The playhead: a green line with a small flag on the ruler.
    px = 700
    d.line((px * s, 548 * s, px * s, 690 * s), fill=rgba(GREEN, 230), width=2 * s)
    d.polygon([((px - 8) * s, 540 * s), ((px + 8) * s, 540 * s), (px * s, 552 * s)], fill=rgba(GREEN, 255))

    # Two reels above the title, joined by the tape path passing over two guides.
    rl, rr, ry, rad = 470, 778, 150, 78
    tape = rgba((44, 36, 30), 255)
    d.line((rl * s, (ry + rad * 0.86) * s, 600 * s, 262 * s), fill=rgba((90, 75, 60), 255), width=3 * s)
    d.line((648 * s, 262 * s, rr * s, (ry + rad * 0.5) * s), fill=rgba((90, 75, 60), 255), width=3 * s)
    d.line((600 * s, 262 * s, 648 * s, 262 * s), fill=rgba((90, 75, 60), 255), width=3 * s)
    for gx in (600, 648):
        d.ellipse(((gx - 7) * s, 255 * s, (gx + 7) * s, 269 * s), fill=rgba((60, 60, 66), 255),
                  outline=rgba(WHITE, 90), width=s)
    # Record head between the guides.
    d.rounded_rectangle((612 * s, 266 * s, 636 * s, 284 * s), radius=3 * s, fill=rgba(BLUE, 220))
    reel(d, rl * s, ry * s, rad * s, rgba(BLUE, 255), rgba(WHITE, 200), tape, 0.86, s)
    reel(d, rr * s, ry * s, rad * s, rgba(GREEN, 255), rgba(WHITE, 200), tape, 0.5, s)

    # A soft glow under the reels and the playhead, blurred on its own layer.
    glow = Image.new("RGBA", (w // 4, h // 4), (0, 0, 0, 0))
    g = ImageDraw.Draw(glow)
    for cx, colour in ((rl, BLUE), (rr, GREEN)):
        g.ellipse(((cx - 90) * s // 4, (ry - 90) * s // 4, (cx + 90) * s // 4, (ry + 90) * s // 4),
                  fill=rgba(colour, 60))
    glow = glow.filter(ImageFilter.GaussianBlur(12)).resize((w, h), Image.BICUBIC)
    img = Image.alpha_composite(img, glow)
    img = Image.alpha_composite(img, layer)

    t = ImageDraw.Draw(img)
    text_centred(t, (W / 2 * s, 385 * s), "Spoolwise", font(BOLD, 150 * s), WHITE)
    text_centred(t, (W / 2 * s, 488 * s), "Professional HyperDeck Controller", font(REGULAR, 34 * s),
                 GREEN, spacing=3 * s)

    out = img.convert("RGB").resize((W, H), Image.LANCZOS)
    # A 256-colour palette keeps the file small; the design has few distinct tones.
    out = out.quantize(colors=256, method=Image.MEDIANCUT, dither=Image.NONE)
    out.save(os.path.join(OUT, "splash.png"), optimize=True)


def logo():
    W, H = 360, 72
    s = SS
    img = Image.new("RGBA", (W * s, H * s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # A small reel glyph before the word.
    cx, cy, r = 36 * s, 36 * s, 27 * s
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=rgba(BLUE, 255))
    for k in range(3):
        a = math.radians(k * 120 - 90)
        hx, hy, hr = cx + math.cos(a) * r * 0.55, cy + math.sin(a) * r * 0.55, r * 0.26
        d.ellipse((hx - hr, hy - hr, hx + hr, hy + hr), fill=(0, 0, 0, 0))
    d.ellipse((cx - 6 * s, cy - 6 * s, cx + 6 * s, cy + 6 * s), fill=rgba(WHITE, 255))

    fnt = font(BOLD, 44 * s)
    spacing = 2 * s
    x = 76 * s
    for part, colour in (("SPOOL", WHITE), ("WISE", BLUE)):
        for ch in part:
            d.text((x, 37 * s), ch, font=fnt, fill=rgba(colour, 255), anchor="lm")
            x += fnt.getlength(ch) + spacing
    img = img.resize((W, H), Image.LANCZOS)
    img.save(os.path.join(OUT, "logo_spoolwise.png"), optimize=True)


def icon():
    N = 1024
    s = 2
    n = N * s
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))

    # Rounded square with a gentle top-to-bottom gradient.
    grad = Image.new("RGBA", (1, 256))
    for y in range(256):
        k = y / 255
        grad.putpixel((0, y), (int(30 - 18 * k), int(34 - 20 * k), int(42 - 26 * k), 255))
    grad = grad.resize((n, n), Image.BICUBIC)
    mask = Image.new("L", (n, n), 0)
    ImageDraw.Draw(mask).rounded_rectangle((40 * s, 40 * s, 984 * s, 984 * s), radius=200 * s, fill=255)
    img.paste(grad, (0, 0), mask)

    d = ImageDraw.Draw(img)
    d.rounded_rectangle((40 * s, 40 * s, 984 * s, 984 * s), radius=200 * s, outline=rgba(WHITE, 40),
                        width=6 * s)
    c, r = 512 * s, 330 * s
    d.ellipse((c - r, c - r, c + r, c + r), outline=rgba(BLUE, 255), width=44 * s)
    tr = r * 0.78
    d.ellipse((c - tr, c - tr, c + tr, c + tr), fill=rgba((34, 40, 50), 255))
    for k in range(3):
        a0 = k * 120 + 30
        d.pieslice((c - r * 0.70, c - r * 0.70, c + r * 0.70, c + r * 0.70), a0, a0 + 60,
                   fill=rgba((14, 16, 20), 255))
    # The play symbol in the hub, slightly right of centre so it looks centred.
    h = 150 * s
    ox = 18 * s
    d.polygon([(c - h * 0.75 + ox, c - h), (c - h * 0.75 + ox, c + h), (c + h + ox, c)], fill=rgba(GREEN, 255))

    img = img.resize((N, N), Image.LANCZOS)
    img.save(os.path.join(OUT, "icon_1024.png"), optimize=True)
    img.save(os.path.join(OUT, "icon.ico"), sizes=[(16, 16), (32, 32), (48, 48), (64, 64), (128, 128),
                                                   (256, 256)])


def main():
    os.makedirs(OUT, exist_ok=True)
    splash()
    logo()
    icon()
    for name in ("splash.png", "logo_spoolwise.png", "icon_1024.png", "icon.ico"):
        path = os.path.join(OUT, name)
        print(f"{name}: {os.path.getsize(path) // 1024} KB")


if __name__ == "__main__":
    main()
