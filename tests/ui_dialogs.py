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

        program.quit()
        assert not failures, failures
    print("ui dialogs: a command form set and confirmed, the quit prompt, in two themes")


main()
