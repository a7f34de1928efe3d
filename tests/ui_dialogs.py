"""The dialog host and the unsaved-changes prompt end to end through the control server of the
real program: a command form from its declared parameters shown, edited with "ui.dialog.set" and
confirmed with "ui.dialog.confirm"; quitting with a changed document held by the quit prompt,
which Escape cancels; screenshots in the Ondrel and Pearl themes compared with stored PNGs within
2/255.

    ui_dialogs.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import sys, tempfile

from control_session import Program, compare_with_golden


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"},
                                                 "general": {"autoShowHomeScreen": False}})
        call = program.call
        program.run("file.new", name="Form", width=300, height=200)

        failures = []
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.dialog.open", kind="command", command="select.modify.border")["dialog"]
            shown = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
            assert shown and shown[0]["title"] == "Border", shown
            assert shown[0]["fields"]["radius"] == 1, shown
            call("ui.dialog.set", dialog=dialog, field="radius", value=7)
            # No selection while the screenshot is taken: its outline moves with the clock.
            shot = call("ui.screenshot", path=f"dialog-form-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"dialog-form-{theme}.png", failures)
            program.run("select.all")
            call("ui.dialog.confirm", dialog=dialog)
            assert not [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
            program.ask("engine.execute", {"command": "select.deselect"})

        # The document has changed: quitting asks first, and Escape keeps the program open.
        program.run("image.adjustments.invert")
        call("ui.menu.invoke", id="file.exit")
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            shot = call("ui.screenshot", path=f"dialog-quit-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"dialog-quit-{theme}.png", failures)
        call("ui.key", key="Escape")
        assert call("ui.inspect")["document"]["name"] == "Form"

        zuruvov(program, failures)
        wide_angle(program, failures)

        program.quit()
        assert not failures, failures
    print("ui dialogs: a command form set and confirmed, the quit prompt, the Zuruvov and "
          "Adaptive Wide Angle windows, in two themes")


def zuruvov(program, failures):
    """The Zuruvov window opened by its menu id, a twirl and a freeze stroke drawn through
    "ui.pointer", undone and redone, shown with the mask and the mesh, and committed as one
    step; its options come back at the next opening."""
    call = program.call
    program.run("file.new", name="Warp", width=320, height=240)
    program.run("filter.render.fibers")
    before = call("ui.inspect")["document"]
    opened = call("ui.menu.invoke", id="filter.zuruvov")
    assert opened["zuruvov"]["strokes"] == 0, opened
    assert opened["zuruvov"]["proxy"] == [320, 240], opened

    def ui(**request):
        return call("ui.menu.invoke", id="filter.zuruvov", params={"ui": request})

    ui(tool="twirlCw", size=140, showMesh=True, meshSize="large")
    twirl = [{"kind": "down", "x": 120, "y": 120}]
    twirl += [{"x": 120 + dx, "y": 120} for dx in range(1, 30)]
    twirl += [{"kind": "up", "x": 149, "y": 120}]
    call("ui.pointer", events=twirl)
    ui(tool="freeze", size=60)
    call("ui.pointer", events=[{"kind": "down", "x": 240, "y": 60}, {"x": 270, "y": 90},
                               {"x": 260, "y": 180}, {"kind": "up", "x": 260, "y": 180}])
    described = call("ui.inspect")["distort"]["zuruvov"]
    assert described["strokes"] == 2 and described["maxDisplacement"] > 1, described
    assert ui(undo=True)["strokes"] == 1
    assert ui(redo=True)["strokes"] == 2
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"dialog-zuruvov-{theme}.png")
        # The status line ends with the time the last dab took.
        compare_with_golden(program.path(shot["path"]), f"dialog-zuruvov-{theme}.png", failures,
                            moving=(20,))
    assert ui(commit=True) == {"committed": True}
    after = call("ui.inspect")
    assert after["distort"]["zuruvov"] is None, after["distort"]
    assert after["document"] != before, "the commit changed the layer"
    # The options come back; Cancel leaves no trace.
    again = call("ui.menu.invoke", id="filter.zuruvov")["zuruvov"]
    assert again["tool"] == "freeze" and again["size"] == 60, again
    assert ui(cancel=True) == {"cancelled": True}
    assert call("ui.inspect")["document"] == after["document"]


def wide_angle(program, failures):
    """The Adaptive Wide Angle window opened by its menu id, two constraint lines added through
    "ui" requests and shown on the corrected preview in both themes, then committed as one
    step."""
    call = program.call
    program.run("file.new", name="Lens", width=320, height=240)
    program.run("filter.render.fibers")
    history = lambda: program.run("document.inspect")["history"]
    before = history()
    opened = call("ui.menu.invoke", id="filter.adaptiveWideAngle")
    assert opened["proxy"] == [320, 240] and opened["preview"] is True, opened

    def ui(**request):
        return call("ui.menu.invoke", id="filter.adaptiveWideAngle", params={"ui": request})

    ui(set={"model": "fisheye", "focalLength": 12})
    ui(add={"a": [30, 40], "b": [290, 50], "orientation": "horizontal"})
    described = ui(add={"a": [40, 30], "b": [60, 210]})
    assert len(described["params"]["constraints"]) == 2, described
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"dialog-wide-angle-{theme}.png")
        # The bottom bar ends with the time the last preview took.
        compare_with_golden(program.path(shot["path"]), f"dialog-wide-angle-{theme}.png", failures,
                            moving=(20,))
    call("ui.set", theme="ondrel")
    ui(commit=True)
    assert len(history()) == len(before) + 1, history()


main()


def wide_angle(program, failures):
    """The Adaptive Wide Angle window opened by its menu id, two constraint lines added through
    "ui" requests and shown on the corrected preview in both themes, then committed as one
    step."""
    call = program.call
    program.run("file.new", name="Lens", width=320, height=240)
    program.run("filter.render.fibers")
    history = lambda: program.run("document.inspect")["history"]
    before = history()
    opened = call("ui.menu.invoke", id="filter.adaptiveWideAngle")
    assert opened["proxy"] == [320, 240] and opened["preview"] is True, opened

    def ui(**request):
        return call("ui.menu.invoke", id="filter.adaptiveWideAngle", params={"ui": request})

    ui(set={"model": "fisheye", "focalLength": 12})
    ui(add={"a": [30, 40], "b": [290, 50], "orientation": "horizontal"})
    described = ui(add={"a": [40, 30], "b": [60, 210]})
    assert len(described["params"]["constraints"]) == 2, described
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"dialog-wide-angle-{theme}.png")
        # The bottom bar ends with the time the last preview took.
        compare_with_golden(program.path(shot["path"]), f"dialog-wide-angle-{theme}.png", failures,
                            moving=(20,))
    call("ui.set", theme="ondrel")
    ui(commit=True)
    assert len(history()) == len(before) + 1, history()


main()
