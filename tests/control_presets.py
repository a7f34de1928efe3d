"""The user's brush presets and recorded actions outlive a restart of the real program: a preset
saved and an action recorded through the control server are written to the data directory's
"Presets" folder, and the next start on the same folder holds both, in the same order.

    control_presets.py <corvanthel executable>
"""
import os, sys, tempfile, time

from control_session import Program

PREFERENCES = {"performance": {"renderingMode": "cpu"}}


def brush_names(run):
    return [p["name"] for p in run("brush.presets.list")["presets"] if not p["builtin"]]


def action_names(run):
    return [a["name"] for a in run("actions.list")["actions"]]


def settled(read, want, what, program):
    """`read()` once it gives `want`: the store opens on a thread of its own and joins the session
    in a later frame."""
    for _ in range(200):
        got = read()
        if got == want:
            return
        time.sleep(0.05)
    raise AssertionError((what, got, want, program.tail))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(sys.argv[1], tmp, preferences=PREFERENCES)
        run = program.run
        run("brush.presets.save", name="Wet Sponge")
        run("brush.presets.save", name="Dry Sponge")
        run("actions.record", name="Twice")
        run("actions.stop")
        # Commands may run before the store has joined the session; it writes what they changed
        # when it joins.
        folder = os.path.join(program.config, "Presets")
        settled(lambda: os.path.isfile(os.path.join(folder, "actions.json")), True,
                "actions written", program)
        program.quit()

        listing = sorted(os.listdir(folder))
        assert "actions.json" in listing and "index.json" in listing, listing
        assert any(name.endswith(".zvbrushes") for name in listing), listing
        assert not any(name.startswith(".") for name in listing), listing

        again = Program(sys.argv[1], tmp, preferences=PREFERENCES)
        settled(lambda: brush_names(again.run), ["Wet Sponge", "Dry Sponge"], "brush presets", again)
        assert action_names(again.run) == ["Twice"], action_names(again.run)
        again.quit()
        print("control presets: the Presets folder held", ", ".join(listing))


main()
