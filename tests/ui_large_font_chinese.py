"""The interface font size changed while the program runs, in Chinese, end to end: two starts in
fresh home folders with the interface language set to Simplified Chinese and the default 1440 x
900 window. In the first the person switches to the Large font size by mouse (xdotool): Edit >
Preferences > Interface, UI font size, Large, OK. The second starts with Large saved. The control
server only looks (the dialogs and their fields, screenshots).

The home heading, Chinese words and the program's name, must then be drawn in the first as in
the second, glyph for glyph: the Chinese fallback font the first loaded at the small size stays
when the fonts are made anew for the larger one, instead of its characters turning into boxes.

    ui_large_font_chinese.py <corvanthel executable>

With CORVANTHEL_FONT_SHOTS naming a folder, the two screenshots are copied there.
"""
import os, shutil, sys, tempfile, time

from control_session import TOLERANCE, Program, bare_path, rgba, settled_screenshot
from ui_first_session import Person, wait_for

WINDOW = (1440, 900)
# Where the widgets are at the default (small) font size, in points.
EDIT_MENU = (56, 12)
EDIT_MENU_MIDDLE = (150, 500)
PREFERENCES_ITEM = (91, 850)  # with the Edit menu scrolled to its end
INTERFACE_ITEM = (345, 432)
FONT_SIZE_LIST = (751, 482)
LARGE_ITEM = (674, 602)
PREFS_OK_BUTTON = (371, 703)
RESTING_POINT = (700, 12)
# The home heading at the large size, with a margin: left, top, right, bottom in points.
HEADING = (290, 130, 720, 210)
# The home's backdrop behind the heading differs from the glyphs' pixels by more than this.
INK = 40


def start(exe, tmp, interface):
    """The program in a fresh home folder of `tmp`, with `interface` as its saved interface
    preferences."""
    home = os.path.join(tmp, "home")
    os.makedirs(home)
    env = {"PATH": bare_path(tmp), "HOME": home, "XDG_RUNTIME_DIR": tmp,
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")}
    return Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"},
                                          "interface": interface}, env=env)


def heading(program, name):
    """The pixels of the home heading once the window has settled, the pointer at rest."""
    Person(program.app.pid).move(RESTING_POINT)
    time.sleep(0.1)
    shot = settled_screenshot(program.call, program.path, name)
    path = program.path(shot["path"])
    if shots := os.environ.get("CORVANTHEL_FONT_SHOTS"):
        os.makedirs(shots, exist_ok=True)
        shutil.copy(path, os.path.join(shots, name))
    width, height, pixels = rgba(path)
    assert (width, height) == WINDOW, (width, height)
    x0, y0, x1, y1 = HEADING
    return [pixels[4 * (y * width + x0):4 * (y * width + x1)] for y in range(y0, y1)]


def switched_to_large(program):
    """The person's clicks from the small font size to the large one; the heading after them."""
    call = program.call
    person = Person(program.app.pid)

    def inspect():
        return call("ui.inspect")

    def look(what):
        """Waits as a person looks before the next click: two frames drawn since now."""
        before = inspect()["frame"]
        wait_for(lambda: inspect()["frame"] >= before + 2, f"the frames after {what}",
                 tries=1200)
        time.sleep(0.1)

    def open_with(at):
        person.click(at)
        look(f"the click at {at}")

    def prefs():
        shown = inspect()["dialogs"]
        return shown[0]["fields"] if [d["title"] for d in shown] == ["Preferences"] else None

    wait_for(lambda: inspect()["window"]["width"] == WINDOW[0], "the window's size")
    look("the home screen")
    open_with(EDIT_MENU)
    person.move(EDIT_MENU_MIDDLE)
    person.wheel_down(15)
    look("the wheel")
    open_with(PREFERENCES_ITEM)
    person.click(INTERFACE_ITEM)
    wait_for(lambda: (prefs() or {}).get("section") == "interface", "Preferences > Interface",
             tries=1200)
    look("Preferences")
    assert prefs()["values"]["interface"]["uiFontSize"] == "small", prefs()["values"]
    open_with(FONT_SIZE_LIST)
    person.click(LARGE_ITEM)
    wait_for(lambda: (prefs() or {}).get("values", {}).get("interface", {}).get("uiFontSize")
             == "large", "Large in the list", tries=1200)
    look("Large")
    person.click(PREFS_OK_BUTTON)
    wait_for(lambda: inspect()["dialogs"] == [], "OK of Preferences", tries=1200)
    return heading(program, "font-switched.png")


def main():
    exe = sys.argv[1]
    results = {}
    for name, interface, session in (
            ("switched", {"language": "zh-cn"}, switched_to_large),
            ("saved", {"language": "zh-cn", "uiFontSize": "large"},
             lambda p: heading(p, "font-saved.png"))):
        with tempfile.TemporaryDirectory() as tmp:
            program = start(exe, tmp, interface)
            try:
                results[name] = session(program)
                program.quit()
            finally:
                if program.app.poll() is None:
                    program.app.kill()
                    program.app.wait()
    switched, saved = results["switched"], results["saved"]
    # The heading was drawn at all: its glyphs stand out of the backdrop in the saved start.
    backdrop = saved[0][:3]
    inked = sum(1 for row in saved for i in range(0, len(row), 4)
                if max(abs(row[i + k] - backdrop[k]) for k in range(3)) > INK)
    assert inked > 500, f"no heading drawn where it stands ({inked} pixels of ink)"
    off = sum(1 for a, b in zip(switched, saved) for p, q in zip(a, b) if abs(p - q) > TOLERANCE)
    assert off == 0, (f"the heading after the switch to Large differs from a start with Large "
                      f"saved in {off} channel values (its Chinese glyphs drawn as boxes)")
    print("large font in Chinese: the heading after the switch is drawn as at a start with it")


if __name__ == "__main__":
    main()
