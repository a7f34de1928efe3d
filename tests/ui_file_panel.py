"""Saving and opening on a machine without a system file panel, end to end through the control
server of the real program: with no session bus and a PATH that holds neither zenity nor
kdialog, Save As shows the program's own panel; a person types a folder and a name into it and
presses Enter (keys sent to the window by xdotool, as a keyboard sends them), and the file is
written. Open shows the same panel for opening. Automation gets no panel: Home's Open clicked by
its input, the menu ids that export through a panel (their dialogs confirmed by it) and its
confirmation of the person's panel are answered with the gate's refusal, and a folder outside
the roots stays as it was. Screenshots of the panels are kept in the folder named by
CORVANTHEL_PANEL_SHOTS when it is set.

    ui_file_panel.py <corvanthel executable>
"""
import base64, os, shutil, struct, subprocess, sys, tempfile, time

from control_session import Program, settled_screenshot

WIDTH, HEIGHT = 1280, 800
# Home's Open button in a window of that size, right of the toolbar and below the options bar.
OPEN_BUTTON = (110 + 40, 252 + 36)


def refusal(command):
    return {"ok": False, "error": f"automation command `{command}` uses ambient filesystem "
                                  "paths and is disabled; use capability-scoped document methods"}


def wait_for(check, what, tries=300):
    for _ in range(tries):
        value = check()
        if value: return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def main():
    exe = sys.argv[1]
    shots = os.environ.get("CORVANTHEL_PANEL_SHOTS")
    with tempfile.TemporaryDirectory() as tmp:
        # No panel program on PATH and no session bus to find a portal on.
        bare = os.path.join(tmp, "bin")
        os.mkdir(bare)
        # The shell tools the display-profile reader runs, and nothing else.
        for tool in ("sh", "sed", "cat", "head", "tail", "tr", "grep", "awk", "cut", "xrandr",
                     "xprop"):
            if shutil.which(tool): os.symlink(shutil.which(tool), os.path.join(bare, tool))
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, "Pictures"))
        os.makedirs(os.path.join(home, "Documents"))
        with open(os.path.join(home, "Pictures", "kept.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
        env = {"PATH": bare, "HOME": home, "XDG_RUNTIME_DIR": tmp,
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")}
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"},
                                                 "interface": {"language": "en"}}, env=env)
        call, run = program.call, program.run
        assert call("ui.resize", width=WIDTH, height=HEIGHT) is None

        def shoot(name):
            shot = settled_screenshot(call, program.path, name)
            if shots:
                os.makedirs(shots, exist_ok=True)
                shutil.copy(program.path(shot["path"]), os.path.join(shots, name))

        def panel():
            """The open file panel's dialog, or none."""
            for d in call("ui.inspect")["dialogs"]:
                if "__filePanel" in d.get("fields", {}): return d
            return None

        def person(*args):
            """Input as a person gives it: the pointer over the window, then keys."""
            subprocess.run(["xdotool", "mousemove", str(WIDTH // 2), str(HEIGHT - 40)], check=True)
            subprocess.run(["xdotool", *args], check=True)

        def form():
            """The open Save As form, or none."""
            for d in call("ui.inspect")["dialogs"]:
                if "__filePanel" not in d.get("fields", {}): return d
            return None

        # A folder outside the roots, which automation must leave as it is.
        outside = os.path.join(tmp, "outside")
        os.mkdir(outside)
        with open(os.path.join(outside, "new.png"), "wb") as f:
            f.write(b"old")

        def untouched():
            with open(os.path.join(outside, "new.png"), "rb") as f:
                return os.listdir(outside) == ["new.png"] and f.read() == b"old"

        # Home's Open clicked by automation's input: no panel, the gate's refusal.
        def window_drawn():
            png = base64.b64decode(call("ui.screenshot", focus=False)["base64"])
            return struct.unpack(">II", png[16:24]) == (WIDTH, HEIGHT)
        wait_for(window_drawn, f"a window of {WIDTH}x{HEIGHT}", tries=100)
        clicked = program.ask("ui.click", {"x": OPEN_BUTTON[0], "y": OPEN_BUTTON[1]})
        assert clicked == refusal("file.open"), clicked
        assert panel() is None, "a panel opened for automation's click"

        run("file.new", width=320, height=200, name="Sketch")
        # The menu ids that export through a save panel, with no parameters, and the dialogs
        # they open, confirmed by automation.
        for command in ("layer.quickExportAsPng", "layer.exportAs",
                        "edit.presets.exportImportPresets"):
            reply = program.ask("ui.menu.invoke", {"command": command})
            if reply["ok"] and isinstance(reply["result"], dict) and "dialog" in reply["result"]:
                reply = program.ask("ui.dialog.confirm", {"dialog": reply["result"]["dialog"]})
            assert reply == refusal(command), (command, reply)
            assert panel() is None, f"a panel opened for {command}"
        assert untouched(), os.listdir(outside)
        # Save As, from its keys as a person asks for it (automation may not name a file): the
        # form first, then the program's own panel, as no system panel can start.
        person("key", "ctrl+shift+s")
        wait_for(form, "the Save As form")
        person("key", "Return")
        shown = wait_for(panel, "the program's own save panel")
        fields = shown["fields"]
        assert (fields["__filePanel"], fields["name"], fields["folder"]) == ("save", "Sketch.psd", home), fields
        status = call("ui.inspect")["status"]
        assert "zenity" in status and "kdialog" in status, status
        shoot("save-panel.png")

        # Automation may neither point the person's panel outside nor confirm it.
        for method, params in (("ui.dialog.set", {"dialog": shown["id"], "field": "folder",
                                                  "value": outside}),
                               ("ui.dialog.confirm", {"dialog": shown["id"]})):
            reply = program.ask(method, params)
            assert reply == refusal("file.saveAs"), (method, reply)
        assert untouched(), os.listdir(outside)
        assert panel() is not None, "the person's panel closed"

        # A person types the way into Pictures, then the name, and presses Enter each time.
        person("key", "--delay", "30", "ctrl+a")
        person("type", "--delay", "30", "~/Pictures")
        person("key", "Return")
        wait_for(lambda: (panel() or {}).get("fields", {}).get("folder") ==
                 os.path.join(home, "Pictures"), "the panel in Pictures")
        shoot("save-panel-pictures.png")
        person("key", "--delay", "30", "ctrl+a")
        person("type", "--delay", "30", "drawing")
        wait_for(lambda: (panel() or {}).get("fields", {}).get("name") == "drawing",
                 "the typed name in the panel")
        person("key", "Return")
        written = os.path.join(home, "Pictures", "drawing.psd")
        wait_for(lambda: os.path.exists(written), "the saved file")
        with open(written, "rb") as f:
            assert f.read(4) == b"8BPS", "the saved file is not a PSD file"
        assert panel() is None, "the panel stayed open after the save"
        inspected = call("ui.inspect")
        assert inspected["status"] == "Saved " + written, inspected["status"]

        # Open shows the same panel, for opening, in the folder last saved to.
        person("key", "ctrl+o")
        shown = wait_for(panel, "the program's own open panel")
        assert (shown["fields"]["__filePanel"], shown["fields"]["folder"]) == (
            "openMany", os.path.join(home, "Pictures")), shown["fields"]
        shoot("open-panel.png")
        person("type", "--delay", "30", "drawing.psd")
        wait_for(lambda: (panel() or {}).get("fields", {}).get("name") == "drawing.psd",
                 "the typed name in the open panel")
        person("key", "Return")
        def opened():
            doc = call("ui.inspect")["document"] or {}
            return doc.get("path") == written or doc.get("name") == "drawing.psd"
        wait_for(opened, "the opened document")
        program.quit()
    print("file panel: Save As and Open through the program's own panel without a system panel")


main()
