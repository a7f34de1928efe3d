#!/usr/bin/env python3
"""Writes the six stored surface textures of the Filter Gallery (blocks, canvas, tiny lens,
brick, burlap and sandstone) as raw 128 x 128 byte tables, rows top to bottom:

    gallery_textures.py --output libs/algo/resources/textures

Each table is built from periodic pieces (a 128-pixel period in both directions), so it tiles
without a seam, and, but for tiny lens, is then stretched by one affine map to its mean and
standard deviation. The random parts draw from a fixed 32-bit hash of (table, x, y), so the
tables come out the same on every run. Python 3 standard library only.
"""

import argparse
import math
import os

N = 128

# Mean and standard deviation each stretched table is brought to.
TARGETS = {
    "blocks": (145.0, 59.0),
    "canvas": (136.0, 69.0),
    "brick": (176.0, 86.0),
    "burlap": (150.0, 83.0),
    "sandstone": (206.0, 20.0),
}

# The rising half of a tiny-lens bump across its 32 pixels, 0 at the edge and 255 at the centre;
# the falling half mirrors it.
LENS_RISE = [0, 1, 6, 15, 29, 51, 79, 111, 144, 176, 204, 226, 240, 249, 254, 255]


def hash01(salt, x, y):
    """A uniform value in [0, 1) from a 32-bit integer hash of its arguments."""
    h = (salt * 0x9E3779B1 + x * 0x85EBCA77 + y * 0xC2B2AE3D) & 0xFFFFFFFF
    for _ in range(2):
        h ^= h >> 16
        h = (h * 0x7FEB352D) & 0xFFFFFFFF
        h ^= h >> 15
        h = (h * 0x846CA68B) & 0xFFFFFFFF
        h ^= h >> 16
    return h / 4294967296.0


