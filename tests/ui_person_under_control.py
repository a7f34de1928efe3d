"""A person at a window started with --control keeps a person's freedom: with the control server
listening and automation's roots set, the person's own Open, Save (Ctrl+S) and Export As (keys
sent to the window by xdotool, as a keyboard sends them) reach a folder outside both roots
through the program's own file panel, as there is no system panel. Automation only watches and
prepares the document. Screenshots of the panels are kept in the folder named by
CORVANTHEL_PANEL_SHOTS when it is set.

    ui_person_under_control.py <corvanthel executable>
"""
import os, shutil, subprocess, sys, tempfile, time

from control_session import Program, bare_path, wait_for, rgba, settled_screenshot

WIDTH, HEIGHT = 1280, 800



def main():
    exe = sys.argv[1]
    shots = os.environ.get("CORVANTHEL_PANEL_SHOTS")
    with tempfile.TemporaryDirectory() as tmp:
        # No panel program on PATH and no session bus to find a portal on.
        bare = bare_path(tmp)
        home = os.path.join(tmp, "home")
        # The person's own folder, outside the automation roots (the program's work folder).
        mine = os.path.join(home, "Pictures")
        os.makedirs(mine)
        picture = os.path.join(mine, "picture.png")
        subprocess.run(["convert", "-size", "40x30", "xc:#2040c0", picture], check=True)
        env = {"PATH": bare, "HOME": home, "XDG_RUNTIME_DIR": tmp,
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")}
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"},
                                                 "interface": {"language": "en"}}, env=env)
        call, run = program.call, program.run
        assert not os.path.realpath(mine).startswith(os.path.realpath(program.work)), program.work
        assert call("ui.resize", width=WIDTH, height=HEIGHT) is None

        def shoot(name):
            shot = settled_screenshot(call, program.path, name)
            if shots:
                os.makedirs(shots, exist_ok=True)
                shutil.copy(program.path(shot["path"]), os.path.join(shots, name))

        def dialogs():
            return call("ui.inspect")["dialogs"]

        def panel():
            for d in dialogs():
                if "__filePanel" in d.get("fields", {}): return d
            return None

        def form():
            for d in dialogs():
                if "__filePanel" not in d.get("fields", {}): return d
            return None

        def person(*args):
            """Input as a person gives it: the pointer over the window, then keys."""
            subprocess.run(["xdotool", "mousemove", str(WIDTH // 2), str(HEIGHT - 40)], check=True)
            subprocess.run(["xdotool", *args], check=True)

        def choose(typed):
            """The person types a path into the open panel's name field and presses Enter."""
            person("key", "--delay", "30", "ctrl+a")
            person("type", "--delay", "20", typed)
            wait_for(lambda: (panel() or {}).get("fields", {}).get("name") == typed,
                     "the typed path in the panel")
            person("key", "Return")
            wait_for(lambda: panel() is None, "the panel to close")

        def stamp(path):
            st = os.stat(path)
            with open(path, "rb") as f:
                return st.st_ino, st.st_mtime_ns, f.read()

        # Open: Ctrl+O brings up the program's own panel; the person types the file's path.
        person("key", "ctrl+o")
        wait_for(panel, "the program's own open panel")
        shoot("person-open-panel.png")
        choose(picture)
        def opened():
            doc = call("ui.inspect")["document"] or {}
            return doc if doc.get("name") == "picture.png" else None
        wait_for(opened, "the person's picture opened")
        assert run("document.inspect")["width"] == 40
        shoot("person-opened.png")

        # Automation changes the document; the person's Ctrl+S writes it back where it came from.
        before = stamp(picture)
        run("image.adjustments.invert")
        person("key", "ctrl+s")
        wait_for(lambda: stamp(picture) != before, "the person's save of picture.png")
        inspected = call("ui.inspect")
        assert inspected["status"].startswith("Saved "), inspected["status"]
        # The file holds the inverted pixels (#2040c0 turned into #dfbf3f).
        inverted = (0xdf, 0xbf, 0x3f, 0xff)
        width, height, pixels = rgba(picture)
        assert (width, height, tuple(pixels[:4])) == (40, 30, inverted), (width, height, pixels[:4])
        assert not any(d.get("dirty") for d in run("session.inspect")["documents"]), \
            run("session.inspect")["documents"]

        # Export As: the form first (Return exports), then the program's own save panel, where
        # the person names a file in their folder.
        person("key", "ctrl+alt+shift+w")
        wait_for(form, "the Export As form")
        shoot("person-export-form.png")
        person("key", "Return")
        wait_for(panel, "the program's own save panel for the export")
        shoot("person-export-panel.png")
        exported = os.path.join(mine, "exported.png")
        choose(exported)
        wait_for(lambda: os.path.exists(exported), "the person's export")
        assert tuple(rgba(exported)[2][:4]) == inverted, "the export does not hold the document"
        assert sorted(os.listdir(mine)) == ["exported.png", "picture.png"], os.listdir(mine)
        program.quit()
    print("person under control: Open, Ctrl+S and Export As reach the person's own folder")


main()
