"""A person's first session with the real program, end to end: a fresh home folder, the default
preferences, the program's default window on a 1600 x 1000 screen with no window manager, no
system file panel on PATH and no session bus. Every step is the person's own input, sent by
xdotool to the X server as a mouse and a keyboard send it; the control server only looks (what
the window shows, the document's history, the files on disk):

  the fallback notice answered, a new document made from the New Document dialog (Create clicked
  as soon as the dialog shows), three Brush strokes, undo and redo, a new layer given a blend mode
  and an opacity in the Layers panel, Gaussian Blur and Curves with their previews (OK clicked as
  soon as each shows), a marquee with the tool picked in the toolbar and Fill, a type layer, Save
  As PSD through the program's own file panel, the document closed and opened again from it,
  Preferences from the scrolled Edit menu, a smaller window, Free Transform, the Filter Gallery,
  and quitting with unsaved changes.

After each step the test checks what the person sees (History rows, the status line, the tab's
name, the files, no brush dab under a clicked button), and screenshots at the main steps are
compared with the stored images in golden/ (CORVANTHEL_UPDATE_GOLDEN=1 stores them). No error or
warning reaches standard error.

    ui_first_session.py <corvanthel executable>

With CORVANTHEL_SESSION_SHOTS naming a folder, the screenshots are copied there.
"""
import base64, os, re, shutil, subprocess, sys, tempfile, time

from control_session import Connection, compare_with_golden, settled_screenshot, start

WINDOW = (1440, 900)
SMALL = (1024, 700)
# Where the widgets are in the default window, in points.
FILE_MENU = (25, 12)
NEW_ITEM = (44, 42)
CREATE_BUTTON = (362, 725)
CANVAS_CENTER = (577, 484)  # the middle of a fitted document's view
RECT_MARQUEE_TOOL = (19, 143)
NEW_LAYER_BUTTON = (1388, 847)
BLEND_MODE = (1218, 448)
LAYER_OPACITY = (1389, 448)
MULTIPLY_ITEM = (1197, 568)
BACKGROUND_ROW = (1250, 538)
FILTER_MENU = (232, 12)
BLUR_ITEM = (240, 246)
GAUSSIAN_BLUR_ITEM = (516, 366)
BLUR_OK_BUTTON = (541, 536)  # over the document's canvas
CURVE_MIDDLE = (687, 423)
CURVES_OK_BUTTON = (571, 712)
EDIT_MENU = (56, 12)
EDIT_MENU_MIDDLE = (150, 500)
PREFERENCES_ITEM = (91, 850)  # with the Edit menu scrolled to its end
SETTINGS_ITEM = (348, 372)
PREFS_OK_BUTTON = (371, 703)
FILTER_GALLERY_ITEM = (268, 126)
# In the smaller window.
SMALL_BACKGROUND_ROW = (860, 568)
GALLERY_OK_BUTTON = (743, 662)
RESTING_POINT = (700, 12)
STATUS_LINE = 20  # rows of the status line's text


# Called with the step's name when a wait times out (a screenshot of what the window showed).
on_timeout = []


def wait_for(check, what, tries=300, pause=0.05):
    for _ in range(tries):
        value = check()
        if value: return value
        time.sleep(pause)
    for hook in on_timeout: hook(what)
    raise AssertionError(f"timed out waiting for {what}")


class Person:
    """Mouse and keys through xdotool, at points of the program's window."""

    def __init__(self, pid):
        self.window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                      str(pid)], capture_output=True, text=True,
                                     check=True).stdout.split()[0]
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                                  capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split())
        self.origin = (int(values["X"]), int(values["Y"]))
        self.size = (int(values["WIDTH"]), int(values["HEIGHT"]))
        self.pointer = None

    def _at(self, at):
        return [str(self.origin[0] + round(at[0])), str(self.origin[1] + round(at[1]))]

    def move(self, at):
        # A synchronous move to where the pointer already is waits for a motion that never
        # comes (xdotool gives up after 15 s): only xdotool moves the pointer here, so the last
        # place it was sent to is where it is.
        target = self._at(at)
        if target == self.pointer: return
        subprocess.run(["xdotool", "mousemove", "--sync", *target], check=True)
        self.pointer = target

    def click(self, at):
        self.move(at)
        subprocess.run(["xdotool", "click", "1"], check=True)

    def drag(self, points, steps=6):
        """Presses at the first point, moves through the others in `steps` moves each, releases."""
        self.move(points[0])
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        for a, b in zip(points, points[1:]):
            for i in range(1, steps + 1):
                t = i / steps
                self.move((a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))
                time.sleep(0.01)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

    def wheel_down(self, notches):
        subprocess.run(["xdotool", "click", "--repeat", str(notches), "--delay", "20", "5"],
                       check=True)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)

    def resize(self, size):
        subprocess.run(["xdotool", "windowsize", "--sync", self.window, str(size[0]),
                        str(size[1])], check=True)


