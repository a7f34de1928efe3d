"""Filters through the control server of the real program: a Gaussian blur of a PNG written by
ImageMagick matches libvips' `gaussblur` of the same file, and Displace's map file, a path on the
program's own file system, is refused to an automation client while a map from an open document
runs. Plug-ins reach an automation client only as bytes: a module path and a folder reload are
refused, a module sent as base64 installs and runs.

    control_filters.py <corvanthel executable>
"""
import array, base64, math, os, subprocess, sys, tempfile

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
    every_pixel = [{"x": x, "y": y} for y in range(12) for x in range(16)]
    before = program.run_each("document.pixel", every_pixel)
    reply = ask("engine.execute", {"command": "filter.distort.displace",
                                   "params": {"mapPath": program.path("map.png")}})
    assert reply == {"ok": False,
                     "error": "automation command `filter.distort.displace` uses ambient "
                              "filesystem paths and is disabled; use capability-scoped document "
                              "methods"}, reply
    assert program.run_each("document.pixel", every_pixel) == before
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


def refusal(command):
    return {"ok": False,
            "error": f"automation command `{command}` uses ambient filesystem paths and is "
                     "disabled; use capability-scoped document methods"}


def plugins_as_bytes(program):
    ask, run = program.ask, program.run
    wat = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "libs", "engine",
                       "tests", "wasm", "plugin_white.wat")
    module = program.path("white.wasm")
    subprocess.run(["wat2wasm", wat, "-o", module], check=True, capture_output=True)
    for command, params in (("plugin.install", {"path": module}),
                            ("plugin.install", {"path": module, "replace": False}),
                            ("plugin.reload", {}),
                            ("plugin.reload", {"path": program.work})):
        reply = ask("engine.execute", {"command": command, "params": params})
        assert reply == refusal(command), (command, params, reply)
    assert all(p["id"] != "white" for p in run("plugin.list")["plugins"])
    with open(module, "rb") as f:
        data = base64.b64encode(f.read()).decode()
    installed = run("plugin.install", path=module, data=data)
    assert installed["id"] == "white" and installed["source"] is None, installed
    run("file.new", width=8, height=6, background="white", name="plug-in")
    white = run("document.pixel", x=0, y=0)
    run("select.rect", x=2, y=2, width=3, height=3)
    run("tools.setColors", background="#0000ff")
    run("edit.clear")
    run("select.deselect")
    assert run("document.pixel", x=3, y=3) != white
    # The plug-in sets every sample to one: the blue square turns white again.
    run("plugin.run", id="white")
    assert run("document.pixel", x=3, y=3) == white
    # Filter > Plug-ins lists it before "Install Plug-in…"; having parameters, it asks for them
    # in a form whose OK runs it.
    items = ask("ui.menu.list", {})["result"]
    submenu = [i["id"] for i in items if i["path"] == ["Filter", "Plug-ins"]]
    assert submenu == ["plugin.filter.white", "---", "plugin.install"], submenu
    entry = next(i for i in items if i["id"] == "plugin.filter.white")
    assert entry["label"] == "Fill White\u2026" and entry["enabled"], entry
    run("select.rect", x=2, y=2, width=3, height=3)
    run("edit.clear")
    run("select.deselect")
    assert run("document.pixel", x=3, y=3) != white
    opened = ask("ui.menu.invoke", {"command": "plugin.filter.white"})
    assert opened["ok"] and "dialog" in opened["result"], opened
    confirmed = ask("ui.dialog.confirm", {"dialog": opened["result"]["dialog"]})
    assert confirmed["ok"] and confirmed["result"]["plugin"] == "white", confirmed
    assert run("document.pixel", x=3, y=3) == white
    assert run("plugin.remove", id="white") == {"removed": "white"}
    items = ask("ui.menu.list", {})["result"]
    assert [i["id"] for i in items if i["path"] == ["Filter", "Plug-ins"]] == ["plugin.install"]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(sys.argv[1], tmp, preferences={"performance": {"renderingMode": "cpu"}})
        # The first document the program opens is the Displace target, document 0.
        displace_map(program)
        worst = gaussian_against_vips(program)
        plugins_as_bytes(program)
        program.quit()
        print(f"control filters: Gaussian within {worst:.3f} of libvips, a map path refused, "
              "a plug-in installed from bytes only")


if __name__ == "__main__":
    main()
