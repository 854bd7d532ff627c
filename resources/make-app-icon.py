#!/usr/bin/env python3
"""Draws Vantory's application icon, Vantory.icns: a rounded square in blue and violet with a
strip of four application tiles across it, the third one ringed as a switcher's selection. The
ICNS holds the drawing as PNG at 128 and 256 pixels. Run it again after changing the artwork;
the ICNS is committed. Standard library only."""
import math
import os
import struct
import zlib

SIZES = (("ic07", 128), ("ic08", 256))


def rounded_box_distance(x, y, left, top, right, bottom, radius):
    """Signed distance (negative inside) from a point to a rounded rectangle."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def coverage(distance, scale):
    """How much of a pixel lies inside, from the distance in units of the 256-pixel drawing."""
    return min(1.0, max(0.0, 0.5 - distance * scale))


def over(base, colour, alpha):
    """Paints an RGB colour with coverage alpha over a premultiplied RGBA pixel."""
    r, g, b, a = base
    return (colour[0] * alpha + r * (1 - alpha), colour[1] * alpha + g * (1 - alpha),
            colour[2] * alpha + b * (1 - alpha), alpha + a * (1 - alpha))


def mix(first, second, t):
    return tuple(first[i] + (second[i] - first[i]) * t for i in range(3))


TOP = (0.23, 0.42, 0.93)
BOTTOM = (0.45, 0.20, 0.78)
STRIP = (0.06, 0.05, 0.16)
TILES = ((0.98, 0.62, 0.10), (0.10, 0.74, 0.52), (0.93, 0.30, 0.60), (0.16, 0.83, 0.93))
WHITE = (1.0, 1.0, 1.0)


def pixel(x, y, scale):
    """The colour at (x, y), in units of the 256-pixel drawing."""
    value = (0.0, 0.0, 0.0, 0.0)
    body = coverage(rounded_box_distance(x, y, 16, 16, 240, 240, 54), scale)
    if body == 0:
        return value
    shade = mix(TOP, BOTTOM, min(1.0, max(0.0, (y - 16) / 224)))
    value = over(value, shade, body)
    # A soft light along the top edge.
    glow = max(0.0, 1.0 - (y - 16) / 90) * 0.18
    value = over(value, WHITE, glow * body)
    value = over(value, STRIP, 0.55 * coverage(rounded_box_distance(x, y, 30, 100, 226, 156, 28), scale))
    for index, colour in enumerate(TILES):
        left = 42 + index * 46
        tile = coverage(rounded_box_distance(x, y, left, 110, left + 38, 146, 10), scale)
        # Tiles of applications that are not running are dimmed; the last two are running.
        value = over(value, colour, tile * (0.6 if index < 2 else 1.0))
    # The selection ring around the third tile.
    ring = rounded_box_distance(x, y, 130 - 6, 104, 130 + 38 + 6, 152, 15)
    value = over(value, WHITE, coverage(abs(ring) - 2.5, scale) * 0.95)
    return value


def png(size):
    scale = size / 256
    rows = bytearray()
    for row in range(size):
        rows.append(0)
        for column in range(size):
            r, g, b, a = pixel((column + 0.5) / scale, (row + 0.5) / scale, scale)
            if a > 0:
                r, g, b = r / a, g / a, b / a
            rows.extend(round(255 * min(1.0, max(0.0, c))) for c in (r, g, b, a))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def icns(images):
    elements = b"".join(kind.encode() + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(elements) + 8) + elements


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "Vantory.icns"), "wb") as file:
        file.write(icns([(kind, png(size)) for kind, size in SIZES]))
