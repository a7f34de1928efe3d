"""Keys typed at once after the click that opens a field, end to end: the real program pinned to
one processor beside a busy process (so that its frames lag behind the input), the default
1440 x 900 window and a fresh home folder. xdotool clicks the New Document dialog's Width or
Height field and sends Ctrl+A and the digits straight after the click, in one command, six times
each, the Height's digits followed by Tab in the same command; every digit must reach the field,
and the Tab must take the focus on from the Height field, which then holds its digits with no
further input. Then a height of 0 is shown as wrong and Create makes no document of it. The
control server only looks (the dialog's fields, the open documents).

    ui_typed_fields.py <corvanthel executable>
"""
import os, stat, subprocess, sys, tempfile, time

from control_session import Connection, start
from ui_first_session import Person, wait_for

KEEP_USING_CPU = (155, 252)
FILE_MENU = (25, 12)
NEW_ITEM = (44, 42)
WIDTH_FIELD = (904, 366)
HEIGHT_FIELD = (904, 414)
CREATE_BUTTON = (362, 725)
# Checks every 50 ms for up to a minute: the program shares its processor with the busy processes
# and, under ctest, with other tests, and takes the keys late (seconds, on a loaded machine); a
# key that never arrives still fails.
LATE = 1200


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        # The program on one processor, under its own process id (the script execs it).
        pinned = os.path.join(tmp, "pinned")
        with open(pinned, "w") as f:
            f.write(f'#!/bin/sh\nexec taskset -c 0 "{exe}" "$@"\n')
        os.chmod(pinned, stat.S_IRWXU)
        env = {k: v for k, v in os.environ.items()
               if k not in ("CORVANTHEL_CONFIG_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME")}
        env["HOME"] = home
        app, port, token, tail = start(pinned, [], env)
        c = Connection(port, token, tail)
        call = c.call
        person = Person(app.pid)

        def inspect():
            return call("ui.inspect")

        def fields():
            shown = inspect()["dialogs"]
            assert [d["kind"] for d in shown] == ["NewDocument"], shown
            return shown[0]["fields"]

        def type_at_once(at, text):
            """Clicks `at` and sends Ctrl+A and `text` (a tab in it as Tab) in the same xdotool
            command, with no pause after the click."""
            target = person._at(at)
            # No synchronous move to where the pointer already is (it would wait 15 s for a
            # motion that never comes).
            move = [] if target == person.pointer else ["mousemove", "--sync", *target]
            subprocess.run(["xdotool", *move, "click", "1", "key", "--delay", "0", "ctrl+a", "type",
                            "--delay", "0", text], check=True)
            person.pointer = target

        wait_for(lambda: inspect()["window"]["width"] == 1440, "the window's size")
        if inspect()["gpuFallbackNotice"] is not None:
            person.click(KEEP_USING_CPU)
            wait_for(lambda: inspect()["gpuFallbackNotice"] is None, "Keep Using CPU")
        # The menu is drawn before its item is clicked, as a person sees it first.
        before = inspect()["frame"]
        person.click(FILE_MENU)
        wait_for(lambda: inspect()["frame"] >= before + 2, "the File menu", tries=LATE)
        time.sleep(0.1)
        person.click(NEW_ITEM)
        wait_for(lambda: [d["kind"] for d in inspect()["dialogs"]] == ["NewDocument"],
                 "the New Document dialog", tries=LATE)
        # ... and the dialog is drawn before its fields are clicked.
        before = inspect()["frame"]
        wait_for(lambda: inspect()["frame"] >= before + 2, "the New Document dialog drawn",
                 tries=LATE)
        time.sleep(0.1)

        # A busy process on the same processor, as on a loaded machine: the frame that reads the
        # click then comes after the keys have arrived.
        hogs = [subprocess.Popen(["taskset", "-c", "0", sys.executable, "-c", "while True: pass"])
                for _ in range(2)]
        lost = []
        for n in range(6):
            width, height = str(801 + n), str(601 + n)
            type_at_once(WIDTH_FIELD, width)
            # The Tab comes straight behind the digits, in the click's frame on the loaded
            # processor: it leaves the field the click opened, and no input after it is needed
            # for the field to take its digits.
            type_at_once(HEIGHT_FIELD, height + "\t")
            # The window system may hand the keys over a little later on the loaded processor.
            typed = (int(width), int(height))
            try:
                wait_for(lambda: (fields()["width"], fields()["height"]) == typed, "the sizes",
                         tries=LATE)
            except AssertionError:
                lost.append((typed, (fields()["width"], fields()["height"])))
        for hog in hogs:
            hog.kill()
            hog.wait()
        assert not lost, f"keys typed after the click were lost (typed, then held): {lost}"

        # A height of 0 stays 0, is shown as wrong, and Create makes nothing.
        type_at_once(HEIGHT_FIELD, "0")
        person.key("Tab")
        wait_for(lambda: fields()["height"] == 0, "the height of 0")
        person.click(CREATE_BUTTON)
        frame = inspect()["frame"]
        wait_for(lambda: inspect()["frame"] >= frame + 2, "two frames after Create")
        assert fields()["height"] == 0, "Create closed the dialog of a height of 0"
        assert inspect()["views"] == [], ("Create made a document", inspect()["views"])
        person.key("Escape")
        wait_for(lambda: inspect()["dialogs"] == [], "the dialog closed by Escape")

        c.call("app.quit")
        assert app.wait(timeout=60) == 0, tail
    print("typed fields: keys sent at once after the click reach the field; a size of 0 makes"
          " no document")


if __name__ == "__main__":
    main()
