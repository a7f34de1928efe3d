#!/usr/bin/env python3
"""Writes the Filter Gallery's sample picture: a procedurally drawn landscape (sky, sun, hills,
a lake with its reflection, a meadow and a tree), 150 x 105 pixels, as a binary PPM on stdout.
The program stores it as a baseline JPEG (libs/ui/resources/gallery/sample.jpg):

    scripts/gallery_sample.py > sample.ppm && convert sample.ppm -quality 92 -interlace none \\
        -sampling-factor 4:2:0 -strip libs/ui/resources/gallery/sample.jpg
"""
import math, random, sys

W, H = 150, 105
random.seed(7)


def noise2(x, y, scale):
    """Smooth value noise from a lattice of random values."""
    gx, gy = x / scale, y / scale
    x0, y0 = int(math.floor(gx)), int(math.floor(gy))
    fx, fy = gx - x0, gy - y0
    def lattice(i, j):
        return ((i * 73856093) ^ (j * 19349663) ^ 0x5bd1e995) % 1000 / 1000.0
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    top = lattice(x0, y0) * (1 - sx) + lattice(x0 + 1, y0) * sx
    bottom = lattice(x0, y0 + 1) * (1 - sx) + lattice(x0 + 1, y0 + 1) * sx
    return top * (1 - sy) + bottom * sy


def fractal(x, y):
    return sum(noise2(x, y, s) * w for s, w in ((24, 0.5), (12, 0.3), (5, 0.2)))


def ridge(x, base, amplitude, scale):
    return base - amplitude * fractal(x, scale)


def clamp(v):
    return max(0, min(255, int(round(v))))


def scene(x, y):
    horizon = 62
    far = ridge(x, 50, 22, 3)
    near = ridge(x * 1.3 + 40, 60, 16, 11)
    sun = (112, 20)
    if y < far:
        t = y / far
        r, g, b = 90 + 110 * t, 150 + 70 * t, 230 - 20 * t
        d = math.hypot(x - sun[0], y - sun[1])
        glow = max(0.0, 1 - d / 40) ** 2
        r, g, b = r + 120 * glow, g + 90 * glow, b + 20 * glow
        if d < 7:
            r, g, b = 255, 245, 200
        cloud = max(0.0, fractal(x * 1.5, y * 3) - 0.55) * 3
        r, g, b = r + (250 - r) * cloud, g + (250 - g) * cloud, b + (252 - b) * cloud
    elif y < near and y < horizon:
        shade = fractal(x * 2, y * 2)
        r, g, b = 95 + 40 * shade, 110 + 30 * shade, 140 + 25 * shade
    elif y < horizon:
        shade = fractal(x * 3, y * 3)
        r, g, b = 50 + 40 * shade, 95 + 50 * shade, 45 + 20 * shade
    elif y < 80:
        # The lake reflects the scene above the horizon, darkened and rippled.
        mirror = 2 * horizon - y + 2 * math.sin(x * 0.5 + y)
        r, g, b = scene(x, max(0, min(horizon - 1, mirror)))
        r, g, b = r * 0.55 + 10, g * 0.6 + 20, b * 0.7 + 35
    else:
        shade = fractal(x * 4, y * 4)
        r, g, b = 80 + 70 * shade, 130 + 60 * shade, 40 + 25 * shade
        if noise2(x, y, 1.7) > 0.93:
            r, g, b = 230, 200, 60  # flowers
    # A tree on the meadow's left.
    if math.hypot(x - 28, (y - 66) * 1.2) < 13 + 3 * fractal(x * 4, y * 4):
        shade = fractal(x * 5, y * 5)
        r, g, b = 30 + 40 * shade, 80 + 50 * shade, 30 + 20 * shade
    if 26 <= x <= 30 and 70 <= y <= 90:
        r, g, b = 90, 60, 35
    return r, g, b


out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (W, H))
for y in range(H):
    for x in range(W):
        r, g, b = scene(x, y)
        jitter = random.uniform(-4, 4)
        out.write(bytes((clamp(r + jitter), clamp(g + jitter), clamp(b + jitter))))
