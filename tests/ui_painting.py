"""Painting through the control server of the real program: a Brush drag shows its stroke before
the release (the screenshot taken then matches the stored frame), the release commits the pixels
that "paint.stroke" paints from the same points and seed, one undo removes them, the bracket
key steps the brush size, and an Alt-click with a Clone Stamp drag and a Patch drag of the
selection paint what their commands paint.

    ui_painting.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshot is stored as the new reference image.
"""
import os, sys, tempfile

from control_session import FLOATING_PANELS, Program, compare_with_golden

MASK = (1 << 64) - 1


def derived_seed(text):
    """64-bit FNV-1a of `text`, then one SplitMix64 step: the seed of a stroke without one."""
    h = 0xcbf29ce484222325
    for byte in text.encode():
        h = ((h ^ byte) * 0x100000001b3) & MASK
    x = (h + 0x9e3779b97f4a7c15) & MASK
    x = ((x ^ (x >> 30)) * 0xbf58476d1ce4e5b9) & MASK
    x = ((x ^ (x >> 27)) * 0x94d049bb133111eb) & MASK
    return x ^ (x >> 31)


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"}})
        work, call, run = program.work, program.call, program.run

        def grid(doc_index):
            """The composite over the stroke's area, every third pixel."""
            run("document.activate", document=doc_index)
            return program.run_each("document.pixel", [{"x": x, "y": y} for y in range(30, 72, 3)
                                                       for x in range(10, 112, 3)])

        run("file.new", width=200, height=100, background="white", name="Painted")
        run("tools.setBrush", brush={"size": 12, "hardness": 0.5})
        run("tools.setColors", foreground=[0.1, 0.2, 0.7, 1])
        white = grid(0)

        def down(x, y): return {"x": x, "y": y, "kind": "down"}
        drag = [down(20, 50), {"x": 45, "y": 38}, {"x": 70, "y": 44}, {"x": 100, "y": 62}]
        call("ui.pointer", tool="brush", events=drag)
        # Shown before the release, and not yet in the document.
        failures = []
        shot = call("ui.screenshot", path="painting-live.png")
        compare_with_golden(os.path.join(work, shot["path"]), "painting-live.png", failures)
        assert grid(0) == white
        call("ui.pointer", events=[{"x": 100, "y": 62, "kind": "up"}])
        painted = grid(0)
        assert painted != white

        # The same points and seed by command paint the same pixels.
        zoom = call("ui.inspect")["views"][0]["zoom"]
        points = [[float(e["x"]), float(e["y"]), 1.0] for e in drag]
        seed = derived_seed("[[20.0,50.0,1.0]]")  # the points of the press
        run("file.new", width=200, height=100, background="white", name="By command")
        run("paint.stroke", points=points, erase=False, zoom=zoom, target="pixels", seed=seed)
        assert grid(1) == painted

        # One undo takes the dragged stroke away.
        run("document.activate", document=0)
        run("edit.undo")
        assert grid(0) == white

        # From size 1 the bracket key gives 2, then 3.
        run("tools.setBrush", brush={"size": 1})
        sizes = []
        for _ in range(2):
            call("ui.key", key="]")
            sizes.append(run("brush.get")["size"])
        assert sizes == [2, 3], sizes

        retouching(program)

        program.quit()
        assert not failures, failures
    print("ui painting: a live Brush stroke, its commit and undo, the size key, and the Clone "
          "Stamp and Patch gestures against their commands")


def retouching(program):
    """An Alt-click and a Clone Stamp drag paint what "paint.cloneStamp" paints from the same
    source and points; a Patch drag of the selection what "paint.patch" does with its offset."""
    call, run = program.call, program.run

    def grid(doc_index):
        """The composite over the cloned and patched areas, every fifth pixel."""
        run("document.activate", document=doc_index)
        return program.run_each("document.pixel", [{"x": x, "y": y} for y in range(32, 72, 5)
                                                   for x in range(50, 160, 5)])
    count = [2]  # "Painted" and "By command" are open already

    def scene(name):
        """A new document with a stroke to clone and patch; its index."""
        run("file.new", width=200, height=100, background="white", name=name)
        run("tools.setBrush", brush={"size": 14, "hardness": 1})
        run("paint.stroke", points=[[15, 20, 1], [60, 70, 1], [90, 30, 1]], erase=False,
            zoom=1, target="pixels", seed=3)
        count[0] += 1
        return count[0] - 1

    def down(x, y): return {"x": x, "y": y, "kind": "down"}
    def up(x, y): return {"x": x, "y": y, "kind": "up"}
    stroke = [[110.0, 40.0, 1.0], [130.0, 50.0, 1.0], [150.0, 45.0, 1.0]]

    untouched = scene("Untouched")
    by_hand = scene("Cloned by hand")
    call("ui.pointer", tool="clonestamp", modifiers={"alt": True},
         events=[down(40, 40), up(40, 40)])
    call("ui.pointer", tool="clonestamp",
         events=[down(*stroke[0][:2])] + [{"x": p[0], "y": p[1]} for p in stroke[1:]] +
                [up(*stroke[-1][:2])])
    by_command = scene("Cloned by command")
    run("cloneSource.set", source=[40, 40])
    run("paint.cloneStamp", points=stroke, aligned=True, sampleLayer="current", target="pixels")
    plain = grid(untouched)
    cloned = grid(by_hand)
    assert cloned == grid(by_command), "the Clone Stamp drag paints as its command"
    assert cloned != plain, "the drag cloned something"

    by_hand = scene("Patched by hand")
    run("select.rect", x=50, y=35, width=30, height=30)
    call("ui.pointer", tool="patch",
         events=[down(60, 45), {"x": 90, "y": 50}, up(110, 55)])
    by_command = scene("Patched by command")
    run("select.rect", x=50, y=35, width=30, height=30)
    run("paint.patch", offset=[50, 10], mode="source", target="pixels")
    patched = grid(by_hand)
    assert patched == grid(by_command), "the Patch drag patches as its command"
    assert patched != plain, "the drag patched something"


main()
