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

from control_session import Connection, Program, bare_path, settled_screenshot, wait_for

WIDTH, HEIGHT = 1280, 800
# Home's Open button in a window of that size, right of the toolbar and below the options bar.
OPEN_BUTTON = (110 + 40, 252 + 36)


def refusal(command):
    return {"ok": False, "error": f"automation command `{command}` uses ambient filesystem "
                                  "paths and is disabled; use capability-scoped document methods"}



def main():
    exe = sys.argv[1]
    shots = os.environ.get("CORVANTHEL_PANEL_SHOTS")
    with tempfile.TemporaryDirectory() as tmp:
        # No panel program on PATH and no session bus to find a portal on.
        bare = bare_path(tmp)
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
        with_panel_program(exe, tmp, bare, home, outside, untouched)
    print("file panel: Save As and Open through the program's own panel without a system panel; "
          "automation refused a panel on every road; a panel program that never answers held up "
          "neither the window, nor a second client, nor the program's end")


def with_panel_program(exe, tmp, bare, home, outside, untouched):
    """A stand-in for zenity on PATH, which answers the path written to `answer` or, with none,
    never answers. Automation gets no panel (the program is not even started for it); a person's
    Save As gets it and writes where they chose; while it waits for the person, a second client
    is served within a second, and the program still quits at once."""
    stubs = os.path.join(tmp, "stubs")
    os.mkdir(stubs)
    answer, asked = os.path.join(tmp, "answer"), os.path.join(tmp, "asked")
    with open(os.path.join(stubs, "zenity"), "w") as f:
        f.write(f'#!/bin/sh\necho $$ >> "{asked}"\n'
                f'if [ -s "{answer}" ]; then cat "{answer}"; exit 0; fi\nexec sleep 3600\n')
    os.chmod(os.path.join(stubs, "zenity"), 0o755)
    for tool in ("sleep",):
        if shutil.which(tool): os.symlink(shutil.which(tool), os.path.join(bare, tool))
    env = {"PATH": stubs + os.pathsep + bare, "HOME": home, "XDG_RUNTIME_DIR": tmp,
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")}
    program = Program(exe, os.path.join(tmp, "second"),
                      preferences={"performance": {"renderingMode": "cpu"},
                                   "interface": {"language": "en"}}, env=env)
    try:
        waiting_panel(program, home, outside, untouched, answer, asked)
    finally:
        # A program held up by its panel is not left behind by a failed check.
        if program.app.poll() is None: program.app.kill()
        for pid in read_pids(asked):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass


def read_pids(path):
    if not os.path.exists(path): return []
    with open(path) as f:
        return [int(line) for line in f.read().split()]


def waiting_panel(program, home, outside, untouched, answer, asked):
    call, run = program.call, program.run
    assert call("ui.resize", width=WIDTH, height=HEIGHT) is None

    def starts():
        return read_pids(asked)

    def person(*args):
        subprocess.run(["xdotool", "mousemove", str(WIDTH // 2), str(HEIGHT - 40)], check=True)
        subprocess.run(["xdotool", *args], check=True)

    def form():
        for d in call("ui.inspect")["dialogs"]:
            if "__saveAs" in d.get("fields", {}): return d
        return None

    run("file.new", width=320, height=200, name="Sketch")
    reply = program.ask("ui.menu.invoke", {"command": "layer.quickExportAsPng"})
    assert reply == refusal("layer.quickExportAsPng"), reply
    assert starts() == [], "the panel program ran for automation"
    assert untouched(), os.listdir(outside)

    # The person's Save As, answered by the panel program: written where they chose.
    chosen = os.path.join(home, "Documents", "mine.psd")
    with open(answer, "w") as f:
        f.write(chosen + "\n")
    person("key", "ctrl+shift+s")
    wait_for(form, "the Save As form")
    person("key", "Return")
    wait_for(lambda: os.path.exists(chosen), "the file the person chose")
    with open(chosen, "rb") as f:
        assert f.read(4) == b"8BPS", "the saved file is not a PSD file"

    # A panel the person leaves open: the window and every client go on.
    os.remove(answer)
    person("key", "ctrl+shift+s")
    wait_for(form, "the Save As form")
    person("key", "Return")
    waiting = wait_for(lambda: starts()[1:], "the panel program asked again")[0]
    # A client that would wait longer than the bound gives up at once.
    other = Connection(program.port, program.token, program.tail, timeout=5)
    for _ in range(5):
        began = time.monotonic()
        assert other.ask("ui.inspect")["ok"]
        served = time.monotonic() - began
        assert served < 1.0, f"a second client waited {served:.2f} s behind the open panel"
        time.sleep(0.1)
    other.close()
    # The program's end takes the panel program with it.
    began = time.monotonic()
    program.quit()
    assert time.monotonic() - began < 15.0, "the open panel held up the program's end"
    try:
        os.kill(waiting, 0)
        alive = True
    except ProcessLookupError:
        alive = False
    assert not alive, "the panel program outlived the program"


main()
