#!/usr/bin/env python3
"""Reads a window dump made by xwd (ZPixmap, 24 or 32 bits a pixel) and answers questions about its
pixels for the smoke test.

  screenshot.py run FILE Y RRGGBB          the longest run of that colour on row Y: "START END"
  screenshot.py rows FILE1 FILE2 X         the first and last row where column X differs: "TOP BOTTOM"
  screenshot.py same FILE1 FILE2 X Y W H DX DY   whether FILE1's rectangle equals FILE2's moved by
                                                 DX, DY (status 0 when equal, 1 with the first difference)
"""
import struct
import sys


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolours = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or depth < 24:
        sys.exit(f"{path}: not a true-colour ZPixmap dump")
    start = header_size + 12 * ncolours
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]

    def pixel(x, y):
        at = start + y * bytes_per_line + x * step
        value = int.from_bytes(data[at:at + step], order)
        return tuple((value & m) >> s for m, s in zip(masks, shifts))

    return width, height, pixel


def longest_run(path, y, colour):
    width, height, pixel = load(path)
    wanted = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    best, first = (0, -1, -1), None
    for x in range(width + 1):
        if x < width and 0 <= y < height and pixel(x, y) == wanted:
            first = x if first is None else first
        elif first is not None:
            best = max(best, (x - first, first, x - 1))
            first = None
    print(best[1], best[2])


def differing_rows(path1, path2, x):
    _, height, one = load(path1)
    _, _, two = load(path2)
    rows = [y for y in range(height) if one(x, y) != two(x, y)]
    print(rows[0], rows[-1]) if rows else print(-1, -1)


def same(path1, path2, x0, y0, w, h, dx, dy):
    _, _, one = load(path1)
    _, _, two = load(path2)
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            if one(x, y) != two(x + dx, y + dy):
                print(f"differs at {x},{y}: {one(x, y)} against {two(x + dx, y + dy)}")
                sys.exit(1)


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["run"] and len(args) == 4:
        longest_run(args[1], int(args[2]), args[3])
    elif args[:1] == ["rows"] and len(args) == 4:
        differing_rows(args[1], args[2], int(args[3]))
    elif args[:1] == ["same"] and len(args) == 9:
        same(args[1], args[2], *map(int, args[3:]))
    else:
        sys.exit(__doc__)
