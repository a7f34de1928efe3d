"""The dialog host and the unsaved-changes prompt end to end through the control server of the
real program: a command form from its declared parameters shown, edited with "ui.dialog.set" and
confirmed with "ui.dialog.confirm"; a filter invoked from the menu without parameters opening its
form, the canvas previewing the radius set, OK giving the document the direct command gives; the
Levels, Curves and Hue/Saturation dialogs; quitting with a changed document held by the quit
prompt, which Escape cancels; screenshots in the Ondrel and Pearl themes compared with stored PNGs within
2/255.

    ui_dialogs.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import sys, tempfile

from control_session import Program, compare_with_golden, differing_rows, rgba


def settle_jobs(call):
    """Waits until no background job of the window is running."""
    for _ in range(400):
        if all(j["state"] != "running" for j in call("ui.inspect")["jobs"]["running"]):
            return
    raise AssertionError("a job is still running")


def blur_dialog(program, failures):
    """Gaussian Blur from the menu: its form, the live preview, and OK against the direct run."""
    call = program.call
    program.run("select.rect", x=15, y=70, width=40, height=60)
    program.run("edit.fill", contents="white")
    program.ask("engine.execute", {"command": "select.deselect"})
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        dialog = call("ui.menu.invoke", id="filter.blur.gaussianBlur", params={})["dialog"]
        shown = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
        assert shown and shown[0]["fields"]["radius"] == 1, shown
        call("ui.dialog.set", dialog=dialog, field="radius", value=12)
        shot = call("ui.screenshot", path=f"dialog-blur-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"dialog-blur-{theme}.png", failures)
        call("ui.key", key="Escape")
        assert not [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
    # OK runs the command as the direct command does: the same pixels on the canvas (the status
    # line at the foot of the window aside).
    dialog = call("ui.menu.invoke", id="filter.blur.gaussianBlur", params={})["dialog"]
    call("ui.dialog.set", dialog=dialog, field="radius", value=12)
    call("ui.dialog.confirm", dialog=dialog)
    settle_jobs(call)
    confirmed = call("ui.screenshot", path="blur-confirmed.png")
    program.run("edit.undo")
    program.run("filter.blur.gaussianBlur", radius=12)
    settle_jobs(call)
    direct = call("ui.screenshot", path="blur-direct.png")
    width, height, a = rgba(program.path(confirmed["path"]))
    _, _, b = rgba(program.path(direct["path"]))
    rows = [y for y in differing_rows(a, b, width) if y < height - 40]
    assert not rows, f"OK and the direct command differ in rows {rows[:4]}"
    program.run("edit.undo")


def adjustment_dialogs(program, failures):
    """The Levels, Curves and Hue/Saturation dialogs from the menu, opened with their defaults,
    one value set."""
    call = program.call
    for kind, field, value in (("levels", "inBlack", 40),
                               ("curves", "points", [[0, 0], [90, 150], [255, 255]]),
                               ("hueSaturation", "hue", 60)):
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.menu.invoke", id=f"image.adjustments.{kind}", params={})["dialog"]
            fields = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog][0]["fields"]
            assert fields["__adjust"] == kind, fields
            call("ui.dialog.set", dialog=dialog, field=field, value=value)
            shot = call("ui.screenshot", path=f"dialog-{kind}-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"dialog-{kind}-{theme}.png", failures)
            call("ui.key", key="Escape")
            assert not [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]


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

        adjustment_dialogs(program, failures)
        blur_dialog(program, failures)

        program.quit()
        assert not failures, failures
    print("ui dialogs: a command form set and confirmed, the Gaussian Blur preview and its OK, the "
          "Levels, Curves and Hue/Saturation dialogs, the quit prompt, in two themes")


main()