def main():
    exe = sys.argv[1]
    shots = os.environ.get("CORVANTHEL_SESSION_SHOTS")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        home, work = os.path.join(tmp, "home"), os.path.join(tmp, "work")
        bare = os.path.join(tmp, "bin")
        for folder in (home, work, bare, os.path.join(tmp, "run")):
            os.makedirs(folder)
        # The shell tools the display-profile reader runs, and nothing else: no file panel
        # program.
        tools = ["sh", "sed", "cat", "head", "tail", "tr", "grep", "awk", "cut", "base64",
                 "xrandr", "xdpyinfo", "xprop"]
        for tool in tools:
            if shutil.which(tool): os.symlink(shutil.which(tool), os.path.join(bare, tool))
        env = {k: v for k, v in os.environ.items()
               if k not in ("CORVANTHEL_CONFIG_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                            "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                            "LC_ALL", "LC_MESSAGES", "LANGUAGE")}
        # An English system: the interface's automatic language is English, the home heading
        # included.
        env.update({"PATH": bare, "HOME": home, "LANG": "en_US.UTF-8",
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "XDG_RUNTIME_DIR": os.path.join(tmp, "run"),
                    "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")})
        # No automation workspace: the program's own file roads are the person's alone.
        app, port, token, tail = start(exe, [], env)
        c = Connection(port, token, tail)
        call = c.call
        person = Person(app.pid)
        assert person.size == WINDOW, person.size

        def inspect():
            return call("ui.inspect")

        def document():
            return c.run("document.inspect")

        def history():
            return document()["history"]

        def dialogs():
            return inspect()["dialogs"]

        def screenshot(method="ui.screenshot", **params):
            """A screenshot written to the test's folder (the program has no workspace to write
            it to)."""
            path = os.path.join(work, params.pop("path"))
            with open(path, "wb") as f:
                f.write(base64.b64decode(call(method, **params)["base64"]))
            return {"path": path}

        def shot(name, moving=(), stored=True):
            """A screenshot, compared with its stored image unless `stored` is false (a screen
            that changes with time or names the temporary folder all over)."""
            # The pointer rests on the empty middle of the menu bar while the person looks, so
            # that no tooltip or hover shows in the picture.
            person.move(RESTING_POINT)
            time.sleep(0.1)
            taken = settled_screenshot(screenshot, lambda p: p, name, moving)
            path = taken["path"]
            if shots:
                os.makedirs(shots, exist_ok=True)
                shutil.copy(path, os.path.join(shots, name))
            if stored: compare_with_golden(path, name, failures, moving)

        def failed(what):
            if shots:
                taken = screenshot(path="failed.png")
                os.makedirs(shots, exist_ok=True)
                shutil.copy(taken["path"], os.path.join(shots, "failed.png"))
            state = inspect()
            print("dialogs:", state["dialogs"], "status:", state["status"], "jobs:", state["jobs"],
                  file=sys.stderr)

        on_timeout.append(failed)

        def look(before, what):
            """Waits as a person looks before the next click: the program has drawn two frames
            since `before` (a frame number), so what the last input opened or moved is shown."""
            wait_for(lambda: inspect()["frame"] >= before + 2, f"the frames after {what}")
            time.sleep(0.1)

        def seen(check, what):
            """Waits for `check`, then looks: what it waited for has been drawn before the next
            click or key."""
            value = wait_for(check, what)
            look(inspect()["frame"], what)
            return value

        def open_with(at):
            """Clicks what opens a menu, a list or a dialog, and looks."""
            before = inspect()["frame"]
            person.click(at)
            look(before, f"the click at {at}")

        def idle(tries=300):
            """Waits until no job runs."""
            wait_for(lambda: all(j["state"] != "running" for j in inspect()["jobs"]["running"]),
                     "the running jobs to end", tries=tries)

        # The notice of the software renderer, answered.
        wait_for(lambda: inspect()["window"]["width"] == WINDOW[0], "the window's size")
        state = inspect()
        if state["gpuFallbackNotice"] is not None:
            person.click((155, 252))
            wait_for(lambda: inspect()["gpuFallbackNotice"] is None, "Keep Using CPU")
        assert inspect()["notices"] == [], inspect()["notices"]
        shot("session-home.png")

        # File > New…, and Create clicked as soon as the dialog shows.
        open_with(FILE_MENU)
        person.click(NEW_ITEM)
        seen(lambda: [d["kind"] for d in dialogs()] == ["NewDocument"], "the New Document dialog")
        person.click(CREATE_BUTTON)
        wait_for(lambda: inspect()["document"] is not None, "the new document")
        assert dialogs() == [], "Create took more than a click"
        doc = document()
        assert (doc["width"], doc["height"]) == (1920, 1080), (doc["width"], doc["height"])
        assert doc["history"] == ["Open"] and not doc["canUndo"], \
            ("the click on Create painted on the new document", doc["history"])
        view = inspect()["views"][0]

        def on_canvas(x, y):
            """The window point over the document's pixel (x, y)."""
            zoom, (cx, cy) = view["zoom"], view["center"]
            return (CANVAS_CENTER[0] + (x - cx) * zoom, CANVAS_CENTER[1] + (y - cy) * zoom)

        shot("session-new.png")

        # Three strokes with the Brush, each one History row from the frame after its release.
        for i, y in enumerate((300, 540, 780)):
            person.drag([on_canvas(300, y), on_canvas(900, y - 120), on_canvas(1500, y)])
            wait_for(lambda: len(history()) == 2 + i, f"stroke {i + 1} in History")
        assert history() == ["Open"] + ["Brush Tool"] * 3, history()
        shot("session-strokes.png")
        person.key("ctrl+z")
        wait_for(lambda: document()["canRedo"], "the undo")
        shot("session-undone.png")
        person.key("ctrl+shift+z")
        wait_for(lambda: not document()["canRedo"], "the redo")
        assert history() == ["Open"] + ["Brush Tool"] * 3, history()

        # A new layer from the Layers panel's button, then its blend mode and opacity there.
        person.click(NEW_LAYER_BUTTON)
        wait_for(lambda: len(document()["layers"]) == 2, "the new layer")
        assert history()[-1] == "New Layer", history()
        open_with(BLEND_MODE)
        person.click(MULTIPLY_ITEM)
        # (The layers are listed from the top down.)
        wait_for(lambda: document()["layers"][0]["blend"] == "Multiply", "the Multiply mode")
        open_with(LAYER_OPACITY)
        person.key("ctrl+a")
        person.type("50")
        person.key("Return")
        wait_for(lambda: abs(document()["layers"][0]["opacity"] - 0.5) < 1e-6, "the opacity")
        shot("session-layer.png")

        # Gaussian Blur of the Background, from the Filter menu, and OK clicked as soon as the
        # dialog shows (over the canvas: no dab under it).
        person.click(BACKGROUND_ROW)
        wait_for(lambda: document()["activeLayer"] == document()["layers"][-1]["id"], "the Background")
        before = history()
        open_with(FILTER_MENU)
        open_with(BLUR_ITEM)
        person.click(GAUSSIAN_BLUR_ITEM)
        seen(lambda: [d["title"] for d in dialogs()] == ["Gaussian Blur"], "Gaussian Blur")
        person.click(BLUR_OK_BUTTON)
        wait_for(lambda: dialogs() == [], "OK of Gaussian Blur")
        idle()
        wait_for(lambda: len(history()) == len(before) + 1, "the blur in History")
        assert history() == before + ["Gaussian Blur"], history()
        shot("session-blurred.png")
        # Curves from its key, the preview shown, OK at once.
        person.key("ctrl+m")
        seen(lambda: [d["title"] for d in dialogs()] == ["Curves"], "Curves")
        # A point dragged up from the middle of the curve: the preview lightens the canvas.
        person.drag([CURVE_MIDDLE, (CURVE_MIDDLE[0], CURVE_MIDDLE[1] - 60)])
        time.sleep(0.3)
        shot("session-curves.png")
        before = history()
        person.click(CURVES_OK_BUTTON)
        wait_for(lambda: dialogs() == [], "OK of Curves")
        idle()
        wait_for(lambda: len(history()) == len(before) + 1, "Curves in History")
        assert history()[-1] == "Curves", history()
        # The status line tells of the command that ran last, not of the blur before it.
        assert inspect()["status"] == "Curves", inspect()["status"]

        # A marquee drawn with the tool picked in the toolbar, and Edit > Fill… from its key,
        # confirmed by Enter.
        person.click(RECT_MARQUEE_TOOL)
        wait_for(lambda: inspect()["tool"] == "RectMarquee", "the marquee tool")
        person.drag([on_canvas(200, 150), on_canvas(700, 450)])
        wait_for(lambda: document()["hasSelection"], "the selection")
        assert history()[-1] == "Rectangular Marquee", history()
        person.key("shift+F5")
        seen(lambda: [d["title"] for d in dialogs()] == ["Fill"], "the Fill dialog")
        shot("session-fill.png", stored=False)  # the marching ants move
        person.key("Return")
        wait_for(lambda: dialogs() == [] and history()[-1] == "Fill", "the fill")
        person.key("ctrl+d")
        wait_for(lambda: not document()["hasSelection"], "the deselection")

        # A type layer: the Type tool's key, a click on the canvas, the words, Escape to commit.
        person.key("t")
        wait_for(lambda: inspect()["tool"] == "Type", "the Type tool")
        person.click(on_canvas(1100, 900))
        seen(lambda: inspect()["textEdit"] is not None, "the type editor")
        person.type("Hello")
        person.key("Escape")
        wait_for(lambda: inspect()["textEdit"] is None, "the committed type")
        typed = [l["name"] for l in document()["layers"] if l["kind"] == "Type"]
        assert typed == ["Hello"], document()["layers"]
        shot("session-type.png")

        # Save As: the form, then the program's own panel (no system panel can start), where
        # the person types the name and presses Enter.
        def panel():
            for d in dialogs():
                if "__filePanel" in d.get("fields", {}): return d
            return None

        def form():
            for d in dialogs():
                if "__filePanel" not in d.get("fields", {}): return d
            return None

        person.key("ctrl+shift+s")
        seen(form, "the Save As form")
        shot("session-save-form.png")
        person.key("Return")
        shown = seen(panel, "the program's own save panel")
        assert (shown["fields"]["name"], shown["fields"]["folder"]) == ("Untitled-1.psd", home), \
            shown["fields"]
        shot("session-save-panel.png", stored=False)  # the temporary home folder
        person.key("ctrl+a")
        person.type("first")
        wait_for(lambda: (panel() or {}).get("fields", {}).get("name") == "first", "the typed name")
        person.key("Return")
        psd = os.path.join(home, "first.psd")
        wait_for(lambda: os.path.exists(psd) and panel() is None, "the saved PSD file")
        idle()
        with open(psd, "rb") as f:
            assert f.read(4) == b"8BPS", "the saved file is not a PSD file"
        state = inspect()
        assert state["status"] == "Saved " + psd, state["status"]
        assert state["document"]["name"] == "first.psd", state["document"]["name"]
        # The status line names the temporary folder: its band may differ from the stored image.
        shot("session-saved.png", moving=(STATUS_LINE,))

        # Closed, and opened again from the open panel by its typed name.
        person.key("ctrl+w")
        wait_for(lambda: inspect()["document"] is None, "the closed document")
        person.key("ctrl+o")
        shown = seen(panel, "the open panel")
        assert shown["fields"]["folder"] == home, shown["fields"]
        person.type("first.psd")
        wait_for(lambda: (panel() or {}).get("fields", {}).get("name") == "first.psd",
                 "the typed name in the open panel")
        person.key("Return")
        wait_for(lambda: (inspect()["document"] or {}).get("name") == "first.psd", "the reopened file")
        idle()
        reopened = document()
        assert [(l["name"], l["kind"], l["blend"]) for l in reopened["layers"]] == [
            ("Layer 1", "Pixel", "Multiply"), ("Hello", "Type", "Normal"),
            ("Background", "Pixel", "Normal")], reopened["layers"]
        shot("session-reopened.png", moving=(STATUS_LINE,))

        # Edit > Preferences > Settings…: the Edit menu scrolled by the wheel to its end, the
        # dialog looked at, and OK.
        open_with(EDIT_MENU)
        person.move(EDIT_MENU_MIDDLE)
        before = inspect()["frame"]
        person.wheel_down(15)
        look(before, "the wheel")
        open_with(PREFERENCES_ITEM)
        person.click(SETTINGS_ITEM)
        seen(lambda: [d["title"] for d in dialogs()] == ["Preferences"], "Preferences")
        shot("session-prefs.png", moving=(STATUS_LINE,))
        person.click(PREFS_OK_BUTTON)
        wait_for(lambda: dialogs() == [], "OK of Preferences")
        assert history() == reopened["history"], ("a click in Preferences edited", history())

        # A smaller window: the tool column and the panels keep to it.
        person.resize(SMALL)
        wait_for(lambda: inspect()["window"]["width"] == SMALL[0], "the smaller window")
        shot("session-small.png", moving=(STATUS_LINE,))

        # Free Transform from its key on the type layer, its box shown, cancelled by Escape.
        person.key("ctrl+t")
        time.sleep(0.3)
        shot("session-transform.png", moving=(STATUS_LINE,))
        person.key("Escape")

        # Filter > Filter Gallery… on the Background, its preview shown, and OK.
        person.click(SMALL_BACKGROUND_ROW)
        wait_for(lambda: document()["activeLayer"] == document()["layers"][-1]["id"],
                 "the Background")
        before = history()
        open_with(FILTER_MENU)
        person.click(FILTER_GALLERY_ITEM)
        wait_for(lambda: inspect()["distort"]["gallery"] is not None, "the Filter Gallery")
        # The preview is rendered in the background: the picture is taken once it has been shown.
        wait_for(lambda: ((inspect()["distort"]["gallery"] or {}).get("previewMs") or 0) > 0,
                 "the Filter Gallery's preview", tries=1200)
        idle()
        shot("session-gallery.png", moving=(STATUS_LINE,))
        person.click(GALLERY_OK_BUTTON)
        wait_for(lambda: inspect()["distort"]["gallery"] is None, "OK of the Filter Gallery")
        # The command filters the whole layer again, as the preview's render did: it gets as long.
        # In the sanitizer build that render is some two hundred times the optimised build's
        # 0.1 s on 15 cores (22 s), and 9 s on two: its threads share the fuzzer's coverage
        # counters.
        idle(tries=1200)
        wait_for(lambda: len(history()) == len(before) + 1, "the Filter Gallery in History")
        assert history()[-1] == "Colored Pencil", history()  # the gallery's filter

        # One more stroke, and quitting: the unsaved-changes prompt, answered No by its key.
        person.key("b")
        wait_for(lambda: inspect()["tool"] == "Brush", "the Brush")
        before = len(history())
        person.drag([(200, 560), (300, 600)])
        wait_for(lambda: len(history()) > before and history()[-1] == "Brush Tool",
                 "the last stroke")
        person.key("ctrl+q")
        time.sleep(0.3)
        shot("session-quit-prompt.png", moving=(STATUS_LINE,))
        person.key("n")
        assert app.wait(timeout=60) == 0, tail
        errors = [line for line in tail if re.match(r"\[(error|warn)", line)]
        assert errors == [], errors

        print("ui first session: the whole first session by mouse and keys")
    if failures:
        raise AssertionError("\n".join(failures))


if __name__ == "__main__":
    main()
