#!/usr/bin/env python3
"""Draws the two star template images of the context bar: a filled star (StarTemplate.png,
shown while an application is pinned) and its outline (UnstarTemplate.png). Template images
are black with coverage in the alpha channel; the system tints them. Standard library only."""
import math
import struct
import zlib

SIZE = 36  # 18 points at twice the pixel density
SAMPLES = 4  # per axis, for smooth edges


def star_points(cx, cy, outer, inner):
    points = []
    for k in range(10):
        radius = outer if k % 2 == 0 else inner
        angle = -math.pi / 2 + k * math.pi / 5
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


def inside(points, x, y):
    result = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def coverage(filled, x, y):
    outer = star_points(SIZE / 2, SIZE / 2 + 1.5, SIZE * 0.47, SIZE * 0.19)
    hole = star_points(SIZE / 2, SIZE / 2 + 1.5, SIZE * 0.47 - 4.2, SIZE * 0.19 - 1.8)
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES
            py = y + (sy + 0.5) / SAMPLES
            if inside(outer, px, py) and (filled or not inside(hole, px, py)):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def png(filled):
    rows = b""
    for y in range(SIZE):
        row = b"\x00"
        for x in range(SIZE):
            row += bytes((0, 0, 0, round(255 * coverage(filled, x, y))))
        rows += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    import os

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "StarTemplate.png"), "wb") as f:
        f.write(png(True))
    with open(os.path.join(here, "UnstarTemplate.png"), "wb") as f:
        f.write(png(False))
