"""The preferences file end to end through the control server of the real program: a theme chosen
by automation and a preference set by command reach preferences.json, merged with a member that
another process added to the file meanwhile; a member this run did not change keeps the value a
hand edit gave it. The Preferences dialog opened through its menu item shows its 13 sections
(screenshots in the Ondrel and Pearl themes compared with stored PNGs within 2/255); a theme and
a value changed in it, applied and confirmed, reach the file merged with another change made
meanwhile; a shortcut captured in the shortcut editor runs its command; the Modifier Keys
panel and the Show Extras Options, 32-bit Preview Options and custom pixel aspect ratio dialogs
open through their menu ids (screenshots in both themes); the Edit menu's Color Settings refused
to automation, and its Content-Aware Fill dialog opening prepared with its OK running its command
(screenshots in both themes); a restart with the same
configuration folder comes up in the chosen theme, and the workspace saved before it, chosen by
name, brings back its panels.

    ui_prefs.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import json, os, sys, tempfile, time

from control_session import FLOATING_PANELS, Program, compare_with_golden, settled_screenshot

SECTIONS = ("general", "interface", "workspace", "tools", "historyLog", "fileHandling", "export",
            "performance", "cursors", "transparencyAndGamut", "unitsAndRulers",
            "guidesGridAndSlices", "plugIns")


def wait_for(check, what, tries=300):
    for _ in range(tries):
        value = check()
        if value: return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def edit_dialogs(program, stored, failures):
    """The Edit menu's Color Settings and Content-Aware Fill through their menu ids, in both
    themes. Color Settings is refused to an automation client (its settings may name profile files
    anywhere). Content-Aware Fill refuses without a selection, opens over one with its preview on,
    and its OK fills the selection as one step."""
    call = program.call

    def fields(dialog):
        return [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog][0]["fields"]

    # The settings may name profile files anywhere: the menu id is refused to an automation
    # client, and nothing opens or changes.
    refused = program.ask("ui.menu.invoke", {"id": "edit.colorSettings"})
    assert refused == {"ok": False,
                       "error": "automation command `edit.colorSettings` uses ambient filesystem "
                                "paths and is disabled; use capability-scoped document methods"}, refused
    assert not call("ui.inspect")["dialogs"]
    kept = stored()["colorSettings"]
    assert kept["policyRgb"] == "convert" and kept.get("policyGray") != "off", kept

    # A blue patch on white with a red blot in it, in the left part of the canvas that the
    # dialog leaves in sight.
    program.run("file.new", name="Patch", width=320, height=200, background="white")
    program.run("select.rect", x=10, y=30, width=80, height=140)
    program.run("edit.fill", contents="color", color="#3c78b4")
    program.run("select.rect", x=34, y=80, width=30, height=30)
    program.run("edit.fill", contents="color", color="#d8482c")
    program.ask("engine.execute", {"command": "select.deselect"})
    refused = program.ask("ui.menu.invoke", {"id": "edit.contentAwareFill"})
    assert refused == {"ok": False,
                       "error": "Content-Aware Fill needs a selection on a pixel layer"}, refused
    program.run("select.rect", x=30, y=76, width=38, height=38)
    # The selection's outline moves with the clock: it is hidden for the screenshots.
    call("ui.menu.invoke", id="view.show.showExtrasOptions", params={"selection_edges": False})
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        dialog = call("ui.menu.invoke", id="edit.contentAwareFill")["dialog"]
        shown = fields(dialog)
        assert shown["__preview"] is True and shown["sampling"] == "auto", shown
        assert not {"margin", "seed", "channel"} & set(shown), shown
        name = f"prefs-edit-contentAwareFill-{theme}.png"
        shot = settled_screenshot(call, program.path, name)
        compare_with_golden(program.path(shot["path"]), name, failures)
        call("ui.key", key="Escape")
    history = lambda: program.run("document.inspect")["history"]
    before = len(history())
    dialog = call("ui.menu.invoke", id="edit.contentAwareFill")["dialog"]
    call("ui.dialog.confirm", dialog=dialog)
    wait_for(lambda: len(history()) == before + 1, "the fill's step")
    call("ui.menu.invoke", id="view.show.showExtrasOptions", params={"selection_edges": True})
    program.run("file.close")


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        prefs = {"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"}, "interface": {"language": "en"},
                 "colorSettings": {"policyRgb": "convert"}}
        program = Program(exe, tmp, preferences=prefs)
        call = program.call
        path = os.path.join(program.config, "preferences.json")

        def stored():
            try:
                with open(path) as f:
                    return json.load(f)
            except (OSError, ValueError):
                return None

        # Another process changes the file while the program runs: a member of its own, and a
        # value the program has no reason to touch.
        wait_for(lambda: call("ui.inspect")["theme"] == "Ondrel", "the preference's theme")
        other = stored() or {}
        other["fromElsewhere"] = {"kept": True}
        other.setdefault("general", {})["beepWhenDone"] = True
        with open(path + ".tmp", "w") as f:
            json.dump(other, f)
        os.replace(path + ".tmp", path)

        assert call("ui.set", theme="pearl") is None
        program.run("prefs.set", path="fileHandling.autosaveMinutes", value=7)

        def merged():
            now = stored()
            return now if now and now.get("interface", {}).get("theme") == "pearl" and \
                now.get("fileHandling", {}).get("autosaveMinutes") == 7 else None
        now = wait_for(merged, "the merged preferences file")
        assert now.get("fromElsewhere") == {"kept": True}, now.get("fromElsewhere")
        assert now["general"]["beepWhenDone"] is True, now["general"]
        # Written in the file's form: two-space indents, keys in order.
        with open(path) as f:
            text = f.read()
        assert text == json.dumps(now, indent=2, sort_keys=True, ensure_ascii=False) + "\n"

        # The Preferences dialog through its menu item, section by section in both themes.
        dialog = call("ui.menu.invoke", id="edit.preferences.general")["dialog"]

        def form():
            shown = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
            assert shown, "the Preferences dialog is open"
            return shown[0]["fields"]

        assert form()["__prefsui"] == "prefs" and form()["section"] == "general"
        failures = []
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            for section in SECTIONS:
                call("ui.dialog.set", dialog=dialog, field="section", value=section)
                name = f"prefs-{section}-{theme}.png"
                # The adapter's and the driver's lines name the machine's graphics stack.
                moving = (20, 20) if section == "performance" else ()
                shot = settled_screenshot(call, program.path, name)
                compare_with_golden(program.path(shot["path"]), name, failures, moving)
        assert not failures, failures

        # A theme and a value changed in the dialog, applied, and confirmed after another process
        # changed the file once more.
        values = form()["values"]
        values["interface"]["theme"] = "midnight"
        values["export"]["jpegQuality"] = 55
        call("ui.dialog.set", dialog=dialog, field="values", value=values)
        call("ui.dialog.apply", dialog=dialog)
        assert form()["values"]["export"]["jpegQuality"] == 55
        wait_for(lambda: (stored() or {}).get("export", {}).get("jpegQuality") == 55,
                 "the applied value in the file")
        other = stored()
        other["alsoFromElsewhere"] = 3
        with open(path + ".tmp", "w") as f:
            json.dump(other, f)
        os.replace(path + ".tmp", path)
        values = form()["values"]
        values["export"]["jpegQuality"] = 56
        call("ui.dialog.set", dialog=dialog, field="values", value=values)
        call("ui.dialog.confirm", dialog=dialog)
        assert not [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
        now = wait_for(lambda: (lambda n: n if n and n.get("export", {}).get("jpegQuality") == 56
                                else None)(stored()), "the confirmed value in the file")
        assert now["interface"]["theme"] == "midnight", now["interface"]
        assert now.get("alsoFromElsewhere") == 3 and now.get("fromElsewhere") == {"kept": True}, now
        wait_for(lambda: call("ui.inspect")["theme"] == "Midnight", "the applied theme")

        # A shortcut captured in the editor, confirmed, and used.
        editor = call("ui.menu.invoke", id="edit.keyboardShortcuts")["dialog"]
        call("ui.dialog.set", dialog=editor, field="selected", value="window.panel.navigator")
        call("ui.dialog.set", dialog=editor, field="capture", value=True)
        call("ui.key", key="F9", modifiers={"alt": True, "shift": True})
        fields = [d for d in call("ui.inspect")["dialogs"] if d["id"] == editor][0]["fields"]
        assert fields["overrides"].get("window.panel.navigator") == "Alt+Shift+F9", fields
        assert fields["message"] == "Alt+Shift+F9 assigned.", fields["message"]
        call("ui.dialog.confirm", dialog=editor)
        assert call("ui.inspect")["panels"]["navigator"] is False
        call("ui.key", key="F9", modifiers={"alt": True, "shift": True})
        wait_for(lambda: call("ui.inspect")["panels"]["navigator"], "the captured shortcut's command")

        # The Modifier Keys panel and the view option dialogs through their menu ids, in both
        # themes: the panel with Shift latched beside Show Extras Options, the 32-bit preview
        # of a 32-bit document set to highlight compression (its two rows greyed out), and the
        # custom pixel aspect ratio.
        program.run("file.new", name="Wide", width=320, height=200, depth=32,
                    background="white")
        state = call("ui.menu.invoke", id="window.panel.modifierKeys",
                     params={"show": True, "shift": True})
        assert state == {"visible": True, "shift": True, "command": False, "alt": False}, state
        extras = call("ui.menu.invoke", id="view.show.showExtrasOptions", params={"mesh": True})
        assert extras["mesh"] is True and len(extras) == 13, extras
        program.run("view.thirtyTwoBitPreviewOptions", method="highlightCompression",
                    exposure=1.5, gamma=2.2)
        saved = call("ui.menu.invoke", id="view.pixelAspectRatio.custom",
                     params={"name": " Film ", "ratio": 1.5})
        assert saved == {"pixelAspectRatio": 1.5, "name": "Film"}, saved
        screens = (("extrasOptions", "view.show.showExtrasOptions"),
                   ("preview32", "view.thirtyTwoBitPreviewOptions"),
                   ("customPar", "view.pixelAspectRatio.custom"))
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            for kind, menu_id in screens:
                opened = call("ui.menu.invoke", id=menu_id)
                assert opened == {"dialog": kind}, opened
                name = f"prefs-view-{kind}-{theme}.png"
                shot = settled_screenshot(call, program.path, name)
                compare_with_golden(program.path(shot["path"]), name, failures)
        assert not failures, failures
        call("ui.key", key="Escape")
        state = call("ui.menu.invoke", id="window.panel.modifierKeys", params={"show": False})
        assert state["visible"] is False and state["shift"] is True, state
        program.run("file.close")
        edit_dialogs(program, stored, failures)
        call("ui.set", theme="midnight")

        # A workspace saved with the Navigator and the History shown.
        call("ui.set", panels={"history": True})
        saved = call("ui.menu.invoke", id="window.workspace.newWorkspace",
                     params={"name": "Studio", "keyboardShortcuts": True})
        assert saved == {"workspace": "Studio", "replaced": False}, saved
        wait_for(lambda: "Studio" in (stored() or {}).get("workspaces", {}), "the saved workspace")
        program.quit()

        again = Program(exe, tmp, preferences=None)
        wait_for(lambda: again.call("ui.inspect")["theme"] == "Midnight",
                 "the theme after a restart")
        again.call("ui.menu.invoke", id="window.workspace.photography")
        assert again.call("ui.inspect")["panels"]["navigator"] is True  # Photography's own
        again.call("ui.set", panels={"navigator": False, "history": False})
        chosen = again.call("ui.menu.invoke", id="window.workspace.select",
                            params={"name": "Studio"})
        assert chosen == {"workspace": "Studio"}, chosen
        panels = again.call("ui.inspect")["panels"]
        assert panels["navigator"] is True and panels["history"] is True, panels
        name = "prefs-workspace-restored-midnight.png"
        shot = settled_screenshot(again.call, again.path, name)
        compare_with_golden(again.path(shot["path"]), name, failures)
        assert not failures, failures
        again.quit()
    print("ui prefs: the preferences file merged with another process's changes, the Preferences "
          "dialog's 13 sections in two themes, applied and confirmed, and the theme kept across a "
          "restart")


main()
