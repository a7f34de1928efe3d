"""A first start in each of several system languages, end to end: the program in a fresh home
folder with no interface language chosen, the language coming from LANG alone (LC_ALL,
LC_MESSAGES and LANGUAGE unset), the default 1440 x 900 window with the home screen, screenshotted
through the control server.

German, French, Japanese and Korean translate nothing of the home screen: each window is the
English start's, pixel for pixel, its heading in English. Simplified Chinese translates the heading:
its window differs from the English one in the heading's rows only.

    ui_start_language.py <corvanthel executable>

With CORVANTHEL_LANGUAGE_SHOTS naming a folder, the screenshots are copied there.
"""
import os, shutil, sys, tempfile

from control_session import Program, bands, bare_path, differing_rows, rgba, settled_screenshot

ENGLISH = "en_US.UTF-8"
UNTRANSLATED = ("de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8", "ko_KR.UTF-8")
CHINESE = "zh_CN.UTF-8"
WINDOW = (1440, 900)
# The pixel rows the home heading may take in the default window at the default font size.
HEADING_ROWS = (100, 180)


def first_start(exe, lang):
    """The pixels of the window of a first start with LANG=`lang`, once it has settled."""
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        env = {"PATH": bare_path(tmp), "HOME": home, "XDG_RUNTIME_DIR": tmp, "LANG": lang,
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")}
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"}}, env=env)
        try:
            call = program.call
            call("ui.move", x=WINDOW[0] - 20, y=WINDOW[1] - 60)
            name = f"start-{lang.split('.')[0]}.png"
            shot = settled_screenshot(call, program.path, name, focus=False)
            path = program.path(shot["path"])
            if shots := os.environ.get("CORVANTHEL_LANGUAGE_SHOTS"):
                os.makedirs(shots, exist_ok=True)
                shutil.copy(path, os.path.join(shots, name))
            width, height, pixels = rgba(path)
            assert (width, height) == WINDOW, (lang, width, height)
            program.quit()
            return pixels
        finally:
            if program.app.poll() is None:
                program.app.kill()
                program.app.wait()


def main():
    exe = sys.argv[1]
    # The language must come from LANG: the variables read before it are taken away.
    for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
        os.environ.pop(name, None)
    english = first_start(exe, ENGLISH)
    for lang in UNTRANSLATED:
        rows = differing_rows(english, first_start(exe, lang), WINDOW[0])
        assert not rows, (f"LANG={lang}: the window differs from the English start's in rows "
                          f"{bands(rows)} (the heading in another language than English)")
    rows = differing_rows(english, first_start(exe, CHINESE), WINDOW[0])
    assert rows, f"LANG={CHINESE}: the heading is drawn in English"
    top, bottom = HEADING_ROWS
    assert all(top <= y <= bottom for y in rows), (
        f"LANG={CHINESE}: rows {bands(rows)} differ from the English start's, beyond the heading's")
    print(f"first starts: {len(UNTRANSLATED)} languages show the English home screen, Simplified "
          f"Chinese its heading in rows {bands(rows)}")


if __name__ == "__main__":
    main()
