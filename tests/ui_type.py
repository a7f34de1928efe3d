"""Typing through the control server of the real program: the Horizontal Type Tool's click makes
a layer, typed text replaces its default text, Shift+Left selects five characters, the options
bar's size field sets their size and Ctrl+Enter commits. The layer holds the text with the size
on the selection only and the edit was one undo step. The screenshots of the overlay, the
options bar and the Properties panel's Character and Paragraph sections in the Ondrel and Pearl
themes, and of a vertical edit with its caret, match the stored frames within 2/255.

    ui_type.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import os, sys, tempfile

from control_session import Program, compare_with_golden

# The size field of the type options bar in the program's first window, in points.
SIZE_FIELD = (462, 45)


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"}})
        call, run = program.call, program.run

        run("file.new", width=480, height=240, background="white", name="Typed")
        layers = lambda: call("ui.inspect")["document"]["layers"]
        before = layers()
        call("ui.pointer", tool="type", events=[{"x": 60, "y": 130, "kind": "down"},
                                                {"x": 60, "y": 130, "kind": "up"}])
        edit = call("ui.inspect")["textEdit"]
        assert edit is not None and edit["created"], edit
        assert (edit["caret"], edit["anchor"]) == (9, 0), edit
        layer = edit["layer"]

        call("ui.type", text="Hello, world")
        for _ in range(5):
            call("ui.key", key="Left", shift=True)
        edit = call("ui.inspect")["textEdit"]
        assert edit["session"] == "Hello, world", edit
        assert (edit["caret"], edit["anchor"]) == (7, 12), edit

        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            shot = call("ui.screenshot", path=f"type-edit-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"type-edit-{theme}.png", failures)
        call("ui.set", theme="ondrel")

        # The size field of the options bar: select its text, type 72, Enter.
        call("ui.click", x=SIZE_FIELD[0], y=SIZE_FIELD[1])
        call("ui.key", key="A", ctrl=True, command=True)
        call("ui.type", text="72")
        call("ui.key", key="Enter")
        call("ui.key", key="Enter", ctrl=True, command=True)
        assert call("ui.inspect")["textEdit"] is None

        info = run("type.info", layer=layer)
        assert info["text"] == "Hello, world", info
        sizes = [(r["start"], r["end"], r["style"]["size_pt"]) for r in info["runs"]]
        assert sizes[-1][2] == 72 and sizes[-1][1] == 12 and sizes[-1][0] == 7, sizes
        assert all(s == 48 for (_, _, s) in sizes[:-1]), sizes

        # One undo step for the whole edit: one undo takes the layer away.
        run("edit.undo")
        assert layers() == before, (layers(), before)

        # Vertical text, its caret shown steadily while the press that placed it is held.
        call("ui.pointer", tool="verticaltype", events=[{"x": 400, "y": 30, "kind": "down"},
                                                        {"x": 400, "y": 30, "kind": "up"}])
        call("ui.type", text="Up")
        call("ui.key", key="Escape")
        assert call("ui.inspect")["textEdit"] is None
        call("ui.pointer", tool="verticaltype", events=[{"x": 400, "y": 70, "kind": "down"}])
        edit = call("ui.inspect")["textEdit"]
        assert edit is not None and not edit["created"] and edit["caret"] == edit["anchor"], edit
        shot = call("ui.screenshot", path="type-vertical-ondrel.png")
        compare_with_golden(program.path(shot["path"]), "type-vertical-ondrel.png", failures)
        call("ui.pointer", events=[{"x": 400, "y": 70, "kind": "up"}])
        program.quit()
    assert not failures, failures
    print("ui type: point text typed, selected, sized from the options bar and committed")


if __name__ == "__main__":
    main()
