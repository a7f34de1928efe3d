"""Canvas gestures through the control server of the real program: automation's "ui.pointer"
makes and clears selections with the marquee and the polygonal lasso, an Alt-drag with the Move
Tool copies the layer once and folds the copy and the move into one undo step, and two digit
keys typed within 800 ms set a two-digit opacity.

    ui_gestures.py <corvanthel executable>
"""
import sys, tempfile

from control_session import Program


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"}})
        call, run = program.call, program.run
        run("file.new", width=200, height=100, background="white", name="Gestures")

        def doc():
            return run("document.inspect")

        def down(x, y): return {"x": x, "y": y, "kind": "down"}
        def up(x, y): return {"x": x, "y": y, "kind": "up"}

        reply = call("ui.pointer", tool="rectmarquee", events=[down(10.2, 5), up(20.7, 9.5)])
        assert reply == {"status": "Rectangular Marquee"}, reply  # the step as History names it
        assert doc()["hasSelection"]
        # A marquee one pixel wide deselects.
        call("ui.pointer", events=[down(150, 50), up(150.5, 80)])
        assert not doc()["hasSelection"]

        # Three clicks and a click near the first point close a polygon.
        call("ui.pointer", tool="polygonlasso",
             events=[down(1, 1), down(60, 1), down(60, 60), down(3, 3)])
        assert doc()["hasSelection"]
        run("select.deselect")

        # An Alt-drag of two points with the Move Tool: exactly one copy, one undo step.
        before = doc()
        call("ui.pointer", tool="move", alt=True,
             events=[down(50, 50), {"x": 53, "y": 50}, {"x": 60, "y": 50}, up(60, 50)])
        after = doc()
        assert len(after["layers"]) == len(before["layers"]) + 1, after["layers"]
        assert after["history"].count("Duplicate + Move") == 1, after["history"]
        assert len(after["history"]) == len(before["history"]) + 1, after["history"]
        run("edit.undo")
        assert len(doc()["layers"]) == len(before["layers"])

        # "4" then "5" with the Gradient tool: 45 % fill opacity.
        call("ui.set", tool="gradient")
        call("ui.key", key="4")
        call("ui.key", key="5")
        opacity = call("ui.inspect")["toolOptions"]["fill_opacity"]
        assert abs(opacity - 45) < 1e-4, opacity

        program.quit()
    print("ui gestures: marquee, polygon, Alt-drag copy and digit keys")


main()
