#!/usr/bin/env python3
"""Draws the configurator's pictures with nothing but the standard library.

    python3 images/source/make_pictures.py

writes
    images/greenBut.png, images/redBut.png   1280 x 1280 glossy round indicators
    images/shown/greenBut.png, redBut.png    the same drawn 160 x 160, the size the window needs
    packaging/krv610h38-configurator.svg     the application icon
    packaging/krv610h38-configurator.png     the same icon, 256 x 256, built into the program

The icon is described once, as a list of flat shapes, and both the SVG and the
PNG are produced from that list so that the two never drift apart. Every edge
is anti-aliased from a signed distance, which keeps the drawing code short and
the output deterministic (same bytes on every run).
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


# ---------------------------------------------------------------- PNG writing

def _filter_rows(pixels, width, height):
    """PNG scanlines, each with the cheaper of the Sub and Up filters (smaller
    sum of absolute signed bytes, the usual heuristic)."""
    stride = width * 4
    out = bytearray()
    previous = bytes(stride)
    for y in range(height):
        row = pixels[y * stride:(y + 1) * stride]
        sub = bytes(row[:4]) + bytes((row[i] - row[i - 4]) & 0xFF for i in range(4, stride))
        up = bytes((row[i] - previous[i]) & 0xFF for i in range(stride))

        def cost(data):
            return sum(b if b < 128 else 256 - b for b in data)

        if cost(sub) <= cost(up):
            out.append(1)
            out += sub
        else:
            out.append(2)
            out += up
        previous = row
    return bytes(out)


def write_png(path, pixels, width, height, text=None):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    data = zlib.compress(_filter_rows(pixels, width, height), 9)
    extra = b"".join(chunk(b"tEXt", key.encode("latin-1") + b"\0" + value.encode("latin-1"))
                     for key, value in (text or {}).items())
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", data) + chunk(b"IEND", b""))


# ------------------------------------------------------------- small helpers

def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


def over(dst, rgb, alpha):
    """Source-over of a straight-alpha colour onto a straight-alpha pixel."""
    if alpha <= 0:
        return dst
    dr, dg, db, da = dst
    out_a = alpha + da * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    k = da * (1 - alpha)
    return ((rgb[0] * alpha + dr * k) / out_a,
            (rgb[1] * alpha + dg * k) / out_a,
            (rgb[2] * alpha + db * k) / out_a,
            out_a)


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def to_bytes(pixel):
    r, g, b, a = pixel
    return bytes((round(clamp(r) * 255), round(clamp(g) * 255), round(clamp(b) * 255), round(clamp(a) * 255)))


# ------------------------------------------------------- glossy round button

def draw_button(size, base, light, dark):
    """A round indicator lamp in a metal bezel, lit from above: a soft shadow,
    a two-tone bezel, a body whose colour brightens towards the lower middle
    (light scattered inside the lens), and a white highlight over the top."""
    c = size / 2.0
    s = size / 1280.0                       # every measure below is for 1280 px
    r_shadow, r_bezel, r_groove, r_body = 610 * s, 600 * s, 566 * s, 540 * s
    shadow_dy = 14 * s
    hl_cx, hl_cy, hl_rx, hl_ry = c, c - 250 * s, 420 * s, 270 * s
    steel_light, steel_dark = hex_rgb("f4f6f8"), hex_rgb("5b6570")
    white = (1.0, 1.0, 1.0)

    pixels = bytearray(size * size * 4)
    for y in range(size):
        py = y + 0.5
        dy = py - c
        for x in range(size):
            px = x + 0.5
            dx = px - c
            d = math.hypot(dx, dy)
            if d > r_shadow + 2:
                continue
            pix = (0.0, 0.0, 0.0, 0.0)

            # Shadow under the bezel, falling off softly.
            ds = math.hypot(dx, dy - shadow_dy)
            pix = over(pix, (0.0, 0.0, 0.0), 0.40 * (1 - smoothstep(r_bezel - 30 * s, r_shadow, ds)))

            # Bezel: bright at the top, dark at the bottom.
            cover = clamp(r_bezel - d + 0.5)
            if cover > 0:
                t = clamp((py - (c - r_bezel)) / (2 * r_bezel))
                pix = over(pix, mix(steel_light, steel_dark, t), cover)

            # Groove between bezel and lens: the same metal lit the other way.
            cover = clamp(r_groove - d + 0.5)
            if cover > 0:
                t = clamp((py - (c - r_groove)) / (2 * r_groove))
                pix = over(pix, mix(steel_dark, steel_light, t * 0.85), cover)

            # Lens body.
            cover = clamp(r_body - d + 0.5)
            if cover > 0:
                glow = math.hypot(dx / r_body, (dy - 230 * s) / (r_body * 0.95))
                colour = mix(light, base, smoothstep(0.0, 0.85, glow))
                colour = mix(colour, dark, smoothstep(0.55, 1.05, d / r_body) * 0.85)
                pix = over(pix, colour, cover)

                # Highlight: an ellipse over the top, fading downwards.
                e = math.hypot(dx / hl_rx, (py - hl_cy) / hl_ry)
                if e < 1.0:
                    edge = clamp((1.0 - e) * hl_ry)          # about a pixel of soft edge
                    fade = 1.0 - smoothstep(hl_cy - hl_ry, hl_cy + hl_ry * 0.95, py)
                    pix = over(pix, white, cover * edge * (0.10 + 0.78 * fade))

                # A thin rim of light along the lower edge of the lens.
                rim = smoothstep(r_body - 60 * s, r_body - 8 * s, d) * (1 - smoothstep(r_body - 8 * s, r_body, d))
                pix = over(pix, white, cover * rim * 0.35 * clamp(dy / r_body * 1.5))

            i = (y * size + x) * 4
            pixels[i:i + 4] = to_bytes(pix)
    return pixels


# ---------------------------------------------------------- application icon

# The icon: a switch chip on a slate tile, with four outputs to the right,
# two of them switched on (lever closed, green lamp) and two off.
TILE, CHIP, PIN, LEVER = "#263238", "#4f6572", "#b0bec5", "#eceff1"
LAMP_ON, LAMP_OFF, NOTCH = "#66bb6a", "#546e7a", "#37474f"


def icon_shapes():
    shapes = [
        ("rect", 8, 8, 240, 240, 44, TILE),
        ("rect", 40, 52, 84, 152, 12, CHIP),
        ("circle", 57, 69, 6, NOTCH),
    ]
    for i, y in enumerate((80, 112, 144, 176)):
        on = i % 2 == 0
        shapes += [
            ("rect", 26, y - 5, 14, 10, 2, PIN),
            ("rect", 124, y - 5, 14, 10, 2, PIN),
            ("line", 138, y, 160, y, 6, PIN),
            ("circle", 160, y, 6, LEVER),
            ("line", 160, y, 194, y, 6, LEVER) if on else ("line", 160, y, 189, y - 15, 6, LEVER),
            ("circle", 198, y, 6, LEVER),
            ("line", 198, y, 214, y, 6, PIN),
            ("circle", 224, y, 11, LAMP_ON if on else LAMP_OFF),
        ]
    return shapes


def icon_svg(shapes):
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
             '  <title>KRV610H38 Configurator</title>']
    for s in shapes:
        if s[0] == "rect":
            _, x, y, w, h, r, fill = s
            lines.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{fill}"/>')
        elif s[0] == "circle":
            _, cx, cy, r, fill = s
            lines.append(f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}"/>')
        else:
            _, x1, y1, x2, y2, w, stroke = s
            lines.append(f'  <line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{stroke}" '
                         f'stroke-width="{w}" stroke-linecap="round"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def signed_distance(shape, px, py):
    if shape[0] == "rect":
        _, x, y, w, h, r, _ = shape
        qx = abs(px - (x + w / 2)) - (w / 2 - r)
        qy = abs(py - (y + h / 2)) - (h / 2 - r)
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    if shape[0] == "circle":
        _, cx, cy, r, _ = shape
        return math.hypot(px - cx, py - cy) - r
    _, x1, y1, x2, y2, w, _ = shape                 # a line with round caps
    vx, vy = x2 - x1, y2 - y1
    t = clamp(((px - x1) * vx + (py - y1) * vy) / (vx * vx + vy * vy))
    return math.hypot(px - (x1 + vx * t), py - (y1 + vy * t)) - w / 2


def draw_icon(shapes, size):
    scale = 256.0 / size
    pixels = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            px, py = (x + 0.5) * scale, (y + 0.5) * scale
            pix = (0.0, 0.0, 0.0, 0.0)
            for s in shapes:
                cover = clamp(0.5 - signed_distance(s, px, py) / scale)
                if cover > 0:
                    pix = over(pix, hex_rgb(s[-1]), cover)
            i = (y * size + x) * 4
            pixels[i:i + 4] = to_bytes(pix)
    return pixels


# Twice the largest indicator the window usually draws (the Command Center's
# lamps, about 70 px): sharp on high-DPI screens, and on ordinary ones
# when the Fault View's rows grow with a large window.
SHOWN_PIXELS = 160


def main():
    size = 1280
    buttons = {
        "greenBut.png": (hex_rgb("1f9d2b"), hex_rgb("9dff8a"), hex_rgb("0a4d10")),
        "redBut.png": (hex_rgb("cf2418"), hex_rgb("ff9a7a"), hex_rgb("5e0a05")),
    }
    for name, (base, light, dark) in buttons.items():
        master = os.path.join(ROOT, "images", name)
        write_png(master, draw_button(size, base, light, dark), size, size)
        # Copies at the sizes shown, so that a start decodes a few kilobytes
        # instead of a 1280-pixel picture. Each names the master it was made
        # from; the program passes over a copy whose master has since changed.
        with open(master, "rb") as f:
            source = "%08x" % (zlib.crc32(f.read()) & 0xFFFFFFFF)
        os.makedirs(os.path.join(ROOT, "images", "shown"), exist_ok=True)
        write_png(os.path.join(ROOT, "images", "shown", name), draw_button(SHOWN_PIXELS, base, light, dark),
                  SHOWN_PIXELS, SHOWN_PIXELS, {"Source-CRC32": source})

    shapes = icon_shapes()
    with open(os.path.join(ROOT, "packaging", "krv610h38-configurator.svg"), "w", encoding="utf-8") as f:
        f.write(icon_svg(shapes))
    write_png(os.path.join(ROOT, "packaging", "krv610h38-configurator.png"), draw_icon(shapes, 256), 256, 256)


if __name__ == "__main__":
    main()
