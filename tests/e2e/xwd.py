"""Reads pixels of an X window dump (xwd -root) with the standard library only: a TrueColor
ZPixmap of 24 or 32 bits per pixel, as Xvfb's screens are.

Usage: xwd.py FILE X Y [X Y ...]   prints "R G B" for each point.
"""
import struct
import sys


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, depth, width, height, _, byte_order, _, _, _,
     bits_per_pixel, bytes_per_line, _, red_mask, green_mask, blue_mask, _, _, ncolors,
     *_rest) = fields
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit(f"{path}: unsupported dump (version {version}, format "
                         f"{pixmap_format}, {bits_per_pixel} bits per pixel)")
    start = header_size + ncolors * 12
    size = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [(mask, shift(mask)) for mask in (red_mask, green_mask, blue_mask)]

    def pixel(x, y):
        if not (0 <= x < width and 0 <= y < height):
            raise SystemExit(f"{path}: point {x},{y} is off the {width}x{height} screen")
        at = start + y * bytes_per_line + x * size
        value = int.from_bytes(data[at:at + size], order)
        return tuple((value & mask) >> s for mask, s in shifts)

    return pixel


def main():
    pixel = read_xwd(sys.argv[1])
    points = [int(v) for v in sys.argv[2:]]
    for x, y in zip(points[::2], points[1::2]):
        print(*pixel(x, y))


if __name__ == "__main__":
    main()
