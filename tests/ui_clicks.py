"""Single clicks through the control server of the real program, each one frame that moves the
pointer, presses and releases (no frame of hovering first), in the default 1440 x 900 window
with the default preferences of a fresh home folder: the Keep Using CPU button of the software
fallback notice, a tool of the toolbar, File > New… from the menu, the New Document dialog's
Width field and its Create button, Filter > Blur > Gaussian Blur… and its OK button. Each click
does its work once, the dialogs stay where they are first drawn, and no click on a dialog or a
menu paints the Brush dab on the canvas beneath it.

    ui_clicks.py <corvanthel executable>

With CORVANTHEL_CLICKS_SHOTS naming a folder, the screenshots are copied there.
"""
import os, shutil, sys, tempfile

from control_session import Connection, rgba, start

# Where the widgets are in the 1440 x 900 window, in points.
KEEP_USING_CPU = (155, 252)
RECT_MARQUEE = (19, 143)
MOVE_TOOL = (19, 114)
FILE_MENU = (25, 12)
NEW_ITEM = (44, 42)
FILTER_MENU = (232, 12)
BLUR_ITEM = (240, 246)
GAUSSIAN_BLUR_ITEM = (516, 366)
WIDTH_FIELD = (904, 366)
CREATE_BUTTON = (362, 725)
BLUR_OK_BUTTON = (541, 536)  # over the document's canvas


def main():
    exe = sys.argv[1]
    shots = os.environ.get("CORVANTHEL_CLICKS_SHOTS")
    with tempfile.TemporaryDirectory() as tmp:
        home, work = os.path.join(tmp, "home"), os.path.join(tmp, "work")
        os.makedirs(home)
        os.makedirs(work)
        env = {k: v for k, v in os.environ.items()
               if k not in ("CORVANTHEL_CONFIG_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME")}
        env["HOME"] = home
        app, port, token, tail = start(exe, ["--automation-read-root", work,
                                             "--automation-write-root", work], env)
        c = Connection(port, token, tail)
        call = c.call

        def inspect():
            return call("ui.inspect")

        def click(at):
            assert call("ui.click", x=at[0], y=at[1]) is None

        def shot(name):
            call("ui.screenshot", path=name)
            if shots:
                os.makedirs(shots, exist_ok=True)
                shutil.copy(os.path.join(work, name), os.path.join(shots, name))
            return os.path.join(work, name)

        def dialogs():
            return inspect()["dialogs"]

        def history():
            return c.ask("engine.execute", {"command": "document.inspect"})["result"]["history"]

        state = inspect()
        assert state["window"]["width"] == 1440 and state["window"]["height"] == 900, state["window"]
        if state["gpuFallbackNotice"] is not None:
            click(KEEP_USING_CPU)
            assert inspect()["gpuFallbackNotice"] is None, "Keep Using CPU took more than a click"

        # The toolbar.
        for at, tool in ((RECT_MARQUEE, "RectMarquee"), (MOVE_TOOL, "Move")):
            click(at)
            assert inspect()["tool"] == tool, (at, inspect()["tool"])
        call("ui.set", tool="brush")

        # File > New…: the dialog, drawn where it stays.
        click(FILE_MENU)
        click(NEW_ITEM)
        shown = dialogs()
        assert [d["kind"] for d in shown] == ["NewDocument"], shown
        (w, h, first), (_, _, second) = rgba(shot("clicks-new-1.png"), shot("clicks-new-2.png"))
        assert first == second, "the New Document dialog moved after it was first drawn"

        # Its Width field takes the click that opens its editor, then the keys; Create takes one
        # click, right after the typing, makes the document of the typed width and paints nothing
        # under it.
        click(WIDTH_FIELD)
        for _ in range(6): call("ui.key", key="Backspace")
        call("ui.type", text="300")
        shot("clicks-new-width.png")
        click(CREATE_BUTTON)
        assert dialogs() == [], "Create took more than a click"
        doc = c.ask("engine.execute", {"command": "document.inspect"})["result"]
        assert doc["width"] == 300, ("the Width field took no single click", doc["width"])
        assert doc["history"] == ["Open"] and not doc["canUndo"], \
            ("the click on Create edited the new document", doc["history"])
        before = doc["history"]
        shot("clicks-created.png")

        # Filter > Blur > Gaussian Blur…: the menu is gone in the frame its item is chosen, the
        # dialog stays where it is first drawn, and OK takes one click.
        click(FILTER_MENU)
        click(BLUR_ITEM)
        shot("clicks-blur-menu.png")
        click(GAUSSIAN_BLUR_ITEM)
        shown = dialogs()
        assert [d["title"] for d in shown] == ["Gaussian Blur"], shown
        (w, h, first), (_, _, second) = rgba(shot("clicks-blur-1.png"), shot("clicks-blur-2.png"))
        assert first == second, "the Gaussian Blur dialog moved after it was first drawn"
        click(BLUR_OK_BUTTON)
        assert dialogs() == [], "OK took more than a click"
        for _ in range(400):
            if all(j["state"] != "running" for j in inspect()["jobs"]["running"]): break
        history = c.ask("engine.execute", {"command": "document.inspect"})["result"]["history"]
        assert history == before + ["Gaussian Blur"], ("a click on OK painted under it", history)
        shot("clicks-blurred.png")
        # The toolbar beside the open document.
        click(RECT_MARQUEE)
        assert inspect()["tool"] == "RectMarquee", inspect()["tool"]

        c.call("app.quit")
        assert app.wait(timeout=60) == 0, tail
    print("ui clicks: toolbar, menus, a dialog's field and its buttons take single clicks")


if __name__ == "__main__":
    main()