def value_noise(salt, cell):
    """Smoothly interpolated lattice noise with lattice spacing `cell` (a divisor of 128)."""
    k = N // cell
    lattice = [[hash01(salt, i, j) for i in range(k)] for j in range(k)]

    def fade(t):
        return t * t * (3 - 2 * t)

    out = [[0.0] * N for _ in range(N)]
    for y in range(N):
        j, fy = divmod(y, cell)
        ty = fade(fy / cell)
        for x in range(N):
            i, fx = divmod(x, cell)
            tx = fade(fx / cell)
            a = lattice[j][i]
            b = lattice[j][(i + 1) % k]
            c = lattice[(j + 1) % k][i]
            d = lattice[(j + 1) % k][(i + 1) % k]
            out[y][x] = (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty
    return out


def wrap_distance(a, b):
    d = abs(a - b) % N
    return min(d, N - d)


def blocks():
    # Sites jittered on an 8 x 8 grid of 16 pixels; a pixel belongs to its nearest site (with
    # wrap-around), and the gap between two blocks is where the two nearest sites are almost
    # equally far.
    sites = []
    for j in range(8):
        for i in range(8):
            sx = 16 * i + 8 + 9 * (hash01(1, i, j) - 0.5)
            sy = 16 * j + 8 + 9 * (hash01(2, i, j) - 0.5)
            sites.append((sx, sy, 0.55 + 0.45 * hash01(3, i, j)))
    grain = value_noise(4, 4)
    out = []
    for y in range(N):
        row = []
        for x in range(N):
            best = []
            for sx, sy, level in sites:
                dx, dy = wrap_distance(x + 0.5, sx), wrap_distance(y + 0.5, sy)
                best.append((math.hypot(dx, dy), level))
            best.sort()
            (d0, level), (d1, _) = best[0], best[1]
            gap = min(1.0, max(0.0, (d1 - d0) / 3.0))
            row.append((0.25 + level * gap) + 0.08 * grain[y][x])
        out.append(row)
    return out


def thread_positions(count):
    """`count` thread centres spread evenly over the period, spacings differing by at most 1."""
    return [round(k * N / count) for k in range(count)]


def weave(count, salt, thread_width):
    # Threads run both ways; at each crossing one of them lies on top (alternating, a plain
    # weave), brightest along its middle. The holes between threads are dark.
    centres = thread_positions(count)

    def nearest(v):
        best = None
        for k, c in enumerate(centres):
            d = v - c
            if d > N / 2:
                d -= N
            if d < -N / 2:
                d += N
            if best is None or abs(d) < abs(best[1]):
                best = (k, d)
        return best

    tone = [[0.75 + 0.25 * hash01(salt, i, j) for i in range(count)] for j in range(2)]
    out = []
    for y in range(N):
        ky, dy = nearest(y)
        row = []
        for x in range(N):
            kx, dx = nearest(x)
            across_col = abs(dx) / thread_width  # 0 at the vertical thread's middle
            across_row = abs(dy) / thread_width
            on_col = across_col < 1
            on_row = across_row < 1
            if not on_col and not on_row:
                v = 0.1
            elif on_col and (not on_row or (kx + ky) % 2 == 0):
                v = tone[0][kx] * math.cos(0.5 * math.pi * across_col)
            else:
                v = tone[1][ky] * math.cos(0.5 * math.pi * across_row)
            row.append(v + 0.05 * hash01(salt + 1, x, y))
        out.append(row)
    return out


def canvas():
    return weave(43, 10, 1.3)


def burlap():
    return weave(28, 20, 2.1)


def brick():
    # 14 courses (a joint about every 9 rows), vertical joints every 16 pixels, shifted by 8 on
    # every other course; mortar 2 pixels wide.
    joints = thread_positions(14)
    noise = value_noise(30, 8)
    out = []
    for y in range(N):
        course = max(k for k, j in enumerate(joints) if j <= y)
        in_row_joint = y - joints[course] < 2
        row = []
        for x in range(N):
            xs = (x + 8 * (course % 2)) % 16
            mortar = in_row_joint or xs < 2
            level = 0.9 + 0.1 * hash01(31, ((x + 8 * (course % 2)) // 16) % 8, course)
            v = 0.12 + 0.1 * noise[y][x] if mortar else level + 0.05 * noise[y][x]
            row.append(v)
        out.append(row)
    return out


def sandstone():
    coarse = value_noise(40, 16)
    fine = value_noise(41, 4)
    out = []
    for y in range(N):
        row = []
        for x in range(N):
            speck = hash01(42, x, y)
            row.append(0.5 * coarse[y][x] + 0.8 * fine[y][x] + 0.6 * speck)
        out.append(row)
    return out


def tiny_lens():
    # Bumps on a 32-pixel grid as the product of two bump profiles, centred on row 0: row 0 is
    # the profile itself, and shifting by half a bump in both directions turns v into 255 - v,
    # so the mean is exactly 127.5.
    profile = LENS_RISE + [255 - v for v in LENS_RISE]
    shape = [(2 * profile[(y + 16) % 32] - 255) / 255.0 for y in range(32)]
    out = []
    for y in range(N):
        row = []
        for x in range(N):
            v = profile[x % 32] - 127.5
            s = v * shape[y % 32]
            row.append(int(math.floor(127.5 + s + 0.5)) if s >= 0 else int(math.ceil(127.5 + s - 0.5)))
        out.append(row)
    return out


def stretched(values, mean, sd):
    """`values` mapped by one affine map to bytes of the given mean and standard deviation, the
    map refined until the clamped, rounded bytes are within a tenth of both."""
    flat = [v for row in values for v in row]
    m = sum(flat) / len(flat)
    s = math.sqrt(sum((v - m) ** 2 for v in flat) / len(flat))
    gain, offset = sd / s, mean
    for _ in range(60):
        out = [min(255, max(0, int(math.floor(offset + (v - m) * gain + 0.5)))) for v in flat]
        om = sum(out) / len(out)
        osd = math.sqrt(sum((v - om) ** 2 for v in out) / len(out))
        if abs(om - mean) < 0.1 and abs(osd - sd) < 0.1:
            break
        offset += mean - om
        gain *= sd / osd
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    tables = {
        "blocks": blocks,
        "canvas": canvas,
        "brick": brick,
        "burlap": burlap,
        "sandstone": sandstone,
    }
    for name, make in tables.items():
        data = stretched(make(), *TARGETS[name])
        with open(os.path.join(args.output, name + ".bin"), "wb") as f:
            f.write(bytes(data))
    lens = [v for row in tiny_lens() for v in row]
    with open(os.path.join(args.output, "tiny_lens.bin"), "wb") as f:
        f.write(bytes(lens))


if __name__ == "__main__":
    main()
