"""Typing through the control server of the real program: the Horizontal Type Tool's click makes
a layer, typed text replaces its default text, Shift+Left selects five characters, the options
bar's size field sets their size and Ctrl+Enter commits. The layer holds the text with the size
on the selection only and the edit was one undo step. The screenshots of the overlay, the
options bar and the Properties panel's Character and Paragraph sections in the Ondrel and Pearl
themes, and of a vertical edit with its caret, match the stored frames within 2/255. The colour
picker opened by automation samples the page through "ui.pointer", and its OK sets the foreground
and recolours the selected text of an open edit; the picker and the command palette with a query
are shown in both themes. The Type Styles window with the Style Options editor of a sheet, the
Glyphs panel and the Check Spelling dialog open from their menu ids and are shown in both themes.

    ui_type.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import os, sys, tempfile

from control_session import FLOATING_PANELS, Program, compare_with_golden

# The size field of the type options bar in the program's first window, in points.
SIZE_FIELD = (462, 45)


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"}})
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
        call("ui.key", key="Escape")
        picker_and_palette(program, failures)
        type_windows(program, failures)
        program.quit()
    assert not failures, failures
    print("ui type: point text typed, selected, sized from the options bar and committed")


def picker_and_palette(program, failures):
    """The colour picker over the control server: "ui.pointer" samples the canvas into it, OK
    sets the foreground and recolours the selected text of the open type edit; then the command
    palette with a query. Screenshots of both in the Ondrel and Pearl themes."""
    call, run = program.call, program.run
    call("ui.pointer", tool="type", events=[{"x": 60, "y": 210, "kind": "down"},
                                            {"x": 60, "y": 210, "kind": "up"}])
    call("ui.type", text="Tint")
    for _ in range(4):
        call("ui.key", key="Left", shift=True)
    layer = call("ui.inspect")["textEdit"]["layer"]
    picker = call("ui.dialog.open", dialog="colorPicker")["dialog"]

    def form():
        return next(d for d in call("ui.inspect")["dialogs"] if d["id"] == picker)["fields"]
    assert form()["__label"] == "Color Picker (Foreground Color)", form()
    # A press on the white page outside the dialog samples it; the release is swallowed.
    call("ui.pointer", events=[{"x": 440, "y": 20, "kind": "down"},
                               {"x": 440, "y": 20, "kind": "up"}])
    assert form()["color"] == "#ffffff", form()
    assert call("ui.inspect")["textEdit"] is not None
    call("ui.dialog.set", dialog=picker, field="color", value="#c03060")
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"color-picker-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"color-picker-{theme}.png", failures)
    call("ui.set", theme="ondrel")
    call("ui.dialog.confirm", dialog=picker)
    foreground = call("ui.inspect")["session"]["foreground"]
    assert [round(c * 255) for c in foreground[:3]] == [0xc0, 0x30, 0x60], foreground
    call("ui.key", key="Enter", ctrl=True, command=True)
    runs = run("type.info", layer=layer)["runs"]
    assert [(r["start"], r["end"]) for r in runs] == [(0, 4)], runs
    assert [round(c * 255) for c in runs[0]["style"]["color"]["c"][:3]] == [0xc0, 0x30, 0x60], runs

    call("ui.menu.invoke", id="edit.search")
    call("ui.type", text="new layer")
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        call("ui.move", x=40, y=860)
        shot = call("ui.screenshot", path=f"palette-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"palette-{theme}.png", failures)
    call("ui.set", theme="ondrel")
    call("ui.key", key="Escape")


def type_windows(program, failures):
    """The type windows from their menu ids: the Type Styles window opened on the Style Options
    editor of a new character sheet, the Glyphs panel following the active type layer, and Check
    Spelling listing the misspelt words of the type layers. Screenshots in both themes."""
    call, run = program.call, program.run
    run("type.create", text="Teh quick brown fox jumpd", x=40, y=40, size=20)
    made = run("type.characterStyle.new", name="Heading", fromSelection=False,
               attrs={"size_pt": 30, "underline": True})
    menu = lambda id, **params: call("ui.menu.invoke", id=id, params=params)
    assert menu("type.panels.characterStyles", options=made["id"]) == {"visible": True}
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        call("ui.move", x=40, y=860)
        shot = call("ui.screenshot", path=f"type-styles-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"type-styles-{theme}.png", failures)
    assert menu("window.panel.characterStyles") == {"visible": False}

    assert menu("window.panel.glyphs", show=True) == {"visible": True}
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"type-glyphs-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"type-glyphs-{theme}.png", failures)
    assert menu("type.panels.glyphs") == {"visible": False}

    # Without "action" the menu item opens the dialog; with one it is the engine's command.
    listed = menu("edit.checkSpelling", action="list")
    assert "count" in listed, listed
    opened = menu("edit.checkSpelling")
    assert opened["dialog"] == "checkSpelling", opened
    words = [m["word"] for m in opened["misspellings"]]
    assert words == [m["word"] for m in listed["misspellings"]], (words, listed)
    assert "Teh" in words and "jumpd" in words, words
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"type-spelling-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"type-spelling-{theme}.png", failures)
    call("ui.set", theme="ondrel")


if __name__ == "__main__":
    main()
