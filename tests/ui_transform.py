"""Free Transform through the control server of the real program: "ui.menu.invoke" opens a
session on a copy of the Background, a corner dragged through "ui.pointer" scales it, the overlay
(the scaled content over what stays, the box, its handles and the reference point) matches the
stored frame within 2/255, and Enter commits pixels equal to those of "edit.transform" sent
directly with the same quad. Escape leaves the history as it was, and an undo inside a session
steps the session, not the document.

    ui_transform.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import sys, tempfile

from control_session import Program, compare_with_golden, rgba


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"}})
        call, run = program.call, program.run
        run("file.new", width=200, height=100, background="white", name="Transformed")
        run("select.rect", x=40, y=20, width=60, height=40)
        run("tools.setColors", background="#d02020")
        run("edit.clear")
        run("select.deselect")
        run("layer.duplicate")
        history = lambda: run("document.inspect")["history"]
        before = history()

        def invoke(id):
            return call("ui.menu.invoke", id=id)

        def corner_drag(to):
            call("ui.pointer", events=[{"x": 200, "y": 100, "kind": "down"},
                                       {"x": (200 + to[0]) / 2, "y": (100 + to[1]) / 2},
                                       {"x": to[0], "y": to[1]},
                                       {"x": to[0], "y": to[1], "kind": "up"}])

        opened = invoke("edit.freeTransform")["transform"]
        assert opened["rect"] == [0, 0, 200, 100], opened
        assert opened["mode"] == "free" and opened["made"] is None, opened
        layer = opened["layer"]
        # A corner dragged without modifiers scales in proportion.
        corner_drag((150, 75))
        quad = [[0, 0], [150, 0], [150, 75], [0, 75]]
        # An undo inside the session steps it back, not the document; a redo forward again.
        stepped = invoke("edit.undo")
        assert stepped["transform"]["quad"] == [[0, 0], [200, 0], [200, 100], [0, 100]], stepped
        assert history() == before
        assert invoke("edit.redo")["transform"]["quad"] == quad
        shot = call("ui.screenshot", path="transform-overlay-ondrel.png")
        compare_with_golden(program.path(shot["path"]), "transform-overlay-ondrel.png", failures)
        call("ui.key", key="Enter")
        after = history()
        assert len(after) == len(before) + 1, after
        committed = rgba(program.path(call("ui.screenshot", path="committed.png")["path"]))

        # The same quad sent directly gives the same pixels.
        run("edit.undo")
        run("edit.transform", layer=layer, rect=[0, 0, 200, 100], quad=quad,
            interpolation="bicubic")
        direct = rgba(program.path(call("ui.screenshot", path="direct.png")["path"]))
        assert committed == direct, "the committed transform differs from the direct command"

        # Escape cancels without a trace.
        before = history()
        invoke("edit.freeTransform")
        corner_drag((120, 60))
        call("ui.key", key="Escape")
        assert history() == before, history()

        program.quit()
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ui transform: overlay, commit equal to the direct command, undo inside and cancel")


main()
