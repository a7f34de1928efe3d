"""Every preset list outlives a restart of the real program: brush presets saved and imported, an
action recorded, a built-in gradient deleted and a gradient and a shape preset added through the
control server are written to the data directory's "Presets" folder and to the preferences file,
and the next start on the same folder lists them all again, in the same order.

    control_presets.py <corvanthel executable>
"""
import json, os, sys, tempfile, time

from control_session import Program

PREFERENCES = {"performance": {"renderingMode": "cpu"}}


def brush_names(run):
    return [p["name"] for p in run("brush.presets.list")["presets"] if not p["builtin"]]


def lists(run):
    """Every list the test changes, whole."""
    return {
        "brushes": run("brush.presets.list")["presets"],
        "actions": run("actions.list")["actions"],
        "gradients": run("gradient.presets.list")["groups"],
        "shapes": run("shape.presets.list")["groups"],
    }


def settled(read, want, what, program):
    """`read()` once it gives `want`: the store opens on a thread of its own and joins the session
    in a later frame, and the preferences file is written by a later frame too."""
    for _ in range(200):
        got = read()
        if got == want:
            return
        time.sleep(0.05)
    raise AssertionError((what, got, want, program.tail))


def stored_presets(config):
    """The "presets" member of the preferences file as it is on disk now."""
    try:
        with open(os.path.join(config, "preferences.json")) as f:
            return json.load(f).get("presets", {})
    except (OSError, ValueError):
        return {}


def mentions(value, name):
    return name in json.dumps(value)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(sys.argv[1], tmp, preferences=PREFERENCES)
        run = program.run
        run("brush.presets.save", name="Wet Sponge")
        run("brush.presets.save", name="Dry Sponge")
        # A presets file made from an export, its preset renamed (to no built-in preset's name) into
        # a group of its own.
        exported = run("edit.presets.exportImportPresets", action="export", kinds=["brushes"])
        chalk = dict(exported["data"]["brushes"][0], name="Imported Chalk", group="Imported")
        data = dict(exported["data"], brushes=[chalk], customShapes=[])
        assert run("edit.presets.exportImportPresets", action="import", data=data)["brushes"] == 1
        run("actions.record", name="Twice")
        run("actions.stop")

        builtin = run("gradient.presets.list")["groups"][0]["presets"][0]["name"]
        run("gradient.presets.edit", action="delete", preset=builtin)
        run("gradient.presets.new", name="Dusk", group="Mine",
            stops=[[0, "#203050"], [1, "#f0a040"]])
        run("shape.presets.new", name="Wedge", group="Mine", path="M 0 0 L 100 0 L 50 80")
        before = lists(run)
        assert not mentions(before["gradients"], builtin), builtin

        # Commands may run before the store has joined the session; it writes what they changed
        # when it joins. The preferences file follows a frame later.
        folder = os.path.join(program.config, "Presets")
        settled(lambda: os.path.isfile(os.path.join(folder, "actions.json")), True,
                "actions written", program)
        settled(lambda: all(mentions(stored_presets(program.config), n) for n in ("Dusk", "Wedge")),
                True, "preferences written", program)
        program.quit()

        listing = sorted(os.listdir(folder))
        assert "actions.json" in listing and "index.json" in listing, listing
        assert sum(name.endswith(".zvbrushes") for name in listing) == 2, listing
        assert not any(name.startswith(".") for name in listing), listing

        # The preferences file is the one the first run wrote.
        again = Program(sys.argv[1], tmp)
        stored = [p["name"] for p in before["brushes"] if not p["builtin"]]
        assert stored == ["Wet Sponge", "Dry Sponge", "Imported Chalk"], stored
        settled(lambda: brush_names(again.run), stored, "brush presets", again)
        after = lists(again.run)
        for key in before:
            assert after[key] == before[key], (key, before[key], after[key])
        again.quit()
        print("control presets: the Presets folder held", ", ".join(listing))


main()
