"""A person's saves at a window started with --control, by keys sent to the window by xdotool
as a keyboard sends them, in the person's own folder outside automation's roots, with the
program's own file panel (no system panel). Three sessions, each of a JPEG the person opens and
automation gives a layer painted red:

  Ctrl+S asks before it flattens the layers into the JPEG: Escape writes nothing, Enter (Flatten
  and Save) writes the composite, and the document stays changed, so that Ctrl+W still asks;
  Save As shows JPEG, proposes the document's stem and writes a PSD (layers and all) under a
  name typed with .psd, and a JPEG under a name typed without an extension;
  Save As to PNG-24 writes its PNG where the person names it, while automation's own export to
  the same folder is refused.

Automation only watches and prepares the document. The files written are read back with
ImageMagick. Screenshots are kept in the folder named by CORVANTHEL_PANEL_SHOTS when it is set.

    ui_person_saves.py <corvanthel executable>
"""
import os, shutil, subprocess, sys, tempfile, time, traceback

from control_session import Program, bare_path, identify, rgba, settled_screenshot, wait_for

WIDTH, HEIGHT = 1280, 800
# The middle of the 64 x 48 picture, where the red layer shows.
CENTRE = 4 * (24 * 64 + 32)


class Session:
    """The program under control, the person's folder with building.jpg open in it, and the
    person's keys."""

    def __init__(self, exe, tmp):
        self.mine = os.path.join(tmp, "home", "Pictures")
        os.makedirs(self.mine)
        self.picture = os.path.join(self.mine, "building.jpg")
        subprocess.run(["convert", "-size", "64x48", "gradient:#2040c0-#40c080", "-quality", "90",
                        self.picture], check=True)
        env = {"PATH": bare_path(tmp), "HOME": os.path.join(tmp, "home"), "XDG_RUNTIME_DIR": tmp,
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")}
        self.program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"},
                                                      "interface": {"language": "en"}}, env=env)
        self.call, self.run = self.program.call, self.program.run
        assert self.call("ui.resize", width=WIDTH, height=HEIGHT) is None
        # The person opens the JPEG; automation gives it a layer painted red.
        self.person("key", "ctrl+o")
        wait_for(lambda: self.dialog_with("__filePanel"), "the program's own open panel")
        self.choose(self.picture)
        wait_for(lambda: (self.call("ui.inspect")["document"] or {}).get("name") ==
                 "building.jpg", "the person's picture opened")
        self.run("layer.new.layer", name="paint")
        self.run("edit.fill", contents="color", color="#c83c28")

    def shoot(self, name):
        shot = settled_screenshot(self.call, self.program.path, name)
        if shots := os.environ.get("CORVANTHEL_PANEL_SHOTS"):
            os.makedirs(shots, exist_ok=True)
            shutil.copy(self.program.path(shot["path"]), os.path.join(shots, name))

    def dialog_with(self, key):
        for d in self.call("ui.inspect")["dialogs"]:
            if key in d.get("fields", {}): return d
        return None

    def person(self, *args):
        """Input as a person gives it: the pointer over the window, then keys."""
        subprocess.run(["xdotool", "mousemove", str(WIDTH // 2), str(HEIGHT - 40)], check=True)
        subprocess.run(["xdotool", *args], check=True)

    def choose(self, typed):
        """The person types a path into the open panel's name field and presses Enter."""
        self.person("key", "--delay", "30", "ctrl+a")
        self.person("type", "--delay", "20", typed)
        wait_for(lambda: (self.dialog_with("__filePanel") or {}).get("fields", {}).get("name")
                 == typed, "the typed path in the panel")
        self.person("key", "Return")
        wait_for(lambda: self.dialog_with("__filePanel") is None, "the panel to close")

    def save_as(self, typed, suggested, format=None):
        """Save As by the person's keys, with `format` picked in the dialog when given: the panel
        proposes `suggested`, and the person types `typed`."""
        self.person("key", "ctrl+shift+s")
        form = wait_for(lambda: self.dialog_with("__saveAs"), "the Save As dialog")
        if format is not None:
            assert self.call("ui.dialog.set", dialog=form["id"], field="format",
                             value=format) is None
        self.person("key", "Return")
        panel = wait_for(lambda: self.dialog_with("__filePanel"), "the save panel of Save As")
        assert panel["fields"]["name"] == suggested, panel["fields"]
        self.choose(os.path.join(self.mine, typed))
        return form

    def documents(self):
        return self.run("session.inspect")["documents"]


def stamp(path):
    with open(path, "rb") as f:
        return os.stat(path).st_mtime_ns, f.read()


def red_in_the_middle(path):
    red, green, blue = rgba(path)[2][CENTRE:CENTRE + 3]
    return red > 170 and green < 100 and blue < 100


def flatten_question(s):
    # Ctrl+S asks before the layers go flat into the JPEG; Escape writes nothing.
    original = stamp(s.picture)
    s.person("key", "ctrl+s")
    question = wait_for(lambda: s.dialog_with("__flatten"), "the flatten question")
    assert question["title"] == "Ondrel", question
    s.shoot("person-flatten-question.png")
    s.person("key", "Escape")
    wait_for(lambda: s.dialog_with("__flatten") is None, "the question to close")
    time.sleep(0.5)
    assert stamp(s.picture) == original, "Escape wrote the JPEG"

    # Enter flattens and saves: the JPEG holds the red layer over the gradient, and the
    # document, whose layers the file does not hold, stays changed.
    s.person("key", "ctrl+s")
    wait_for(lambda: s.dialog_with("__flatten"), "the flatten question again")
    s.person("key", "Return")
    wait_for(lambda: stamp(s.picture) != original, "the flattened JPEG")
    assert identify(s.picture, "%m %w %h") == "JPEG 64 48", identify(s.picture, "%m %w %h")
    assert red_in_the_middle(s.picture), rgba(s.picture)[2][CENTRE:CENTRE + 4]
    assert s.documents()[0]["dirty"], s.documents()
    assert len(s.run("document.inspect")["layers"]) == 2, s.run("document.inspect")

    # Ctrl+W asks, and No closes the document.
    s.person("key", "ctrl+w")
    time.sleep(1.0)
    assert len(s.documents()) == 1, "Ctrl+W closed a changed document without asking"
    s.person("key", "n")
    wait_for(lambda: not s.documents(), "the document to close")


def save_as_by_name(s):
    # Save As of the JPEG shows JPEG and proposes the document's stem; a name typed with .psd
    # gets a PSD with both layers.
    form = s.save_as("edited.psd", "building.jpg")
    assert form["fields"]["format"] == "jpeg", form["fields"]["format"]
    edited = os.path.join(s.mine, "edited.psd")
    wait_for(lambda: os.path.exists(edited), "the person's PSD")
    frames = identify(edited, "%m\n").split()
    assert frames == ["PSD"] * 3, frames  # the composite and the two layers
    wait_for(lambda: s.call("ui.inspect")["status"] == "Saved " + edited, "the PSD's status")
    # A name without an extension gets the extension of the format the dialog shows.
    s.save_as("plain", "edited.jpg", format="jpeg")
    plain = os.path.join(s.mine, "plain.jpg")
    wait_for(lambda: os.path.exists(plain), "the person's JPEG")
    assert identify(plain, "%m %w %h") == "JPEG 64 48", identify(plain, "%m %w %h")
    assert sorted(os.listdir(s.mine)) == ["building.jpg", "edited.psd", "plain.jpg"], \
        os.listdir(s.mine)


def web_save_as_under_control(s):
    # Save As to PNG-24 writes a PNG where the person names it, although automation's roots lie
    # elsewhere.
    s.save_as("web", "building.png", format="png24")
    web = os.path.join(s.mine, "web.png")
    wait_for(lambda: os.path.exists(web), "the person's PNG")
    assert identify(web, "%m %w %h") == "PNG 64 48", identify(web, "%m %w %h")
    assert red_in_the_middle(web), rgba(web)[2][CENTRE:CENTRE + 4]
    wait_for(lambda: s.call("ui.inspect")["status"] == "Saved " + web, "the PNG's status")
    # Automation's own export to the person's folder is refused.
    refused = os.path.join(s.mine, "automation.png")
    reply = s.program.ask("engine.execute", {"command": "file.export.saveForWebLegacy",
                                             "params": {"format": "png24", "path": refused}})
    assert not reply["ok"] and "disabled" in reply["error"], reply
    assert not os.path.exists(refused), "automation wrote outside its roots"


def close_after_flatten(s):
    # Ctrl+W, Yes, Flatten and Save: the JPEG is written once and the document closes, with no
    # second round of questions.
    original = stamp(s.picture)
    s.person("key", "ctrl+w")
    time.sleep(1.0)
    s.person("key", "y")
    wait_for(lambda: s.dialog_with("__flatten"), "the flatten question within the close")
    s.person("key", "Return")
    wait_for(lambda: not s.documents(), "the document to close after Flatten and Save")
    assert stamp(s.picture) != original, "Flatten and Save wrote nothing"
    written = stamp(s.picture)
    time.sleep(1.0)
    assert stamp(s.picture) == written, "the JPEG was written again"
    assert not [d for d in s.call("ui.inspect")["dialogs"]], s.call("ui.inspect")["dialogs"]


def saved_selection_asks(s):
    # One layer again, and a saved selection: Ctrl+S names what the JPEG cannot hold, Escape
    # writes nothing, Save Anyway writes and leaves the document changed.
    s.run("layer.delete")
    s.run("select.all")
    s.run("select.saveSelection")
    s.run("select.deselect")
    original = stamp(s.picture)
    s.person("key", "ctrl+s")
    question = wait_for(lambda: s.dialog_with("__flatten"), "the question before the save")
    assert "alpha channels" in question["fields"]["message"], question["fields"]["message"]
    assert question["fields"]["__ok"] == "Save Anyway", question["fields"]
    s.shoot("person-losses-question.png")
    s.person("key", "Escape")
    wait_for(lambda: s.dialog_with("__flatten") is None, "the question to close")
    time.sleep(0.5)
    assert stamp(s.picture) == original, "Escape wrote the JPEG"
    s.person("key", "ctrl+s")
    wait_for(lambda: s.dialog_with("__flatten"), "the question again")
    s.person("key", "Return")
    wait_for(lambda: stamp(s.picture) != original, "the JPEG written anyway")
    assert s.documents()[0]["dirty"], s.documents()


def unchanged_and_named(s):
    # Saved as a PNG-24 under a new name: the title names the new file, and Ctrl+S with nothing
    # changed since writes nothing.
    s.run("layer.delete")
    s.save_as("renamed", "building.png", format="png24")
    renamed = os.path.join(s.mine, "renamed.png")
    wait_for(lambda: os.path.exists(renamed), "the person's PNG")
    wait_for(lambda: s.documents()[0]["name"] == "renamed.png", "the document named after its file")
    assert not s.documents()[0]["dirty"], s.documents()
    written = stamp(renamed)
    s.person("key", "ctrl+s")
    wait_for(lambda: s.call("ui.inspect")["status"].startswith("No changes to save"),
             "the status of a save with nothing to save")
    assert stamp(renamed) == written, "an unchanged document was written again"


def main():
    exe = sys.argv[1]
    failed = []
    for scenario in (flatten_question, save_as_by_name, web_save_as_under_control,
                     close_after_flatten, saved_selection_asks, unchanged_and_named):
        with tempfile.TemporaryDirectory() as tmp:
            s = Session(exe, tmp)
            try:
                scenario(s)
            except AssertionError:
                failed.append(scenario.__name__)
                traceback.print_exc()
            try:
                s.program.quit()
            except AssertionError:
                # After a failed scenario the program may not quit as asked: the next one runs.
                if not failed or failed[-1] != scenario.__name__: raise
                s.program.app.kill()
                s.program.app.wait()
    assert not failed, failed
    print("person saves: the flatten question, Save As by the typed name, a PNG at a window "
          "under control, a close answered by Flatten and Save, a saved selection asked about, "
          "an unchanged document left alone")


main()
