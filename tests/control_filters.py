"""Filters through the control server of the real program: a Gaussian blur of a PNG written by
ImageMagick matches libvips' `gaussblur` of the same file, and Displace's map file, a path on the
program's own file system, is refused to an automation client while a map from an open document
runs.

    control_filters.py <corvanthel executable>
"""
import array, math, os, subprocess, sys, tempfile

from control_session import Program, magick, rgba

SIGMA = 3
# The kernel reaches three sigmas, as ours does: libvips stops where the weight falls below this.
MIN_AMPLITUDE = math.exp(-4.5)
# 8-bit results against libvips' unrounded floats: a rounding and a few ulps of float sums.
TOLERANCE = 0.51


def vips_blur(src, work):
    """libvips' Gaussian blur of `src` in single precision, as interleaved float samples."""
    blurred, raw = os.path.join(work, "vips.v"), os.path.join(work, "vips.raw")
    subprocess.run(["vips", "gaussblur", src, blurred, str(SIGMA), "--min-ampl",
                    repr(MIN_AMPLITUDE), "--precision", "float"], check=True, capture_output=True)
    subprocess.run(["vips", "rawsave", blurred, raw], check=True, capture_output=True)
    samples = array.array("f")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    return samples


def gaussian_against_vips(program):
    call, run = program.call, program.run
    src = program.path("plasma.png")
    magick("-seed", "7", "-size", "96x64", "plasma:fractal", "-depth", "8",
           "-define", "png:color-type=2", src)
    call("app.open", path="plasma.png")
    run("filter.blur.gaussianBlur", radius=SIGMA)
    call("app.save", path="blurred.png")
    width, height, ours = rgba(program.path("blurred.png"))
    assert (width, height) == (96, 64), (width, height)
    theirs = vips_blur(src, program.work)
    assert len(theirs) == width * height * 3, len(theirs)
    worst = (0.0, None)
    for y in range(height):
        for x in range(width):
            for c in range(3):
                d = abs(ours[4 * (y * width + x) + c] - theirs[3 * (y * width + x) + c])
                if d > worst[0]:
                    worst = (d, (x, y, c))
    assert worst[0] <= TOLERANCE, f"differs from libvips by {worst[0]:.3f} at {worst[1]}"
    # The blur changed the picture: a plasma is far from flat at sigma 3.
    _, _, source = rgba(src)
    assert sum(abs(p - q) for p, q in zip(source, ours)) > width * height, "nothing was blurred"
    return worst[0]


def displace_map(program):
    ask, call, run = program.ask, program.call, program.run
    magick("-size", "8x8", "xc:rgb(255,0,0)", program.path("map.png"))
    run("file.new", width=16, height=12, background="white", name="target")
    run("select.rect", x=4, y=4, width=4, height=4)
    run("tools.setColors", background="#0000ff")
    run("edit.clear")
    run("select.deselect")
    before = [run("document.pixel", x=x, y=y) for y in range(12) for x in range(16)]
    reply = ask("engine.execute", {"command": "filter.distort.displace",
                                   "params": {"mapPath": program.path("map.png")}})
    assert reply == {"ok": False,
                     "error": "automation command `filter.distort.displace` uses ambient "
                              "filesystem paths and is disabled; use capability-scoped document "
                              "methods"}, reply
    assert [run("document.pixel", x=x, y=y) for y in range(12) for x in range(16)] == before
    # The same map opened as a document is the client's road: red 255 and green 0 at these
    # scales move every sample by (3, -2), so the blue square moves 3 left and 2 down.
    call("app.open", path="map.png")
    run("document.activate", document=0)
    run("filter.distort.displace", mapDocument=1, horizontal=2.34375, vertical=1.5625)
    blue, white = before[5 * 16 + 5], before[0]
    for x, y in ((1, 6), (4, 9), (2, 7)):
        assert run("document.pixel", x=x, y=y) == blue != white, (x, y)
    for x, y in ((5, 6), (1, 5), (4, 10), (6, 4)):
        assert run("document.pixel", x=x, y=y) == white, (x, y)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(sys.argv[1], tmp, preferences={"performance": {"renderingMode": "cpu"}})
        # The first document the program opens is the Displace target, document 0.
        displace_map(program)
        worst = gaussian_against_vips(program)
        program.quit()
        print(f"control filters: Gaussian within {worst:.3f} of libvips, a map path refused")


if __name__ == "__main__":
    main()
