"""A file panel a person opened at a window started with --control takes no input from
automation. The person asks for Save As by its keys (sent to the window by xdotool, as a keyboard
sends them) and gets the program's own panel in their home folder, outside automation's roots.
Automation's pointer on Up, its click and double-click on a folder's row, on the Save and Cancel
buttons, its keys (Ctrl+A, Backspace, Return, Escape) and its typed path are each answered with
the gate's refusal, and the panel keeps its folder and its name; automation's screenshot shows
the panel blanked. The person's own pointer and Return then work as before, and the file is saved
where the person chose. Automation's screenshot is kept in the folder named by
CORVANTHEL_PANEL_SHOTS when it is set.

    ui_person_panel_input.py <corvanthel executable>
"""
import base64, os, shutil, struct, subprocess, sys, tempfile, time

from control_session import Program, bare_path, rgba, settled_screenshot, wait_for

WIDTH, HEIGHT = 1280, 800
# In a window of that size the panel is centred below the title strip: its Up button at the top
# left, the first row of its listing to the right of the recent folders. The person's clicks at
# the same places below show that automation's were aimed at them.
UP_BUTTON = (338, 237)
FIRST_ROW = (555, 280)
NAME_FIELD = (600, 557)
SAVE_BUTTON = (352, 633)
CANCEL_BUTTON = (446, 633)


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
        pictures = os.path.join(home, "Pictures")
        os.makedirs(pictures)
        # Where automation would have the person save, outside the roots too.
        outside = os.path.join(tmp, "outside")
        os.mkdir(outside)
        env = {"PATH": bare, "HOME": home, "XDG_RUNTIME_DIR": tmp,
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")}
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"},
                                                 "interface": {"language": "en"}}, env=env)
        call, run = program.call, program.run
        assert not os.path.realpath(home).startswith(os.path.realpath(program.work)), program.work
        assert call("ui.resize", width=WIDTH, height=HEIGHT) is None

        def window_drawn():
            png = base64.b64decode(call("ui.screenshot", focus=False)["base64"])
            return struct.unpack(">II", png[16:24]) == (WIDTH, HEIGHT)
        wait_for(window_drawn, f"a window of {WIDTH}x{HEIGHT}", tries=100)

        def panel():
            for d in call("ui.inspect")["dialogs"]:
                if "__filePanel" in d.get("fields", {}): return d
            return None

        def form():
            for d in call("ui.inspect")["dialogs"]:
                if "__filePanel" not in d.get("fields", {}): return d
            return None

        def where():
            fields = (panel() or {}).get("fields", {})
            return fields.get("folder"), fields.get("name")

        def person(*args):
            """Input as a person gives it: the pointer over the window, then keys."""
            subprocess.run(["xdotool", "mousemove", str(WIDTH // 2), str(HEIGHT - 40)], check=True)
            subprocess.run(["xdotool", *args], check=True)

        # The window's place on the screen is the window system's: the person's pointer goes to
        # a place in the window.
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                 "Ondrel"], capture_output=True, text=True,
                                check=True).stdout.split()[0]

        def person_clicks(at):
            """A person's click: the pointer comes to rest over `at` first, then the button."""
            subprocess.run(["xdotool", "mousemove", "--window", window, str(at[0]), str(at[1])],
                           check=True)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True)

        # Automation prepares the document; the person asks for Save As.
        run("file.new", width=320, height=200, name="Sketch")
        person("key", "ctrl+shift+s")
        wait_for(form, "the Save As form")
        person("key", "Return")
        wait_for(panel, "the program's own save panel")
        wait_for(lambda: where() == (home, "Sketch.psd"), "the panel in the home folder")

        # What automation sees of it: the panel's place blanked, the window beside it drawn.
        shot = settled_screenshot(call, program.path, "panel.png")
        if shots:
            os.makedirs(shots, exist_ok=True)
            shutil.copy(program.path(shot["path"]), os.path.join(shots, "person-panel.png"))
        width, _, pixels = rgba(program.path(shot["path"]))

        def pixel(at):
            i = 4 * (at[1] * width + at[0])
            return tuple(pixels[i:i + 4])
        for at in (UP_BUTTON, FIRST_ROW, NAME_FIELD, SAVE_BUTTON, CANCEL_BUTTON):
            assert pixel(at) == (0, 0, 0, 255), (at, pixel(at), "the panel shown to automation")
        assert pixel((20, 12)) != (0, 0, 0, 255), "the menu bar blanked"

        # Automation's input: none of it reaches the panel.
        inputs = [("ui.click", {"x": UP_BUTTON[0], "y": UP_BUTTON[1]}),
                  ("ui.click", {"x": FIRST_ROW[0], "y": FIRST_ROW[1], "count": 2}),
                  ("ui.click", {"x": FIRST_ROW[0], "y": FIRST_ROW[1]}),
                  ("ui.click", {"x": NAME_FIELD[0], "y": NAME_FIELD[1]}),
                  ("ui.click", {"x": SAVE_BUTTON[0], "y": SAVE_BUTTON[1]}),
                  ("ui.click", {"x": CANCEL_BUTTON[0], "y": CANCEL_BUTTON[1]}),
                  ("ui.key", {"key": "a", "ctrl": True}),
                  ("ui.key", {"key": "Backspace"}),
                  ("ui.type", {"text": os.path.join(outside, "taken.psd")}),
                  ("ui.key", {"key": "Return"}),
                  ("ui.key", {"key": "Escape"})]
        for method, params in inputs:
            reply = program.ask(method, params)
            assert reply == refusal("file.saveAs"), (method, params, reply)
            assert where() == (home, "Sketch.psd"), (method, params, where())
        assert os.listdir(outside) == [], os.listdir(outside)

        # The person's own pointer and keys: into Pictures by its row, back up, and Return saves
        # under the name the panel offered, not where automation typed.
        person_clicks(FIRST_ROW)
        wait_for(lambda: where()[0] == pictures, "the person's click on the Pictures row")
        person_clicks(UP_BUTTON)
        wait_for(lambda: where()[0] == home, "the person's click on Up")
        assert where() == (home, "Sketch.psd"), where()
        person("key", "Return")
        written = os.path.join(home, "Sketch.psd")
        wait_for(lambda: os.path.exists(written), "the person's save")
        with open(written, "rb") as f:
            assert f.read(4) == b"8BPS", "the saved file is not a PSD file"
        wait_for(lambda: panel() is None, "the panel to close")
        assert os.listdir(outside) == [], os.listdir(outside)
        shown = sorted(n for n in os.listdir(home) if not n.startswith("."))
        assert shown == ["Pictures", "Sketch.psd"], shown

        # With the panel gone, automation's input reaches the window again.
        assert program.ask("ui.key", {"key": "Escape"}) == {"ok": True, "result": None}
        program.quit()
    print("person's panel: automation's pointer, clicks, keys and text reached none of it, its "
          "screenshot showed it blanked, and the person's own input saved where they chose")


main()
