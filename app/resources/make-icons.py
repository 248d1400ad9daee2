#!/usr/bin/env python3
"""Draws the editor's bundled button images (16 x 15, as the tool bars use) and its window icon.

They stand in where the desktop's icon theme has no image of that name. Standard library only:
    python3 app/resources/make-icons.py
"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")

INK = (40, 40, 48, 255)
PAPER = (250, 250, 250, 255)
BLUE = (40, 90, 190, 255)
GREEN = (30, 140, 60, 255)
RED = (190, 40, 40, 255)
YELLOW = (230, 190, 60, 255)
SHADE = (120, 160, 230, 255)
GREY = (150, 150, 150, 255)


class Canvas:
    def __init__(self, w=16, h=15):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def box(self, x0, y0, x1, y1, edge, inside=None):
        if inside:
            self.fill(x0, y0, x1, y1, inside)
        for x in range(x0, x1 + 1):
            self.dot(x, y0, edge)
            self.dot(x, y1, edge)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, edge)
            self.dot(x1, y, edge)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.dot(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def play(self, x0, y0, size, c):
        # A right-pointing triangle `size` high.
        for i in range(size):
            half = min(i, size - 1 - i)
            for x in range(x0, x0 + half + 1):
                self.dot(x, y0 + i, c)

    def ring(self, cx, cy, r, c, width=1.2):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if abs(d - r) < width / 2 + 0.2:
                    self.dot(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.dot(x, y, c)

    def save(self, name):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(os.path.join(HERE, name + ".png"), "wb") as f:
            f.write(png)


def page(c, x0, y0, x1, y1):
    c.box(x0, y0, x1, y1, INK, PAPER)
    for y in range(y0 + 3, y1 - 1, 2):
        c.line(x0 + 2, y, x1 - 2, y, GREY)


def magnifier(c):
    c.ring(6, 6, 4.5, INK)
    c.line(9, 9, 14, 14, INK)
    c.line(10, 9, 14, 13, INK)
    return c


def draw():
    c = Canvas(); c.box(3, 1, 12, 14, INK, PAPER); c.fill(10, 1, 12, 3, (0, 0, 0, 0)); c.line(9, 1, 12, 4, INK); c.save("new")
    c = Canvas(); c.box(1, 4, 13, 13, INK, YELLOW); c.fill(2, 3, 6, 3, INK); c.line(4, 7, 15, 7, INK); c.save("open")
    c = Canvas(); c.box(1, 1, 14, 13, INK, BLUE); c.box(4, 1, 11, 6, INK, PAPER); c.fill(5, 9, 10, 13, GREY); c.save("save")
    c = Canvas(); c.ring(4, 11, 2.2, INK); c.ring(11, 11, 2.2, INK); c.line(5, 9, 11, 1, INK); c.line(10, 9, 4, 1, INK); c.save("cut")
    c = Canvas(); page(c, 1, 1, 9, 11); page(c, 6, 4, 14, 14); c.save("copy")
    c = Canvas(); c.box(2, 2, 13, 14, INK, YELLOW); c.box(5, 1, 10, 3, INK, GREY); page(c, 6, 6, 12, 13); c.save("paste")
    c = Canvas(); c.box(3, 1, 12, 6, INK, PAPER); c.box(1, 6, 14, 11, INK, GREY); c.box(4, 10, 11, 14, INK, PAPER); c.save("print")
    c = Canvas(); c.disc(7.5, 7, 6.5, BLUE); c.fill(7, 6, 8, 11, PAPER); c.fill(7, 3, 8, 4, PAPER); c.save("about")
    c = Canvas(); c.line(1, 1, 1, 11, INK); c.line(1, 1, 8, 8, INK); c.line(1, 11, 4, 8, INK); c.line(4, 8, 8, 8, INK)
    c.ring(12, 4, 2.5, BLUE); c.fill(11, 9, 12, 10, BLUE); c.fill(12, 7, 12, 8, BLUE); c.fill(11, 12, 12, 13, BLUE); c.save("context-help")
    c = Canvas(); c.fill(2, 2, 3, 12, INK); c.play(5, 1, 13, GREEN); c.save("play-from-beginning")
    c = Canvas(); c.fill(0, 1, 6, 13, SHADE); c.play(7, 1, 13, GREEN); c.save("play-behind-selection")
    c = Canvas(); c.fill(2, 1, 13, 13, SHADE); c.play(5, 2, 11, GREEN); c.save("play-selected")
    c = Canvas(); c.play(2, 1, 13, GREEN); c.fill(6, 1, 9, 13, SHADE); c.save("play-unselected")
    c = Canvas(); c.fill(3, 0, 3, 14, RED); c.play(6, 1, 13, GREEN); c.save("play-from-position")
    c = Canvas(); c.play(4, 1, 13, GREEN); c.save("play-complete")
    c = Canvas(); c.fill(3, 2, 12, 11, INK); c.save("stop")
    c = Canvas(); c.fill(3, 2, 6, 12, INK); c.fill(9, 2, 12, 12, INK); c.save("pause")
    c = magnifier(Canvas()); c.line(4, 6, 8, 6, INK); c.line(6, 4, 6, 8, INK); c.save("zoom-in")
    c = magnifier(Canvas()); c.line(4, 5, 8, 5, INK); c.line(4, 7, 8, 7, INK); c.save("zoom-normal")
    c = magnifier(Canvas()); c.line(4, 6, 8, 6, INK); c.save("zoom-out")
    c = Canvas(32, 32)
    c.box(0, 0, 31, 31, INK, (30, 34, 48, 255))
    for i, height in enumerate([6, 10, 16, 22, 26, 18, 12, 20, 24, 14, 8, 4, 9, 15]):
        x = 2 + i * 2
        c.fill(x, 30 - height, x, 29, (90, 200, 120, 255) if i % 5 else SHADE)
    c.save("app")


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    draw()
