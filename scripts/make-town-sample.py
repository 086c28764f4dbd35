#!/usr/bin/env python3
"""Draws samples/town.png, a small made-up town plan to try the program with.

Streets with names, blocks of houses, a river with two bridges, a park with a pond, a market
square with a fountain, a church and a harbour with piers and boats. Only the Python standard
library is used (the PNG is written with zlib and struct), and the result is the same on every
run: the houses come from a fixed pseudo-random sequence of our own.

Usage: scripts/make-town-sample.py [OUTPUT]   (default: samples/town.png beside this script)
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 900, 700

LAND = (240, 236, 224)
ROAD = (255, 255, 255)
ROAD_EDGE = (185, 178, 165)
HOUSE_COLOURS = [(214, 170, 150), (200, 160, 140), (190, 180, 170), (222, 190, 160),
                 (205, 175, 165)]
HOUSE_EDGE = (140, 110, 95)
GARDEN = (196, 222, 176)
GRASS = (170, 212, 146)
TREE = (96, 156, 84)
TREE_DARK = (70, 124, 62)
PATH = (228, 214, 182)
WATER = (150, 196, 232)
WATER_EDGE = (96, 140, 190)
BANK = (206, 226, 188)
SAND = (236, 220, 170)
PLAZA = (226, 214, 192)
PLAZA_EDGE = (170, 156, 130)
CHURCH = (168, 100, 90)
QUAY = (198, 198, 192)
WAREHOUSE = (168, 176, 190)
TEXT = (50, 50, 60)
WATER_TEXT = (40, 80, 140)
WHITE = (255, 255, 255)
RED = (200, 50, 40)


class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = bytearray(bytes(colour) * (width * height))

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            i = (y * self.width + x) * 3
            self.pixels[i:i + 3] = bytes(colour)

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the pixels x0 <= x < x1, y0 <= y < y1."""
        x0, x1 = max(0, int(x0)), min(self.width, int(x1))
        y0, y1 = max(0, int(y0)), min(self.height, int(y1))
        if x0 >= x1:
            return
        row = bytes(colour) * (x1 - x0)
        for y in range(y0, y1):
            i = (y * self.width + x0) * 3
            self.pixels[i:i + len(row)] = row

    def framed_rect(self, x0, y0, x1, y1, fill, edge):
        self.rect(x0, y0, x1, y1, edge)
        self.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fill)

    def ellipse(self, cx, cy, rx, ry, colour):
        for y in range(int(cy - ry), int(cy + ry) + 1):
            dy = (y + 0.5 - cy) / ry
            if abs(dy) > 1:
                continue
            half = rx * math.sqrt(1 - dy * dy)
            self.rect(round(cx - half), y, round(cx + half), y + 1, colour)

    def circle(self, cx, cy, r, colour):
        self.ellipse(cx, cy, r, r, colour)

    def polygon(self, points, colour):
        """Even-odd scanline fill, sampling each pixel at its centre."""
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.height, int(max(ys)) + 1)):
            sy = y + 0.5
            crossings = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= sy < by) or (by <= sy < ay):
                    crossings.append(ax + (sy - ay) * (bx - ax) / (by - ay))
            crossings.sort()
            for left, right in zip(crossings[0::2], crossings[1::2]):
                self.rect(math.ceil(left - 0.5), y, math.ceil(right - 0.5), y + 1, colour)

    def line(self, ax, ay, bx, by, width, colour):
        """A line of the given width with round ends."""
        length = math.hypot(bx - ax, by - ay)
        half = width / 2
        if length > 0:
            nx, ny = -(by - ay) / length * half, (bx - ax) / length * half
            self.polygon([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny),
                          (ax - nx, ay - ny)], colour)
        self.circle(ax, ay, half, colour)
        self.circle(bx, by, half, colour)

    def polyline(self, points, width, colour):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            self.line(ax, ay, bx, by, width, colour)

    def png(self):
        raw = b"".join(b"\x00" + bytes(self.pixels[y * self.width * 3:(y + 1) * self.width * 3])
                       for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Sequence:
    """A small linear congruential generator, the same on every Python."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state

    def between(self, low, high):
        return low + self.next() % (high - low + 1)


# A 5 x 7 capital font: seven rows of five columns for each character.
FONT = {
    "A": ".###. #...# #...# ##### #...# #...# #...#",
    "B": "####. #...# #...# ####. #...# #...# ####.",
    "C": ".###. #...# #.... #.... #.... #...# .###.",
    "D": "####. #...# #...# #...# #...# #...# ####.",
    "E": "##### #.... #.... ####. #.... #.... #####",
    "F": "##### #.... #.... ####. #.... #.... #....",
    "G": ".###. #...# #.... #.### #...# #...# .####",
    "H": "#...# #...# #...# ##### #...# #...# #...#",
    "I": ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    "J": "..### ...#. ...#. ...#. ...#. #..#. .##..",
    "K": "#...# #..#. #.#.. ##... #.#.. #..#. #...#",
    "L": "#.... #.... #.... #.... #.... #.... #####",
    "M": "#...# ##.## #.#.# #.#.# #...# #...# #...#",
    "N": "#...# #...# ##..# #.#.# #..## #...# #...#",
    "O": ".###. #...# #...# #...# #...# #...# .###.",
    "P": "####. #...# #...# ####. #.... #.... #....",
    "Q": ".###. #...# #...# #...# #.#.# #..#. .##.#",
    "R": "####. #...# #...# ####. #.#.. #..#. #...#",
    "S": ".#### #.... #.... .###. ....# ....# ####.",
    "T": "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    "U": "#...# #...# #...# #...# #...# #...# .###.",
    "V": "#...# #...# #...# #...# #...# .#.#. ..#..",
    "W": "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",
    "X": "#...# #...# .#.#. ..#.. .#.#. #...# #...#",
    "Y": "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",
    "Z": "##### ....# ...#. ..#.. .#... #.... #####",
    "0": ".###. #...# #..## #.#.# ##..# #...# .###.",
    "1": "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    "2": ".###. #...# ....# ...#. ..#.. .#... #####",
    "5": "##### #.... ####. ....# ....# #...# .###.",
    " ": "..... ..... ..... ..... ..... ..... .....",
}
FONT = {letter: rows.replace(" ", "") for letter, rows in FONT.items()}


def text_width(text, scale):
    return (len(text) * 6 - 1) * scale


def text(canvas, x, y, string, scale, colour, halo=None):
    """Writes capitals with the top left at (x, y); a halo keeps them readable on anything."""
    def draw(ox, oy, ink):
        for n, letter in enumerate(string):
            bits = FONT[letter]
            for row in range(7):
                for col in range(5):
                    if bits[row * 5 + col] == "#":
                        px = ox + (n * 6 + col) * scale
                        py = oy + row * scale
                        canvas.rect(px, py, px + scale, py + scale, ink)
    if halo:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if dx or dy:
                    draw(x + dx, y + dy, halo)
    draw(x, y, colour)


def centred_text(canvas, cx, cy, string, scale, colour, halo=None):
    text(canvas, cx - text_width(string, scale) // 2, cy - 7 * scale // 2, string, scale, colour,
         halo)


def distance_to_path(x, y, points):
    best = float("inf")
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
    return best


def smooth(points, steps=8):
    """A Catmull-Rom curve through the points."""
    out = []
    padded = [points[0]] + points + [points[-1]]
    for i in range(1, len(padded) - 2):
        p0, p1, p2, p3 = padded[i - 1], padded[i], padded[i + 1], padded[i + 2]
        for s in range(steps):
            t = s / steps
            out.append(tuple(
                0.5 * (2 * p1[k] + (-p0[k] + p2[k]) * t + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k])
                       * t * t + (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t * t * t)
                for k in range(2)))
    out.append(points[-1])
    return out


COAST = 600                                        # the sea starts here
STREETS_ACROSS = [(50, 12, "NORTH ROAD"), (170, 12, "MILL ROAD"), (300, 16, "HIGH STREET"),
                  (420, 12, "BRIDGE STREET"), (530, 14, "QUAY STREET")]
STREETS_DOWN = [(40, 12), (150, 12), (240, 12), (460, 12), (580, 12), (700, 12), (820, 12)]
RIVER = smooth([(330, -20), (312, 60), (335, 150), (372, 230), (360, 300), (330, 380),
                (338, 460), (368, 540), (392, 640)])
RIVER_HALF = 18
BANK_HALF = 28
BRIDGES = [300, 420]                              # the streets that cross the river
PARK = (472, 62, 692, 290)
SQUARE = (472, 310, 570, 412)
CHURCH_LOT = (590, 310, 690, 412)
BASIN = (600, 552, 830, COAST)                     # the harbour basin, cut into the land


def river_x(y):
    for (ax, ay), (bx, by) in zip(RIVER, RIVER[1:]):
        if ay <= y <= by:
            return ax + (y - ay) * (bx - ax) / (by - ay)
    return RIVER[-1][0]


def inside(box, x, y):
    return box[0] <= x < box[2] and box[1] <= y < box[3]


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def houses(canvas, block, sequence):
    """Fills a block with a row of houses along each long side and gardens behind them."""
    x0, y0, x1, y1 = block
    if x1 - x0 < 12 or y1 - y0 < 12:
        return
    canvas.rect(x0, y0, x1, y1, GARDEN)
    across = (x1 - x0) >= (y1 - y0)
    length = (x1 - x0) if across else (y1 - y0)
    depth = (y1 - y0) if across else (x1 - x0)
    rows = [(0, depth)] if depth < 44 else [(0, depth // 2 - 3), (depth // 2 + 3, depth)]
    for row_start, row_end in rows:
        at = 0
        while at < length - 6:
            size = min(sequence.between(14, 30), length - at)
            if length - at - size < 10:
                size = length - at
            if sequence.between(0, 9) > 0:                 # now and then a gap: a yard
                inset = sequence.between(0, 4)
                near = row_start == 0
                a0 = row_start + (0 if near else inset)
                a1 = row_end - (inset if near else 0)
                if across:
                    house = (x0 + at + 1, y0 + a0, x0 + at + size - 1, y0 + a1)
                else:
                    house = (x0 + a0, y0 + at + 1, x0 + a1, y0 + at + size - 1)
                colour = HOUSE_COLOURS[sequence.between(0, len(HOUSE_COLOURS) - 1)]
                canvas.framed_rect(*house, colour, HOUSE_EDGE)
            at += size


def draw_park(canvas, sequence):
    x0, y0, x1, y1 = PARK
    canvas.framed_rect(x0, y0, x1, y1, GRASS, TREE_DARK)
    canvas.line(x0 + 4, y0 + 4, x1 - 4, y1 - 4, 5, PATH)
    canvas.line(x1 - 4, y0 + 4, x0 + 4, y1 - 4, 5, PATH)
    canvas.line((x0 + x1) / 2, y0 + 3, (x0 + x1) / 2, y1 - 3, 5, PATH)
    pond = ((x0 + x1) / 2 + 48, (y0 + y1) / 2 - 40, 30, 18)
    canvas.ellipse(pond[0], pond[1], pond[2] + 2, pond[3] + 2, WATER_EDGE)
    canvas.ellipse(*pond, WATER)
    canvas.circle((x0 + x1) / 2, (y0 + y1) / 2, 14, PATH)       # a bandstand
    canvas.circle((x0 + x1) / 2, (y0 + y1) / 2, 6, CHURCH)
    placed = 0
    tries = 0
    while placed < 70 and tries < 2000:
        tries += 1
        x = sequence.between(x0 + 10, x1 - 10)
        y = sequence.between(y0 + 10, y1 - 10)
        r = sequence.between(5, 9)
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        on_path = (distance_to_path(x, y, [(x0, y0), (x1, y1)]) < r + 4 or
                   distance_to_path(x, y, [(x1, y0), (x0, y1)]) < r + 4 or
                   abs(x - cx) < r + 4 or math.hypot(x - cx, y - cy) < r + 16 or
                   math.hypot((x - pond[0]) / (pond[2] + r + 3),
                              (y - pond[1]) / (pond[3] + r + 3)) < 1)
        if on_path:
            continue
        canvas.circle(x + 1, y + 1, r, TREE_DARK)
        canvas.circle(x, y, r, TREE)
        placed += 1
    centred_text(canvas, (x0 + x1) // 2 - 50, y1 - 24, "PARK", 2, TREE_DARK, GRASS)


def draw_square(canvas):
    x0, y0, x1, y1 = SQUARE
    canvas.framed_rect(x0, y0, x1, y1, PLAZA, PLAZA_EDGE)
    for x in range(x0 + 8, x1 - 4, 12):                 # paving
        canvas.rect(x, y0 + 1, x + 1, y1 - 1, (214, 200, 176))
    for y in range(y0 + 8, y1 - 4, 12):
        canvas.rect(x0 + 1, y, x1 - 1, y + 1, (214, 200, 176))
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    canvas.circle(cx, cy, 15, PLAZA_EDGE)
    canvas.circle(cx, cy, 13, WATER)
    canvas.circle(cx, cy, 4, WHITE)
    for corner in ((x0 + 10, y0 + 10), (x1 - 10, y0 + 10), (x0 + 10, y1 - 10), (x1 - 10, y1 - 10)):
        canvas.circle(*corner, 6, TREE)
    text(canvas, x0 + 3, y1 - 12, "MARKET", 1, TEXT, PLAZA)


def draw_church(canvas):
    x0, y0, x1, y1 = CHURCH_LOT
    canvas.rect(x0, y0, x1, y1, GARDEN)
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    canvas.framed_rect(x0 + 8, cy - 12, x1 - 8, cy + 12, CHURCH, HOUSE_EDGE)   # nave
    canvas.framed_rect(cx + 4, y0 + 8, cx + 26, y1 - 8, CHURCH, HOUSE_EDGE)    # transept
    canvas.rect(x0 + 9, cy - 11, x1 - 9, cy + 11, CHURCH)
    canvas.framed_rect(x0 + 2, cy - 8, x0 + 16, cy + 8, (150, 84, 76), HOUSE_EDGE)  # tower
    canvas.rect(cx + 13, cy - 7, cx + 17, cy + 7, WHITE)                        # the cross
    canvas.rect(cx + 8, cy - 2, cx + 22, cy + 2, WHITE)


def draw_harbour(canvas, sequence):
    # The sea with a wavy shore west of the harbour, a beach along it.
    shore = [(x, COAST + 3 * math.sin(x / 23.0) + 2 * math.sin(x / 7.0)) for x in range(0, 601, 6)]
    canvas.polygon([(0, COAST - 10)] + [(x, y - 9) for x, y in shore] +
                   [(600, COAST - 10), (600, HEIGHT), (0, HEIGHT)], SAND)
    canvas.polygon(shore + [(WIDTH, COAST), (WIDTH, HEIGHT), (0, HEIGHT)], WATER)
    canvas.rect(600, COAST - 1, WIDTH, COAST + 1, WATER_EDGE)
    # The basin, its quay walls and the warehouses along it.
    x0, y0, x1, y1 = BASIN
    canvas.rect(x0 - 12, y0 - 14, x1 + 12, y1, QUAY)
    canvas.rect(x0, y0, x1, y1 + 2, WATER)
    canvas.rect(x0 - 1, y0 - 1, x1 + 1, y0, WATER_EDGE)
    canvas.rect(x0 - 1, y0, x0, y1, WATER_EDGE)
    canvas.rect(x1, y0, x1 + 1, y1, WATER_EDGE)
    for wx in range(x0 - 8, x1 - 30, 58):
        canvas.framed_rect(wx, y0 - 12, wx + 50, y0 - 3, WAREHOUSE, (110, 118, 132))
    # Piers, a breakwater with a lighthouse.
    for px in (640, 715, 790):
        canvas.framed_rect(px, y1 - 2, px + 12, y1 + 62, QUAY, (140, 140, 134))
    canvas.polyline([(870, COAST), (872, 640), (840, 678), (700, 688)], 12, (140, 140, 134))
    canvas.polyline([(870, COAST), (872, 640), (840, 678), (700, 688)], 9, QUAY)
    canvas.circle(700, 688, 7, WHITE)
    canvas.circle(700, 688, 4, RED)
    # Boats: moored along the piers and out at sea.
    boats = [(658, 620, 1), (700, 630, 1), (733, 612, 1), (775, 640, 1), (805, 622, 1),
             (650, 572, 0), (720, 580, 0), (790, 568, 0), (470, 650, 0), (560, 672, 1),
             (250, 660, 0)]
    for bx, by, upright in boats:
        length = sequence.between(14, 22)
        beam = 6
        if upright:
            hull = [(bx, by - length / 2), (bx + beam / 2, by - length / 4),
                    (bx + beam / 2, by + length / 2), (bx - beam / 2, by + length / 2),
                    (bx - beam / 2, by - length / 4)]
        else:
            hull = [(bx - length / 2, by), (bx - length / 4, by - beam / 2),
                    (bx + length / 2, by - beam / 2), (bx + length / 2, by + beam / 2),
                    (bx - length / 4, by + beam / 2)]
        canvas.polygon([(x + 1, y + 1) for x, y in hull], WATER_EDGE)
        canvas.polygon(hull, WHITE)
    centred_text(canvas, 715, 650, "HARBOUR", 2, WATER_TEXT, WATER)


def draw_compass(canvas):
    cx, cy = 858, 110
    canvas.circle(cx, cy, 26, TEXT)
    canvas.circle(cx, cy, 24, WHITE)
    canvas.polygon([(cx, cy - 20), (cx + 8, cy + 12), (cx, cy + 5), (cx - 8, cy + 12)], TEXT)
    centred_text(canvas, cx, cy - 42, "N", 2, TEXT, LAND)


def draw_scale(canvas):
    x, y = 30, 672
    for i in range(4):
        canvas.framed_rect(x + i * 25, y, x + (i + 1) * 25 + 1, y + 7,
                           TEXT if i % 2 == 0 else WHITE, TEXT)
    text(canvas, x - 2, y - 11, "0", 1, TEXT, WATER)
    text(canvas, x + 88, y - 11, "200 M", 1, TEXT, WATER)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "samples", "town.png")
    canvas = Canvas(WIDTH, HEIGHT, LAND)
    sequence = Sequence(20240611)

    # Blocks: the spaces between streets, filled with houses unless something else is there.
    lines_y = [0] + [y for y, _, _ in STREETS_ACROSS] + [COAST]
    lines_x = [0] + [x for x, _ in STREETS_DOWN] + [WIDTH]
    for top, bottom in zip(lines_y, lines_y[1:]):
        for left, right in zip(lines_x, lines_x[1:]):
            block = (left + 12, top + 12, right - 12, bottom - 12)
            if bottom == COAST:
                block = (block[0], block[1], block[2], BASIN[1] - 18 if right > BASIN[0] else
                         COAST - 16)
            if any(overlaps(block, other) for other in (PARK, SQUARE, CHURCH_LOT)):
                continue
            # Split around the river and keep the parts on dry land.
            parts = [block]
            left_bank = min(river_x(block[1]), river_x(block[3])) - BANK_HALF - 2
            right_bank = max(river_x(block[1]), river_x(block[3])) + BANK_HALF + 2
            if block[0] < right_bank and left_bank < block[2]:
                parts = [(block[0], block[1], min(block[2], int(left_bank)), block[3]),
                         (max(block[0], int(right_bank)), block[1], block[2], block[3])]
            for part in parts:
                houses(canvas, part, sequence)

    # Streets: edges first, then the roadway, so crossings join cleanly.
    for colour, grow in ((ROAD_EDGE, 1), (ROAD, 0)):
        for y, width, _ in STREETS_ACROSS:
            canvas.rect(0, y - width // 2 - grow, WIDTH, y + width // 2 + grow, colour)
        for x, width in STREETS_DOWN:
            canvas.rect(x - width // 2 - grow, 0, x + width // 2 + grow, COAST - 8, colour)

    draw_park(canvas, sequence)
    draw_square(canvas)
    draw_church(canvas)

    # The river, with grassy banks, then the bridges over it.
    canvas.polyline(RIVER, 2 * BANK_HALF, BANK)
    canvas.polyline(RIVER, 2 * RIVER_HALF + 2, WATER_EDGE)
    canvas.polyline(RIVER, 2 * RIVER_HALF, WATER)
    for y in BRIDGES:
        width = next(w for sy, w, _ in STREETS_ACROSS if sy == y)
        x = river_x(y)
        half = width // 2
        canvas.rect(x - RIVER_HALF - 14, y - half - 3, x + RIVER_HALF + 14, y + half + 3, TEXT)
        canvas.rect(x - RIVER_HALF - 14, y - half - 1, x + RIVER_HALF + 14, y + half + 1, ROAD)
        canvas.rect(x - RIVER_HALF - 16, y - half, x - RIVER_HALF - 12, y + half, ROAD)
        canvas.rect(x + RIVER_HALF + 12, y - half, x + RIVER_HALF + 16, y + half, ROAD)

    draw_harbour(canvas, sequence)

    # Names: streets across on their roadway (twice, clear of the park), the river on its water.
    for y, width, name in STREETS_ACROSS:
        for x in (66, 250 if name == "QUAY STREET" else 606):
            if inside(PARK, x, y):
                x = 712
            text(canvas, x, y - 3, name, 1, TEXT, ROAD)
    for top, name in ((96, "RIVER"), (246, "TESS")):
        for n, letter in enumerate(name):
            y = top + n * 10
            text(canvas, int(river_x(y + 4)) - 2, y, letter, 1, WATER_TEXT, WATER)
    draw_compass(canvas)
    draw_scale(canvas)
    text(canvas, 14, 14, "TESSMAR", 3, TEXT, LAND)

    data = canvas.png()
    with open(out, "wb") as f:
        f.write(data)
    print(f"wrote {os.path.normpath(out)}: {WIDTH} x {HEIGHT}, {len(data)} bytes")


if __name__ == "__main__":
    main()
