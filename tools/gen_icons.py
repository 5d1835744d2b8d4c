#!/usr/bin/env python3
"""Draws the program's icons and logo and writes them as RGBA PNG files.

Usage: tools/gen_icons.py [output directory]   (default: src/resources)

Each picture is a stack of flat-coloured shapes given by signed distance
functions (negative inside, in pixels), so every edge comes out
anti-aliased without supersampling. Only the standard library is used.
"""

import math
import os
import struct
import sys
import zlib


# --- shapes: each is (distance function, bounding box) ---------------------

def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r,
            (cx - r, cy - r, cx + r, cy + r))


def round_rect(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return d, (x0, y0, x1, y1)


def capsule(ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-9

    def d(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - r
    return d, (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r)


def polygon(points):
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[i - 1]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return d, (min(xs), min(ys), max(xs), max(ys))


def octagon(cx, cy, apothem):
    r = apothem / math.cos(math.pi / 8)
    return polygon([(cx + r * math.cos(math.pi / 8 + k * math.pi / 4),
                     cy + r * math.sin(math.pi / 8 + k * math.pi / 4)) for k in range(8)])


def grow(shape, amount):
    """The shape with its edge moved outwards by amount (inwards if negative)."""
    d, (x0, y0, x1, y1) = shape
    a = max(amount, 0.0)
    return (lambda x, y: d(x, y) - amount, (x0 - a, y0 - a, x1 + a, y1 + a))


def ring(shape, width):
    """A band of the given width centred on the shape's edge."""
    d, (x0, y0, x1, y1) = shape
    w = width / 2
    return (lambda x, y: abs(d(x, y)) - w, (x0 - w, y0 - w, x1 + w, y1 + w))


def union(*shapes):
    return (lambda x, y: min(s[0](x, y) for s in shapes),
            (min(s[1][0] for s in shapes), min(s[1][1] for s in shapes),
             max(s[1][2] for s in shapes), max(s[1][3] for s in shapes)))


def rgba(hex_colour, alpha=255):
    v = int(hex_colour.lstrip("#"), 16)
    return (v >> 16 & 255, v >> 8 & 255, v & 255, alpha)


# --- rendering --------------------------------------------------------------

def render(width, height, layers):
    """Composites (shape, colour) layers, first at the bottom, into RGBA rows."""
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]  # premultiplied
    for (d, (bx0, by0, bx1, by1)), (r, g, b, a) in layers:
        alpha = a / 255.0
        for y in range(max(0, int(by0) - 1), min(height, int(by1) + 2)):
            for x in range(max(0, int(bx0) - 1), min(width, int(bx1) + 2)):
                cover = 0.5 - d(x + 0.5, y + 0.5)
                if cover <= 0.0:
                    continue
                k = min(cover, 1.0) * alpha
                p = pixels[y * width + x]
                p[0] = r * k + p[0] * (1 - k)
                p[1] = g * k + p[1] * (1 - k)
                p[2] = b * k + p[2] * (1 - k)
                p[3] = 255 * k + p[3] * (1 - k)
    rows = []
    for y in range(height):
        row = bytearray()
        for p in pixels[y * width:(y + 1) * width]:
            a = p[3]
            if a < 0.5:
                row += b"\0\0\0\0"
                continue
            row += bytes(min(255, round(c * 255 / a)) for c in p[:3]) + bytes((round(a),))
        rows.append(bytes(row))
    return rows


def filtered(row, previous):
    """The row with the PNG filter that leaves the smallest sum, as bytes."""
    bpp = 4
    left = bytes(bpp) + row[:-bpp]
    candidates = [
        b"\0" + row,
        b"\1" + bytes((row[i] - left[i]) & 255 for i in range(len(row))),
        b"\2" + bytes((row[i] - previous[i]) & 255 for i in range(len(row))),
    ]
    return min(candidates, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1:]))


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = bytearray()
    previous = bytes(width * 4)
    for row in rows:
        raw += filtered(row, previous)
        previous = row
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --- the pictures -------------------------------------------------------------

def outlined(shape, edge, fill, width=1.0):
    """A filled shape with a darker edge drawn inside its outline."""
    return [(shape, edge), (grow(shape, -width), fill)]


