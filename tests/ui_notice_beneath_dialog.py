"""A notice that lies where a modal dialog's OK button is, end to end: a fresh home folder, the
program's own file panel (no system panel on PATH) and a 1024 x 700 window, in whose bottom-right
corner the notice of a truncated JPEG and the Filter Gallery's OK button meet. Every step is the
person's own input, sent by xdotool; the control server only looks (the notices and the box each
was drawn in, the dialogs, History, screenshots):

  the JPEG opened from the panel by its typed name, with its notice of one warning; the Filter
  Gallery from the Filter menu, its preview shown; OK clicked where it lies inside the notice's
  box. The dialog draws its button over the notice, the click closes it, its filter is one History
  row, and the notice stays until dismissed.

    ui_notice_beneath_dialog.py <corvanthel executable>

With CORVANTHEL_NOTICE_SHOTS naming a folder, the screenshot of the dialog over the notice is
copied there.
"""
import os, shutil, subprocess, sys, tempfile

from control_session import Program, bare_path, rgba, settled_screenshot
from ui_first_session import Person, wait_for

WINDOW = (1024, 700)
FILTER_MENU = (232, 12)
FILTER_GALLERY_ITEM = (268, 126)
# The gallery fills the window down to its bottom edge, so that its buttons' row ends where the
# notices' corner starts: OK, a little above its middle, lies inside the notice's box.
GALLERY_OK_BUTTON = (743, 656)
# The accent fill of a default button in the default theme.
ACCENT = (10, 132, 255)
RESTING_POINT = (700, 12)


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        # A JPEG cut off in its image data: it opens with one warning, shown as a notice.
        whole = os.path.join(tmp, "whole.jpg")
        subprocess.run(["convert", "-size", "320x240", "gradient:#2040c0-#40c080", "-quality",
                        "90", whole], check=True)
        with open(whole, "rb") as f:
            data = f.read()
        with open(os.path.join(home, "scan.jpg"), "wb") as f:
            f.write(data[:len(data) * 2 // 3])
        env = {"PATH": bare_path(tmp), "HOME": home, "XDG_RUNTIME_DIR": tmp,
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")}
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"},
                                                 "interface": {"language": "en"}}, env=env)
        try:
            session(program)
        finally:
            if program.app.poll() is None:
                program.app.kill()
                program.app.wait()
    print("notice beneath a dialog: OK of the Filter Gallery takes the click through the notice")


def session(program):
    """The steps of the person, with the program started."""
    call = program.call
    person = Person(program.app.pid)

    def inspect():
        return call("ui.inspect")

    def look(what):
        """Waits as a person looks before the next click: two frames drawn since now."""
        before = inspect()["frame"]
        wait_for(lambda: inspect()["frame"] >= before + 2, f"the frames after {what}",
                 tries=1200)

    def seen(check, what):
        value = wait_for(check, what, tries=1200)
        look(what)
        return value

    def panel():
        for d in inspect()["dialogs"]:
            if "__filePanel" in d.get("fields", {}): return d
        return None

    person.resize(WINDOW)
    wait_for(lambda: inspect()["window"]["width"] == WINDOW[0], "the smaller window")

    # The JPEG, opened from the program's own panel by its typed name.
    person.move(RESTING_POINT)
    person.key("ctrl+o")
    seen(panel, "the open panel")
    person.type("scan.jpg")
    wait_for(lambda: (panel() or {}).get("fields", {}).get("name") == "scan.jpg",
             "the typed name")
    person.key("Return")
    wait_for(lambda: (inspect()["document"] or {}).get("name") == "scan.jpg", "the JPEG",
             tries=1200)
    notice = seen(lambda: [n for n in inspect()["notices"] if n["rect"] is not None],
                  "the notice drawn")
    assert [n["title"] for n in notice] == ["Opened scan.jpg with 1 warning"], notice

    # Filter > Filter Gallery…, looked at once its preview is shown.
    person.click(FILTER_MENU)
    look("the Filter menu")
    person.click(FILTER_GALLERY_ITEM)
    wait_for(lambda: inspect()["distort"]["gallery"] is not None, "the Filter Gallery",
             tries=1200)
    wait_for(lambda: ((inspect()["distort"]["gallery"] or {}).get("previewMs") or 0) > 0,
             "the Filter Gallery's preview", tries=1200)
    wait_for(lambda: all(j["state"] != "running" for j in inspect()["jobs"]["running"]),
             "the preview's job", tries=1200)
    person.move(RESTING_POINT)
    look("the Filter Gallery")

    # The notice is still there, and its box holds the point of OK that is clicked.
    shown = inspect()["notices"]
    assert len(shown) == 1 and shown[0]["rect"] is not None, shown
    x0, y0, x1, y1 = shown[0]["rect"]
    x, y = GALLERY_OK_BUTTON
    assert x0 < x < x1 and y0 < y < y1, \
        ("the notice must lie over OK for the test to hold", shown[0]["rect"])
    shot = settled_screenshot(call, program.path, "notice-gallery.png")
    if shots := os.environ.get("CORVANTHEL_NOTICE_SHOTS"):
        os.makedirs(shots, exist_ok=True)
        shutil.copy(program.path(shot["path"]), os.path.join(shots, "notice-gallery.png"))
    width, _, pixels = rgba(program.path(shot["path"]))
    at = 4 * (y * width + x)
    drawn = tuple(pixels[at:at + 3])

    before = program.run("document.inspect")["history"]
    person.click(GALLERY_OK_BUTTON)
    closed = True
    try:
        wait_for(lambda: inspect()["distort"]["gallery"] is None, "OK of the Filter Gallery",
                 tries=600)
    except AssertionError:
        closed = False
    assert closed, f"the click on OK did not reach it (the pixel under it was {drawn})"
    assert drawn == ACCENT, f"OK was not drawn over the notice: {drawn} under the pointer"
    wait_for(lambda: program.run("document.inspect")["history"] == before + ["Colored Pencil"],
             "the gallery's filter in History", tries=1200)
    # The notice stays until it is dismissed.
    assert [n["title"] for n in inspect()["notices"]] == \
        ["Opened scan.jpg with 1 warning"], inspect()["notices"]
    program.quit()


if __name__ == "__main__":
    main()
