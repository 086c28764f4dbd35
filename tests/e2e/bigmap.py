"""A big test map, and pixels of the BMP files the program saves; standard library only.

Usage: bigmap.py write FILE WIDTH HEIGHT   writes a PNG whose pixel (x, y) is colour(x, y)
       bigmap.py colour X Y                 prints "R G B" of colour(x, y)
       bigmap.py bmp FILE X Y [X Y ...]     prints "R G B" of each point of a BMP file
"""
import struct
import sys
import zlib


def colour(x, y):
    return x & 0xFF, y & 0xFF, ((x >> 8) * 32) & 0xFF


def write_png(path, width, height):
    base = bytearray(3 * width)
    base[0::3] = bytes(x & 0xFF for x in range(width))
    base[2::3] = bytes(((x >> 8) * 32) & 0xFF for x in range(width))
    raw = bytearray()
    for y in range(height):
        base[1::3] = bytes([y & 0xFF]) * width
        raw += b"\x00" + base
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 1)))
        f.write(chunk(b"IEND", b""))


def bmp_pixels(path, points):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise SystemExit(f"{path}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        raise SystemExit(f"{path}: {bits} bits per pixel")
    step = bits // 8
    stride = (width * step + 3) // 4 * 4
    for x, y in points:
        if not (0 <= x < width and 0 <= y < abs(height)):
            raise SystemExit(f"point {x},{y} outside {width}x{abs(height)}")
        row = abs(height) - 1 - y if height > 0 else y
        b, g, r = data[offset + row * stride + x * step:offset + row * stride + x * step + 3]
        print(r, g, b)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "write":
        write_png(args[0], int(args[1]), int(args[2]))
    elif command == "colour":
        print(*colour(int(args[0]), int(args[1])))
    elif command == "bmp":
        coords = list(map(int, args[1:]))
        bmp_pixels(args[0], list(zip(coords[::2], coords[1::2])))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
