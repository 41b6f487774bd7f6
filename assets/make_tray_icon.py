#!/usr/bin/env python3
"""Writes tray.ico: a plum disc with a cream heart, at 16, 24, 32, 48 and 64 pixels.

Each size is drawn with 4x4 supersampling and stored as a 32-bit BGRA bitmap with its AND mask,
the form every ICO reader takes. Run it from this folder; the icon is kept in the repository.
"""
import math
import struct

PLUM = (0x6B, 0x3A, 0x5C)
CREAM = (0xFA, 0xF7, 0xF1)
SIZES = (16, 24, 32, 48, 64)
SAMPLES = 4


def inside_heart(x, y):
    # The classic implicit heart, in a unit square with y pointing up.
    x, y = x * 1.35, y * 1.35 + 0.25
    return (x * x + y * y - 1) ** 3 - x * x * y ** 3 <= 0


def pixel(size, px, py):
    disc = heart = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            u = (px + (sx + 0.5) / SAMPLES) / size * 2 - 1
            v = 1 - (py + (sy + 0.5) / SAMPLES) / size * 2
            if u * u + v * v <= 0.94:
                disc += 1
                if inside_heart(u / 0.62, v / 0.62):
                    heart += 1
    total = SAMPLES * SAMPLES
    if disc == 0:
        return (0, 0, 0, 0)
    mix = heart / disc
    colour = [round(PLUM[i] * (1 - mix) + CREAM[i] * mix) for i in range(3)]
    return (*colour, round(255 * disc / total))


def bitmap(size):
    rows = []
    for py in reversed(range(size)):  # bottom-up
        row = b""
        for px in range(size):
            r, g, b, a = pixel(size, px, py)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # all opaque: the alpha channel decides
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + len(mask), 0, 0, 0, 0)
    return header + b"".join(rows) + mask


def main():
    images = [bitmap(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open("tray.ico", "wb") as file:
        file.write(out)


if __name__ == "__main__":
    main()
