"""The path, shape and gradient tools through the control server of the real program: a
Rectangle drag makes a shape layer, four Pen clicks make a four-anchor work path, and a Gradient
drag makes a live gradient fill layer, all through "ui.pointer"; two clicks on the Properties
panel's stops editor add a colour and an opacity stop. Each screen matches its stored
frame within 2/255, and the document's layers and paths are what "document.inspect" reports.

    ui_vector.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import sys, tempfile

from control_session import FLOATING_PANELS, Program, compare_with_golden

# The ramp of the stops editor in the Properties panel of the 1440 x 900 window.
RAMP_LEFT, RAMP_WIDTH, RAMP_TOP, RAMP_BOTTOM = 795, 292, 377, 401

def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"}})
        call, run = program.call, program.run
        run("file.new", width=200, height=100, background="white", name="Vectors")
        run("tools.setColors", foreground="#2060d0", background="#ffffff")

        def drag(tool, points):
            events = [{"x": points[0][0], "y": points[0][1], "kind": "down"}]
            events += [{"x": x, "y": y} for x, y in points[1:]]
            events.append({"x": points[-1][0], "y": points[-1][1], "kind": "up"})
            call("ui.pointer", tool=tool, events=events)

        def shot(name):
            taken = call("ui.screenshot", path=name)
            compare_with_golden(program.path(taken["path"]), name, failures)

        # A rectangle shape layer.
        drag("rectangle", [(20, 20), (60, 50), (90, 70)])
        layers = run("document.inspect")["layers"]
        assert [l["kind"] for l in layers] == ["Shape", "Pixel"], layers
        shot("vector-rectangle-ondrel.png")

        # Four Pen clicks: an open work path of four corner anchors.
        for x, y in [(110, 20), (180, 20), (180, 80), (110, 80)]:
            call("ui.pointer", tool="pen", events=[{"x": x, "y": y, "kind": "down"},
                                                   {"x": x, "y": y, "kind": "up"}])
        info = run("path.info", name="work")
        knots = info["path"]["subpaths"][0]["knots"]
        assert [k["anchor"] for k in knots] == [[110, 20], [180, 20], [180, 80], [110, 80]], knots
        shot("vector-pen-path-ondrel.png")
        call("ui.key", key="Enter")

        # A gradient drag: a gradient fill layer above the shape.
        drag("gradient", [(10, 90), (100, 90), (190, 90)])
        layers = run("document.inspect")["layers"]
        assert [l["kind"] for l in layers] == ["Fill", "Shape", "Pixel"], layers
        shot("vector-gradient-ondrel.png")

        # The stops editor in Properties: a click on the ramp's lower half adds a colour stop a
        # quarter of the way along, one on its upper half an opacity stop three quarters along.
        call("ui.click", x=RAMP_LEFT + RAMP_WIDTH // 4, y=RAMP_BOTTOM - 5)
        call("ui.click", x=RAMP_LEFT + 3 * RAMP_WIDTH // 4, y=RAMP_TOP + 4)
        fill_id = run("document.inspect")["layers"][0]["id"]
        got = run("gradient.fill.get", layer=fill_id)
        assert len(got["stops"]) == 3 and abs(got["stops"][1][0] - 0.25) < 0.01, got
        assert len(got["transparency"]) == 3 and abs(got["transparency"][1][0] - 0.75) < 0.01, got
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            call("ui.move", x=400, y=700)
            shot(f"vector-gradient-stops-{theme}.png")

        program.quit()
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ui vector: a rectangle shape, a four-anchor pen path, a live gradient fill layer and its"
          " stops editor in two themes")


main()