def exit_icon():
    door = round_rect(3, 2, 13, 20.5, 0.8)
    arrow = union(capsule(9.5, 11, 16, 11, 1.6),
                  polygon([(14.5, 5.5), (20.8, 11), (14.5, 16.5)]))
    return (outlined(door, rgba("#4a2c12"), rgba("#9c6433"))
            + [(circle(10.6, 11.5, 0.9), rgba("#f2d27a")),
               (grow(arrow, 1.2), rgba("#ffffff", 230))]
            + outlined(arrow, rgba("#1c6b27"), rgba("#3cb34a")))


def general_icon():
    disc = circle(11, 11, 10.2)
    return (outlined(disc, rgba("#163f86"), rgba("#3478d8"), 1.2)
            + [(circle(11, 6.3, 1.7), rgba("#ffffff")),
               (capsule(11, 9.6, 11, 16.2, 1.5), rgba("#ffffff"))])


def text_icon():
    page = polygon([(4, 1.5), (14, 1.5), (18.5, 6), (18.5, 20.5), (4, 20.5)])
    fold = polygon([(13.6, 1.5), (13.6, 6.4), (18.5, 6.4)])
    layers = outlined(page, rgba("#5c5c5c"), rgba("#ffffff"))
    layers.append((fold, rgba("#c8c8c8")))
    layers.append((ring(fold, 0.8), rgba("#5c5c5c")))
    for y, x1 in ((8.5, 12), (11.5, 15.5), (14.5, 15.5), (17.5, 13)):
        layers.append((capsule(7, y, x1, y, 0.65), rgba("#4d6f9c")))
    return layers


def send_icon():
    arrow = polygon([(1.5, 8), (10.5, 8), (10.5, 3), (20.8, 11),
                     (10.5, 19), (10.5, 14), (1.5, 14)])
    return outlined(arrow, rgba("#0f5a8a"), rgba("#2fa0e0"), 1.1)


def stop_icon():
    return [(octagon(11, 11, 10.3), rgba("#7a0c0c")),
            (octagon(11, 11, 9.4), rgba("#ffffff")),
            (octagon(11, 11, 8.2), rgba("#d62a2a")),
            (round_rect(5.5, 9.4, 16.5, 12.6, 0.8), rgba("#ffffff"))]


def logo():
    navy, steel = rgba("#1d3557"), rgba("#457b9d")
    amber, pale = rgba("#f4a236"), rgba("#eef2f5")
    layers = [(round_rect(14, 14, 498, 543, 72), navy),
              (ring(round_rect(34, 34, 478, 523, 56), 10), steel)]
    # A lamp in the top, lit.
    layers += [(circle(256, 140, 46), rgba("#2a9d8f", 110)),
               (circle(256, 140, 30), rgba("#52e07a")),
               (circle(246, 130, 9), rgba("#d8ffe2"))]
    # A plug from the left meeting a socket from the right.
    layers += [(capsule(60, 279, 120, 279, 20), amber),
               (round_rect(110, 224, 236, 334, 22), amber),
               (round_rect(226, 244, 302, 264, 8), pale),
               (round_rect(226, 294, 302, 314, 8), pale),
               (capsule(420, 279, 452, 279, 20), pale),
               (round_rect(312, 204, 432, 354, 24), pale),
               (round_rect(322, 240, 360, 268, 7), navy),
               (round_rect(322, 290, 360, 318, 7), navy)]
    # Bytes going both ways underneath.
    layers += [(capsule(150, 420, 330, 420, 9), amber),
               (polygon([(320, 394), (368, 420), (320, 446)]), amber),
               (capsule(182, 476, 362, 476, 9), pale),
               (polygon([(192, 450), (144, 476), (192, 502)]), pale)]
    return layers


PICTURES = [
    ("exit.png", 22, 22, exit_icon),
    ("general.png", 22, 22, general_icon),
    ("text.png", 22, 22, text_icon),
    ("send.png", 22, 22, send_icon),
    ("stop.png", 22, 22, stop_icon),
    ("logo.png", 512, 557, logo),
]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "resources")
    for name, width, height, draw in PICTURES:
        data = png(width, height, render(width, height, draw()))
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        print("%s: %dx%d, %d bytes" % (path, width, height, len(data)))


if __name__ == "__main__":
    main()
