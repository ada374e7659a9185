#!/usr/bin/env python3
"""Draws the Orvisto logo (a shaded orb inside a square turned by 45 degrees) as a 512 x 512 RGBA PNG.

Standard library only, so the build needs nothing beyond Debian's python3. Edges are
anti-aliased from signed distances rather than by supersampling, which keeps it fast.
"""

import math
import struct
import sys
import zlib

SIZE = 512

DARK_GREY = (0x42, 0x42, 0x42)
MID_GREY = (0x78, 0x78, 0x78)
ACCENT_BLUE = (0x56, 0xC2, 0xED)
ACCENT_LIGHT_BLUE = (0x8E, 0xD6, 0xF3)


def coverage(distance):
    """Fraction of a pixel covered by a shape whose signed edge distance is given (negative inside)."""
    return min(1.0, max(0.0, 0.5 - distance))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def over(dst, src_rgb, src_alpha):
    """Source-over blend of a straight-alpha colour onto a straight-alpha pixel."""
    r, g, b, a = dst
    out_a = src_alpha + a * (1.0 - src_alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    blend = lambda s, d: (s * src_alpha + d * a * (1.0 - src_alpha)) / out_a
    return (blend(src_rgb[0], r), blend(src_rgb[1], g), blend(src_rgb[2], b), out_a)


def pixel(x, y):
    c = SIZE / 2.0
    px, py = x + 0.5 - c, y + 0.5 - c
    out = (0.0, 0.0, 0.0, 0.0)

    # Diamond plate: a square turned by 45 degrees, i.e. |x| + |y| <= half diagonal.
    half_diagonal = SIZE * 0.48
    diamond = (abs(px) + abs(py) - half_diagonal) / math.sqrt(2.0)
    out = over(out, DARK_GREY, coverage(diamond))

    # Thin rim just inside the plate.
    rim = abs(diamond + SIZE * 0.03) - SIZE * 0.006
    out = over(out, MID_GREY, coverage(rim))

    # Orb: radial shade from a highlight up and to the left.
    radius = SIZE * 0.26
    orb = math.hypot(px, py) - radius
    hx, hy = px + radius * 0.35, py + radius * 0.35
    shade = min(1.0, math.hypot(hx, hy) / (radius * 1.5))
    out = over(out, mix(ACCENT_LIGHT_BLUE, ACCENT_BLUE, shade), coverage(orb))

    # Orbit: an ellipse tilted by 45 degrees around the orb.
    cos45 = math.sqrt(0.5)
    u, v = (px + py) * cos45, (py - px) * cos45
    a, b = SIZE * 0.38, SIZE * 0.12
    k = math.hypot(u / a, v / b)
    gradient = math.hypot(u / (a * a), v / (b * b))
    ellipse = (k - 1.0) / max(gradient / max(k, 1e-9), 1e-9)
    ring = abs(ellipse) - SIZE * 0.008
    # The orbit passes behind the orb on its upper half.
    behind = v < 0.0 and orb < 0.0
    if not behind:
        out = over(out, MID_GREY, coverage(ring))

    r, g, b, alpha = out
    return bytes((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(alpha * 255.0 + 0.5)))


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_logo.py OUTPUT.png\n")
        return 2

    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter type: none
        for x in range(SIZE):
            rows += pixel(x, y)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n"
           + png_chunk(b"IHDR", header)
           + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
           + png_chunk(b"IEND", b""))

    with open(sys.argv[1], "wb") as f:
        f.write(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
