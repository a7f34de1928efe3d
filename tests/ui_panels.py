"""The dock's panels end to end through the control server of the real program: Navigator and
History over a test image with the Brush options and their preset chip, Info with the pointer on
the image beside the Actions list, Color and Swatches, Properties of the document, of an
adjustment layer and the Adjustments grid, the Layers rows (nested groups, a mask, badges, a long
name) and the Channels list (two alpha channels and the quick mask), each with the status bar,
then the Brush Settings window at each of its sections and its Brushes tab in both views, the
four floating preset windows and the Gradients and Patterns tabs; screenshots in the Ondrel and
Pearl themes compared with stored PNGs within 2/255. The image is written by ImageMagick.

    ui_panels.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import os, sys, tempfile

from control_session import Program, compare_with_golden, magick

PREFERENCES = {"performance": {"renderingMode": "cpu"}, "interface": {"language": "en"},
               "general": {"autoShowHomeScreen": False}}
# Every group docked, in the column's order; which show is chosen by the panel flags.
DOCKED = {"floating": []}
# Only the groups named here show in the column.
NO_GROUPS = {"color": False, "properties": False, "layers": False, "navigator": False,
             "history": False}
# Over the image, which the window fits into the canvas: the yellow circle's centre.
ON_IMAGE = (417, 375)
NOWHERE = (120, 760)


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences=PREFERENCES)
        call, run = program.call, program.run
        call("ui.resize", width=1280, height=800)
        # Without the date chunks, whose texts the document does not keep: no notice to wait for.
        magick("-size", "320x240", "gradient:#2f6fb3-#c2410c", "-fill", "#f2c12e",
               "-draw", "circle 80,60 80,20", "-fill", "#1b1b1b",
               "-draw", "rectangle 180,40 280,70", "-define", "png:exclude-chunks=date,time",
               os.path.join(program.work, "scene.png"))
        call("app.open", path="scene.png")
        # Three undo steps, one of them undone: the History list has a row in the past's colour.
        for name in ("Sky", "Ground", "Detail"):
            run("layer.new.layer", name=name)
        run("edit.undo")

        def shoot(name, groups, tabs, pointer=NOWHERE):
            for theme in ("ondrel", "pearl"):
                call("ui.set", theme=theme, tool="Brush", dock=DOCKED,
                     panels={**NO_GROUPS, **groups}, dockTabs=tabs)
                call("ui.move", x=pointer[0], y=pointer[1])
                shot = call("ui.screenshot", path=f"{name}-{theme}.png")
                compare_with_golden(program.path(shot["path"]), f"{name}-{theme}.png", failures)

        shoot("panels-navigator-history", {"navigator": True, "history": True},
              {"navigator": 0, "history": 0})
        shoot("panels-info-actions", {"navigator": True, "history": True},
              {"navigator": 2, "history": 1}, pointer=ON_IMAGE)
        inspected = call("ui.inspect")
        assert inspected["tool"] == "Brush", inspected["tool"]
        shoot("panels-color", {"color": True, "layers": True}, {"color": 0})
        shoot("panels-swatches", {"color": True, "layers": True}, {"color": 1})
        # No layer active: Properties shows the document's.
        run("select.deselectLayers")
        shoot("panels-document", {"properties": True, "layers": True}, {"properties": 0})
        shoot("panels-adjustments", {"properties": True, "layers": True}, {"properties": 1})
        run("layer.newAdjustmentLayer.brightnessContrast")
        shoot("panels-adjustment-layer", {"properties": True, "layers": True}, {"properties": 0})
        # The Layers panel: nested groups open and closed, masks, badges and a long name.
        run("file.new", width=300, height=200, background="white", name="Rows")
        for name, kind in (("Masked", "layer"), ("Outer", "group"), ("Inner", "group"),
                           ("Deep", "layer"), ("Shut", "group"), ("Hidden inside", "layer"),
                           ("A layer with a name far too long for the row it stands in", "layer")):
            run(f"layer.new.{kind}", name=name)
        by_name = {}

        def walk(layers):
            for layer in layers:
                by_name[layer["name"]] = layer["id"]
                walk(layer.get("children", []))
        walk(call("ui.inspect")["document"]["layers"])
        run("layer.moveTo", layer=by_name["Inner"], target=by_name["Outer"], position="into")
        run("layer.moveTo", layer=by_name["Deep"], target=by_name["Inner"], position="into")
        run("layer.moveTo", layer=by_name["Hidden inside"], target=by_name["Shut"],
            position="into")
        for group, expanded in (("Outer", True), ("Inner", True), ("Shut", False)):
            run("layer.setExpanded", layer=by_name[group], expanded=expanded)
        run("layer.select", layer=by_name["Masked"], mode="replace")
        run("layer.layerMask.revealAll")
        run("layer.setProps", layer=by_name["Masked"], blend="Multiply", locks={"all": True})
        long_name = "A layer with a name far too long for the row it stands in"
        run("layer.setProps", layer=by_name[long_name], color="green")
        shoot("panels-layers", {"layers": True}, {"layers": 0})
        # The Channels panel of an RGB document with two alpha channels and the quick mask.
        run("channel.new")
        run("channel.new")
        run("channel.target", channel="composite")
        run("channel.setVisible", channel=1, visible=False)
        run("select.editInQuickMaskMode", on=True)
        shoot("panels-channels", {"layers": True}, {"layers": 1})
        brush_window(program, failures)
        preset_windows(program, failures)
        periphery(program, failures)
        program.quit()
    assert not failures, failures
    print("ui panels: Navigator, History, Info, Actions, Color, Swatches, the document's and an "
          "adjustment layer's Properties, the Adjustments grid, the Brush options with the chip, "
          "the Layers rows, the Channels list, the status bar, the Brush Settings window, the Layer "
          "Comps tab, artboards, the Timeline window and the slice overlay in screenshots")


def brush_window(program, failures):
    """The Brush Settings window at each of its thirteen sections and the Brushes tab in list and
    grid view, over a few presets in two groups, in a smaller window to keep the images small."""
    call, run = program.call, program.run
    run("select.editInQuickMaskMode", on=False)
    call("ui.resize", width=1000, height=800)
    presets = (("Soft Round", "", {"size": 45, "hardness": 0}),
               ("Hard Round", "", {"size": 13, "hardness": 1}),
               ("Flat Ellipse", "Shapes", {"size": 30, "roundness": 0.35, "angle": 30}),
               ("Textured", "Shapes", {"size": 60, "hardness": 0.4,
                                       "texture": {"enabled": True}}))
    for name, group, brush in presets:
        run("tools.setBrush", brush=brush)
        run("brush.presets.save", name=name)
        if group:
            run("brush.presets.move", name=name, group=group)
    run("tools.setBrush", preset="Soft Round")
    run("tools.setBrush", brush={"locks": {"texture": True}})
    for theme in ("ondrel", "pearl"):
        run("tools.setBrush", brush={"shapeDynamics": {"enabled": True},
                                     "transfer": {"enabled": True}})
        for section in range(13):
            call("ui.set", theme=theme, tool="Brush", dock=DOCKED, panels={
                **NO_GROUPS, "brush_settings": True}, brushTab=0, brushSection=section)
            call("ui.move", x=NOWHERE[0], y=NOWHERE[1])
            name = f"brush-section-{section:02d}-{theme}.png"
            shot = call("ui.screenshot", path=name)
            compare_with_golden(program.path(shot["path"]), name, failures)
        # The picked preset is the brush in use again: its row and tile show it.
        run("tools.setBrush", preset="Soft Round")
        for view in ("list", "grid"):
            call("ui.set", theme=theme, tool="Brush", dock=DOCKED, panels={
                **NO_GROUPS, "brush_settings": True}, brushTab=1, brushesView=view)
            call("ui.move", x=NOWHERE[0], y=NOWHERE[1])
            name = f"brush-presets-{view}-{theme}.png"
            shot = call("ui.screenshot", path=name)
            compare_with_golden(program.path(shot["path"]), name, failures)


def preset_windows(program, failures):
    """The four floating preset windows side by side from the canvas's right edge, then the dock's
    Gradients and Patterns tabs, in both themes."""
    call = program.call
    call("ui.resize", width=1280, height=800)
    windows = ("styles", "shapes", "toolPresets", "cloneSource")
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme, tool="Brush", dock=DOCKED, panels={**NO_GROUPS, "color": True,
                                                                 "brush_settings": False})
        for kind in windows:
            assert call("ui.menu.invoke", id=f"window.panel.{kind}", params={"show": True}) == \
                {"visible": True}
        call("ui.move", x=NOWHERE[0], y=NOWHERE[1])
        shot = call("ui.screenshot", path=f"preset-windows-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"preset-windows-{theme}.png", failures)
        for kind in windows:
            call("ui.menu.invoke", id=f"window.panel.{kind}", params={"show": False})
        assert call("ui.menu.invoke", id="window.panel.gradients", params={"show": True}) == \
            {"visible": True}
        shot = call("ui.screenshot", path=f"preset-gradients-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"preset-gradients-{theme}.png", failures)
        assert call("ui.menu.invoke", id="window.panel.patterns", params={"show": True}) == \
            {"visible": True}
        shot = call("ui.screenshot", path=f"preset-patterns-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"preset-patterns-{theme}.png", failures)


# The apply column of the Layer Comps tab's second row ("Hidden"), in the 1280 x 800 window.
HIDDEN_COMP_APPLY = (1010, 169)


def periphery(program, failures):
    """The Layer Comps tab with three comps, a document with two artboards and its pasteboard,
    the Timeline window, and the slice overlay with user and automatic slices, in both themes; a
    click in a comp's apply column hides the layer as "layerComp.apply" of that comp does."""
    call, run = program.call, program.run
    call("ui.resize", width=1280, height=800)

    def shoot(name, groups, tabs, tool="Brush"):
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme, tool=tool, dock=DOCKED, panels={**NO_GROUPS, **groups},
                 dockTabs=tabs)
            call("ui.move", x=NOWHERE[0], y=NOWHERE[1])
            shot = call("ui.screenshot", path=f"{name}-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"{name}-{theme}.png", failures)

    run("file.new", width=400, height=300, background="white", name="Comps")
    run("layer.new.layer", name="Top")
    run("layerComp.new", name="Everything")
    run("layer.hideLayers")
    run("layerComp.new", name="Hidden")
    run("layer.showLayers")
    run("layerComp.new", name="A comp with a name long enough to wrap in its row")
    shoot("periphery-comps", {"history": True, "layers": True}, {"history": 2})
    call("ui.click", x=HIDDEN_COMP_APPLY[0], y=HIDDEN_COMP_APPLY[1])
    document = call("ui.inspect")["document"]
    shown = {layer["name"]: layer["visible"] for layer in document["layers"]}
    assert shown == {"Top": False, "Background": True}, shown
    assert document["lastAppliedComp"] == 2, document["lastAppliedComp"]

    run("file.new", width=800, height=500, background="white", name="Boards")
    run("layer.new.artboard", x=40, y=40, width=300, height=400, name="Phone")
    run("layer.new.artboard", x=400, y=100, width=360, height=240, name="Card")
    shoot("periphery-artboards", {"layers": True}, {"layers": 0})

    run("file.new", width=320, height=240, background="white", name="Clip")
    run("timeline.create", duration=30, fps=30.0)
    run("timeline.setFrame", frame=14)
    call("ui.menu.invoke", id="window.panel.timeline", params={})
    shoot("periphery-timeline", {"layers": True}, {"layers": 0})
    call("ui.menu.invoke", id="window.panel.timeline", params={})

    run("file.new", width=400, height=300, background="white", name="Web")
    run("slice.new", rect=[40, 30, 160, 100])
    run("slice.new", rect=[240, 150, 120, 110])
    shoot("periphery-slices", {"layers": True}, {"layers": 0}, tool="SliceSelect")


main()
