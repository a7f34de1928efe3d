"""Free Transform through the control server of the real program: "ui.menu.invoke" opens a
session on a copy of the Background, a corner dragged through "ui.pointer" scales it, the overlay
(the scaled content over what stays, the box, its handles and the reference point) matches the
stored frame within 2/255, and Enter commits pixels equal to those of "edit.transform" sent
directly with the same quad. Escape leaves the history as it was, and an undo inside a session
steps the session, not the document. In warp mode a mesh anchor is dragged and a split placed,
the warped overlay matches its stored frame, and Enter commits the same pixels as the direct warp.
A Move Tool drag shows the layer moving before its release and lands on the same pixels as
"layer.translate". A Vudura Zazi session takes three pins and commits the same pixels as
"edit.puppetWarp", and a Perspective Warp of two linked planes the same pixels as
"edit.perspectiveWarp".

    ui_transform.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import sys, tempfile

from control_session import FLOATING_PANELS, Program, compare_with_golden, rgba


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"}})
        call, run = program.call, program.run
        run("file.new", width=200, height=100, background="white", name="Transformed")
        run("select.rect", x=40, y=20, width=60, height=40)
        run("tools.setColors", background="#d02020")
        run("edit.clear")
        run("select.deselect")
        run("layer.duplicate")
        history = lambda: run("document.inspect")["history"]
        before = history()

        def invoke(id):
            return call("ui.menu.invoke", id=id)

        def corner_drag(to):
            call("ui.pointer", events=[{"x": 200, "y": 100, "kind": "down"},
                                       {"x": (200 + to[0]) / 2, "y": (100 + to[1]) / 2},
                                       {"x": to[0], "y": to[1]},
                                       {"x": to[0], "y": to[1], "kind": "up"}])

        opened = invoke("edit.freeTransform")["transform"]
        assert opened["rect"] == [0, 0, 200, 100], opened
        assert opened["mode"] == "free" and opened["made"] is None, opened
        layer = opened["layer"]
        # A corner dragged without modifiers scales in proportion.
        corner_drag((150, 75))
        quad = [[0, 0], [150, 0], [150, 75], [0, 75]]
        # An undo inside the session steps it back, not the document; a redo forward again.
        stepped = invoke("edit.undo")
        assert stepped["transform"]["quad"] == [[0, 0], [200, 0], [200, 100], [0, 100]], stepped
        assert history() == before
        assert invoke("edit.redo")["transform"]["quad"] == quad
        shot = call("ui.screenshot", path="transform-overlay-ondrel.png")
        compare_with_golden(program.path(shot["path"]), "transform-overlay-ondrel.png", failures)
        call("ui.key", key="Enter")
        after = history()
        assert len(after) == len(before) + 1, after
        committed = rgba(program.path(call("ui.screenshot", path="committed.png")["path"]))

        # The same quad sent directly gives the same pixels.
        run("edit.undo")
        run("edit.transform", layer=layer, rect=[0, 0, 200, 100], quad=quad,
            interpolation="bicubic")
        direct = rgba(program.path(call("ui.screenshot", path="direct.png")["path"]))
        assert committed == direct, "the committed transform differs from the direct command"

        # Escape cancels without a trace.
        before = history()
        invoke("edit.freeTransform")
        corner_drag((120, 60))
        call("ui.key", key="Escape")
        assert history() == before, history()

        # Warp mode: the box (the layer as the direct command left it) becomes a one-patch mesh;
        # its bottom-right anchor dragged in and a
        # crosswise split placed, the warped content shows with its mesh, and Enter commits
        # pixels equal to "edit.transform.warp" sent directly with the same warp.
        invoke("view.zoomIn")
        before = history()
        warped = invoke("edit.transform.warp")["transform"]
        assert warped["warp"]["style"] == "custom", warped
        assert warped["rect"] == [0, 0, 150, 75], warped
        call("ui.pointer", events=[{"x": 150, "y": 75, "kind": "down"}, {"x": 140, "y": 70},
                                   {"x": 125, "y": 60}, {"x": 125, "y": 60, "kind": "up"}])
        split = call("ui.menu.invoke", id="edit.transform.splitWarpCrosswise",
                     params={"at": [75, 37]})["transform"]
        mesh = split["warp"]["mesh"]
        assert len(mesh["us"]) == 5 and len(mesh["vs"]) == 5, mesh
        assert history() == before
        shot = call("ui.screenshot", path="transform-warp-ondrel.png")
        compare_with_golden(program.path(shot["path"]), "transform-warp-ondrel.png", failures)
        call("ui.key", key="Enter")
        assert len(history()) == len(before) + 1, history()
        committed = rgba(program.path(call("ui.screenshot", path="warp-committed.png")["path"]))
        run("edit.undo")
        run("edit.transform.warp", layer=split["layer"], rect=split["rect"], warp=split["warp"],
            interpolation="bicubic")
        direct = rgba(program.path(call("ui.screenshot", path="warp-direct.png")["path"]))
        assert committed == direct, "the committed warp differs from the direct command"

        puppet(program, failures)
        perspective(program, failures)
        move(program, failures)
        program.quit()
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ui transform: overlay, commit equal to the direct command, undo inside, cancel and warp")


def move(program, failures):
    """A Move Tool drag of a layer through "ui.pointer": while the pointer is held the layer shows
    moved (snapped to the canvas centre, with its smart guide) and the document is unchanged,
    matching the stored frame; the release makes one step whose pixels equal "layer.translate"
    sent directly with the same offset."""
    call, run = program.call, program.run
    run("file.new", width=200, height=100, background="white", name="Moved")
    run("layer.new.layer")
    run("select.rect", x=40, y=20, width=60, height=40)
    run("edit.fill", color=[0.82, 0.13, 0.13])
    run("select.rect", x=60, y=30, width=20, height=20)
    run("edit.fill", color=[0.13, 0.38, 0.82])
    run("select.deselect")
    for _ in range(3):
        call("ui.menu.invoke", id="view.zoomIn")
    history = lambda: run("document.inspect")["history"]
    before = history()
    call("ui.pointer", tool="move",
         events=[{"x": 70, "y": 40, "kind": "down"}, {"x": 85, "y": 47}, {"x": 100, "y": 55}])
    assert history() == before
    shot = call("ui.screenshot", path="move-drag-ondrel.png")
    compare_with_golden(program.path(shot["path"]), "move-drag-ondrel.png", failures)
    call("ui.pointer", events=[{"x": 100, "y": 55, "kind": "up"}])
    assert len(history()) == len(before) + 1, history()
    committed = rgba(program.path(call("ui.screenshot", path="move-committed.png")["path"]))
    run("edit.undo")
    run("layer.translate", dx=30, dy=15)
    direct = rgba(program.path(call("ui.screenshot", path="move-direct.png")["path"]))
    assert committed == direct, "the committed move differs from the direct command"


def puppet(program, failures):
    """Vudura Zazi on the canvas: three pins dropped through "ui.pointer", one dragged, the bent
    layer with its mesh and pins matching the stored frames in both themes, and Enter committing
    one step whose pixels equal "edit.puppetWarp" sent directly with the same pins."""
    call, run = program.call, program.run
    run("file.new", width=200, height=100, background="white", name="Puppet")
    run("select.rect", x=30, y=20, width=140, height=60)
    run("tools.setColors", background="#2060d0")
    run("edit.clear")
    run("select.deselect")
    run("layer.duplicate")
    for _ in range(3):
        call("ui.menu.invoke", id="view.zoomIn")
    history = lambda: run("document.inspect")["history"]
    before = history()
    opened = call("ui.menu.invoke", id="edit.puppetWarp")["puppet"]
    assert opened["pins"] == [] and opened["triangles"] > 0, opened
    for x, y in ((40, 30), (40, 70)):
        call("ui.pointer", events=[{"x": x, "y": y, "kind": "down"}, {"x": x, "y": y, "kind": "up"}])
    call("ui.pointer", events=[{"x": 160, "y": 50, "kind": "down"}, {"x": 165, "y": 60},
                               {"x": 170, "y": 75}, {"x": 170, "y": 75, "kind": "up"}])
    session = call("ui.inspect")["distort"]["puppet"]
    assert len(session["pins"]) == 3 and session["selected"] == 2, session
    assert session["pins"][2]["dst"] == [170, 75], session
    assert history() == before
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"puppet-pins-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"puppet-pins-{theme}.png", failures)
    call("ui.set", theme="ondrel")
    call("ui.key", key="Enter")
    assert call("ui.inspect")["distort"]["puppet"] is None
    assert len(history()) == len(before) + 1, history()
    committed = rgba(program.path(call("ui.screenshot", path="puppet-committed.png")["path"]))
    run("edit.undo")
    run("edit.puppetWarp", layer=session["layer"], pins=session["pins"], mode=session["mode"],
        density=session["density"], expansion=session["expansion"])
    direct = rgba(program.path(call("ui.screenshot", path="puppet-direct.png")["path"]))
    assert committed == direct, "the committed puppet warp differs from the direct command"


def perspective(program, failures):
    """Perspective Warp on the canvas: two planes drawn through "ui.pointer" and linked along
    their shared edge, the layout and then the warp with "auto" straightening matching the
    stored frames in both themes, and Enter committing one step whose pixels equal
    "edit.perspectiveWarp" sent directly with the same planes."""
    call, run = program.call, program.run
    run("file.new", width=200, height=100, background="white", name="Planes")
    for x in range(0, 200, 20):
        run("select.rect", x=x, y=0, width=10, height=100)
        run("tools.setColors", background="#20a040" if x % 40 else "#d08020")
        run("edit.clear")
    run("select.deselect")
    run("layer.duplicate")
    for _ in range(3):
        call("ui.menu.invoke", id="view.zoomIn")
    history = lambda: run("document.inspect")["history"]
    before = history()
    opened = call("ui.menu.invoke", id="edit.perspectiveWarp")["perspective"]
    assert opened["mode"] == "layout" and opened["planes"] == [], opened
    drag = lambda a, b: call("ui.pointer", events=[{"x": a[0], "y": a[1], "kind": "down"},
                                                   {"x": b[0], "y": b[1]},
                                                   {"x": b[0], "y": b[1], "kind": "up"}])
    drag((20, 15), (100, 85))
    drag((180, 85), (101, 16))
    layout = call("ui.inspect")["distort"]["perspective"]
    assert len(layout["planes"]) == 2, layout
    assert layout["planes"][1]["src"][0] == [100, 15], layout
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"perspective-layout-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"perspective-layout-{theme}.png", failures)
    warp = lambda request: call("ui.menu.invoke", id="edit.perspectiveWarp", params={"ui": request})
    assert warp({"mode": "warp"})["mode"] == "warp"
    drag((180, 15), (170, 30))
    drag((20, 85), (35, 80))
    warped = warp({"straighten": "auto"})
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"perspective-warp-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"perspective-warp-{theme}.png", failures)
    call("ui.set", theme="ondrel")
    assert history() == before
    call("ui.key", key="Enter")
    assert call("ui.inspect")["distort"]["perspective"] is None
    assert len(history()) == len(before) + 1, history()
    committed = rgba(program.path(call("ui.screenshot", path="persp-committed.png")["path"]))
    run("edit.undo")
    run("edit.perspectiveWarp", layer=warped["layer"], planes=warped["planes"])
    direct = rgba(program.path(call("ui.screenshot", path="persp-direct.png")["path"]))
    assert committed == direct, "the committed perspective warp differs from the direct command"


main()
