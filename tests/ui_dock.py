"""The window's chrome end to end through the control server of the real program: screenshots
in the Ondrel and Pearl themes compared with stored PNGs of the window with Properties floating
(toolbar, the Rectangular Marquee's options bar, Color above Layers), an open fly-out, the
History group floated and docked back by its Dock button, a six-layer document with one group
open and one closed, and a 400-point dock column asked for by automation; then a restart with the
same configuration folder shows the arrangement and the theme it was left in.

    ui_dock.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import json, os, sys, tempfile

from control_session import FLOATING_PANELS, Program, compare_with_golden, settled_screenshot

# The window of 1280 × 800 points: the title bar (32) and the options bar (36) above, the
# 40-point toolbar at the left, the 290-point dock column at the right edge with its 36-point
# rail beside it; the documents take what is left, 40..954 across and 68..800 down.
CENTRAL_RIGHT, CENTRAL_TOP = 1280 - 290 - 36, 32 + 36
# The lasso slot, third in the toolbar's column: 8 points of margin, the 14-point header and its
# 4 points of space, then 29 points a slot.
LASSO_SLOT = (20, CENTRAL_TOP + 8 + 14 + 4 + 2 * 29 + 14)
# History, the second floating group, opens 24 points further than the first, 332 left of the
# canvas's right edge and 44 below its top; its Dock button ends the 322-point header row inside
# a 5-point frame.
HISTORY = (CENTRAL_RIGHT - 332 + 24, CENTRAL_TOP + 44 + 24)
HISTORY_DOCK_BUTTON = (HISTORY[0] + 5 + 322 - 13, HISTORY[1] + 5 + 9)
# Over the empty canvas area, where the pointer shows no tooltip.
NOWHERE = (300, 600)


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        prefs = {"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"}, "interface": {"language": "en"},
                 "general": {"autoShowHomeScreen": False}}
        program = Program(exe, tmp, preferences=prefs)
        call, run = program.call, program.run
        call("ui.resize", width=1280, height=800)

        def shoot(name):
            shot = call("ui.screenshot", path=name)
            compare_with_golden(os.path.join(program.work, shot["path"]), name, failures)

        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme, tool="RectMarquee")
            shoot(f"dock-default-{theme}.png")
            call("ui.click", x=LASSO_SLOT[0], y=LASSO_SLOT[1], button="secondary")
            call("ui.move", x=NOWHERE[0], y=NOWHERE[1])  # no tooltip over it; it stays open
            shoot(f"dock-flyout-{theme}.png")
            call("ui.key", key="Escape")

        call("ui.set", theme="ondrel")
        call("ui.set", panels={"history": True})
        shoot("dock-history-floating-ondrel.png")
        call("ui.click", x=HISTORY_DOCK_BUTTON[0], y=HISTORY_DOCK_BUTTON[1])
        call("ui.move", x=NOWHERE[0], y=NOWHERE[1])
        shoot("dock-history-docked-ondrel.png")

        # Six layers: the background, two layers, a closed group of one and an open group of one.
        run("file.new", width=300, height=200, background="white", name="Six")
        for name, kind in (("Sky", "layer"), ("Ground", "layer"), ("Closed", "group"),
                           ("Detail", "layer"), ("Open", "group"), ("Inside", "layer")):
            run(f"layer.new.{kind}", name=name)
        doc = call("ui.inspect")["document"]
        by_name = {}

        def walk(layers):
            for layer in layers:
                by_name[layer["name"]] = layer["id"]
                walk(layer.get("children", []))
        walk(doc["layers"])
        run("layer.moveTo", layer=by_name["Detail"], target=by_name["Closed"], position="into")
        run("layer.moveTo", layer=by_name["Inside"], target=by_name["Open"], position="into")
        run("layer.setExpanded", layer=by_name["Closed"], expanded=False)
        run("layer.setExpanded", layer=by_name["Open"], expanded=True)
        run("layer.select", layer=by_name["Sky"], mode="replace")
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            shoot(f"dock-layers-{theme}.png")

        call("ui.set", theme="ondrel", dockWidth=400)
        shoot("dock-width-400-ondrel.png")
        window = call("ui.inspect")["window"]
        program.quit()

        # The same configuration folder: the arrangement comes back.
        with open(os.path.join(program.config, "preferences.json")) as f:
            stored = json.load(f)["panelLayout"]
        assert stored["dock"]["floating"] == ["properties"], stored
        assert stored["panels"]["history"] is True, stored
        again = Program(exe, tmp, preferences=None)
        restarted = again.call("ui.inspect")
        assert restarted["panels"]["history"] is True
        assert restarted["theme"] == "Ondrel", restarted["theme"]  # the theme it was left in
        again.call("ui.resize", width=1280, height=800)
        # Settled: a floating window takes its place once the resized layout held.
        shot = settled_screenshot(again.call, again.path, "again.png")
        compare_with_golden(os.path.join(again.work, shot["path"]), "dock-restarted-ondrel.png",
                            failures)
        again.quit()
        del window
    assert not failures, failures
    print("ui dock: the default window, a fly-out, History floated and docked back, six layers "
          "and a 400-point dock in screenshots, and the arrangement kept across a restart")


main()
