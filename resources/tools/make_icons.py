#!/usr/bin/env python3
"""Recipe of the program's logo images (resources/program/icon and img): a blue rounded square
with a white shield and a blue keyhole, drawn with plain geometry and written as PNG with zlib.
Run from the repository root: python3 resources/tools/make_icons.py"""
import math
import struct
import zlib

BLUE = (0x2A, 0x7D, 0xF4, 255)
WHITE = (255, 255, 255, 255)


def inside_rounded(x, y, n, r):
    cx = min(max(x, r), n - r)
    cy = min(max(y, r), n - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_shield(x, y, n):
    u, v = x / n, y / n
    if v < 0.2 or v > 0.84:
        return False
    half = 0.3 if v < 0.55 else 0.3 * math.cos((v - 0.55) / 0.29 * math.pi / 2)
    return abs(u - 0.5) <= half


def inside_keyhole(x, y, n):
    u, v = x / n, y / n
    if (u - 0.5) ** 2 + (v - 0.45) ** 2 <= 0.075 ** 2:
        return True
    return abs(u - 0.5) <= 0.035 and 0.45 <= v <= 0.64


def pixel(x, y, n):
    px, py = x + 0.5, y + 0.5
    if not inside_rounded(px, py, n, n * 0.18):
        return (0, 0, 0, 0)
    if inside_shield(px, py, n) and not inside_keyhole(px, py, n):
        return WHITE
    return BLUE


def write_png(path, n):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y, n)) for x in range(n)) for y in range(n))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


write_png("resources/program/icon/ICON_LOGO.png", 64)
write_png("resources/program/img/ID_LOGO.png", 32)
