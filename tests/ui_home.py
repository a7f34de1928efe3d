"""The home screen and the clicks that open files, end to end through the control server of the
real program: screenshots of the home screen with recent-file cards in the Ondrel and Pearl
themes compared with stored PNGs, "ui.click" on a recent card opening its file, "ui.click" on
Open answered with the gate's refusal (no panel opens for automation), a person's click on Open
(xdotool) opening what the open panel answers (a stub that answers a path the test chooses), and
a background opening drawn with its placeholder tab and progress card while its file is still
being read, then arriving.

    ui_home.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import base64, os, struct, subprocess, sys, tempfile, time

from control_session import FLOATING_PANELS, Program, compare_with_golden, magick, settled_screenshot

WIDTH, HEIGHT = 1280, 800
# Where the home screen puts things in a window of that size, in points, below the 32-point
# title bar (before the chrome's bands): the first recent card (the sidebar is 220 wide, the main area starts 56 further and
# 80 from the top, the cards below the title and the "Recent" row) and the sidebar's Open button.
# The home screen stands in what the chrome leaves: right of the 40-point toolbar and below the
# 36-point options bar.
FIRST_CARD = (366 + 40, 322 + 36)
OPEN_BUTTON = (110 + 40, 252 + 36)
# A place where the pointer hovers nothing, below the progress card.
NOWHERE = (640, 700)
# The two indeterminate progress bars whose segment moves with time, the card's (8 points high)
# and the status bar's (6): the pixel rows each may touch, with a row of edge smoothing on
# either side.
MOVING_BARS = (10, 8)


def wait_for(check, what, tries=600):
    for _ in range(tries):
        value = check()
        if value: return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        # The open panel: a stand-in for zenity that answers the path written to `answer`.
        stubs = os.path.join(tmp, "stubs")
        os.mkdir(stubs)
        answer = os.path.join(tmp, "answer")
        asked = os.path.join(tmp, "asked")
        with open(os.path.join(stubs, "zenity"), "w") as f:
            f.write(f'#!/bin/sh\necho >> "{asked}"\ncat "{answer}"\n')
        os.chmod(os.path.join(stubs, "zenity"), 0o755)
        # The recent files are recorded by their workspace paths, which the program resolves in
        # its working folder when a card is clicked.
        # The English interface, whose catalog translates the home title.
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"},
                                                 "interface": {"language": "en"}},
                          env={"PATH": stubs + os.pathsep + os.environ["PATH"],
                               # no session bus, whose file chooser portal would come first
                               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")},
                          in_work=True)
        call, run = program.call, program.run

        def choose(path):
            with open(answer, "w") as f:
                f.write(path + "\n")

        def document():
            """The active document's name and size, or none."""
            reply = program.ask("engine.execute", {"command": "document.inspect"})
            if not reply["ok"]: return None
            doc = reply["result"]
            return doc["name"], doc["width"], doc["height"]

        def close_all():
            if call("ui.inspect")["document"] is not None:
                run("file.closeAll")

        # The window at a fixed size, so that the screenshots and the clicks line up.
        assert call("ui.resize", width=WIDTH, height=HEIGHT) is None

        def window_size():
            png = base64.b64decode(call("ui.screenshot", focus=False)["base64"])
            return struct.unpack(">II", png[16:24]) == (WIDTH, HEIGHT)
        wait_for(window_size, f"a window of {WIDTH}x{HEIGHT}", tries=100)

        # Three recent files, opened by automation, each leaving its thumbnail.
        pictures = [("dunes.png", "gradient:#f5d08a-#b45309", "240x160"),
                    ("lagoon.jpg", "gradient:#22d3ee-#1e3a8a", "200x200"),
                    ("meadow.tif", "gradient:#bef264-#166534", "160x240")]
        for name, fill, size in pictures:
            magick("-size", size, fill, "-fill", "white", "-draw", "circle 60,60 60,30",
                   program.path(name))
            call("app.open", path=name)
        close_all()

        failures = []
        # The pointer rests where it hovers nothing: a card's tooltip would come after a delay.
        call("ui.move", x=NOWHERE[0], y=NOWHERE[1])
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            shot = settled_screenshot(call, program.path, f"home-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"home-{theme}.png", failures)
        call("ui.set", theme="ondrel")

        # A click on the first card opens the newest recent file.
        assert call("ui.click", x=FIRST_CARD[0], y=FIRST_CARD[1]) is None
        assert wait_for(document, "the recent file to open") == ("meadow.tif", 160, 240)
        close_all()

        # Automation's click on Open gets no panel: the gate's refusal, and nothing opens.
        magick("-size", "96x64", "xc:#7c3aed", program.path("chosen.png"))
        choose(program.path("chosen.png"))
        clicked = program.ask("ui.click", {"x": OPEN_BUTTON[0], "y": OPEN_BUTTON[1]})
        assert clicked == {"ok": False, "error": "automation command `file.open` uses ambient "
                           "filesystem paths and is disabled; use capability-scoped document "
                           "methods"}, clicked
        assert not os.path.exists(asked), "the panel program ran for automation's click"
        assert document() is None

        # A person's click on Open opens what the panel answers.
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(program.app.pid)], capture_output=True, text=True,
                                check=True).stdout.split()[0]
        geometry = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
            check=True).stdout.split())

        def person_click(at):
            """A click as a person gives it, the pointer then resting where it hovers nothing."""
            def move(to):
                return ["mousemove", "--sync", str(int(geometry["X"]) + to[0]),
                        str(int(geometry["Y"]) + to[1])]
            subprocess.run(["xdotool", *move(at), "click", "1", *move(NOWHERE)], check=True)

        person_click(OPEN_BUTTON)
        assert wait_for(document, "the chosen file to open") == ("chosen.png", 96, 64)
        close_all()

        # A file that is still being written: its opening waits in the background with a
        # placeholder tab and a progress card, then arrives when the file is complete.
        slow = program.path("slow.png")
        os.mkfifo(slow)
        choose(slow)
        person_click(OPEN_BUTTON)
        assert call("ui.move", x=NOWHERE[0], y=NOWHERE[1]) is None
        jobs = wait_for(lambda: call("ui.inspect")["jobs"]["opening"], "the opening to start")
        assert [(j["name"], j["path"]) for j in jobs] == [("slow.png", slow)], jobs
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            shot = settled_screenshot(call, program.path, f"opening-{theme}.png",
                                      moving=MOVING_BARS)
            compare_with_golden(program.path(shot["path"]), f"opening-{theme}.png", failures,
                                moving=MOVING_BARS)
        call("ui.set", theme="ondrel")
        with open(slow, "wb") as f:
            f.write(magick("-size", "48x32", "xc:#0ea5e9", "png:-"))
        assert wait_for(document, "the slow file to open") == ("slow.png", 48, 32)
        assert call("ui.inspect")["jobs"]["opening"] == []

        program.quit()
        assert not failures, failures
    print("ui home: home screen in two themes, a recent card and Open clicked, a background "
          "opening with its card")


main()
