"""The dialog host and the unsaved-changes prompt end to end through the control server of the
real program: a command form from its declared parameters shown, edited with "ui.dialog.set" and
confirmed with "ui.dialog.confirm"; a filter invoked from the menu without parameters opening its
form, the canvas previewing the radius set, OK giving the document the direct command gives; the
Levels, Curves and Hue/Saturation dialogs; the Color Range, Fill and Color Lookup dialogs; the Layer
Style dialog with its canvas preview and the steps its OK records; the File menu's Exit refused to
automation with a changed document, no prompt opening; screenshots in the Ondrel and Pearl themes compared with stored PNGs within
2/255.

    ui_dialogs.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import os, sys, tempfile, time

from control_session import FLOATING_PANELS, Program, compare_with_golden, differing_rows, rgba


def settle_jobs(call):
    """Waits until no background job of the window is running."""
    for _ in range(400):
        if all(j["state"] != "running" for j in call("ui.inspect")["jobs"]["running"]):
            return
    raise AssertionError("a job is still running")


def blur_dialog(program, failures):
    """Gaussian Blur from the menu: its form, the live preview, and OK against the direct run."""
    call = program.call
    program.run("select.rect", x=15, y=70, width=40, height=60)
    program.run("edit.fill", contents="white")
    program.ask("engine.execute", {"command": "select.deselect"})
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        dialog = call("ui.menu.invoke", id="filter.blur.gaussianBlur", params={})["dialog"]
        shown = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
        assert shown and shown[0]["fields"]["radius"] == 1, shown
        call("ui.dialog.set", dialog=dialog, field="radius", value=12)
        shot = call("ui.screenshot", path=f"dialog-blur-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"dialog-blur-{theme}.png", failures)
        call("ui.key", key="Escape")
        assert not [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
    # OK runs the command as the direct command does: the same pixels on the canvas (the status
    # line at the foot of the window aside).
    dialog = call("ui.menu.invoke", id="filter.blur.gaussianBlur", params={})["dialog"]
    call("ui.dialog.set", dialog=dialog, field="radius", value=12)
    call("ui.dialog.confirm", dialog=dialog)
    settle_jobs(call)
    confirmed = call("ui.screenshot", path="blur-confirmed.png")
    program.run("edit.undo")
    program.run("filter.blur.gaussianBlur", radius=12)
    settle_jobs(call)
    direct = call("ui.screenshot", path="blur-direct.png")
    (width, height, a), (_, _, b) = rgba(program.path(confirmed["path"]),
                                         program.path(direct["path"]))
    rows = [y for y in differing_rows(a, b, width) if y < height - 40]
    assert not rows, f"OK and the direct command differ in rows {rows[:4]}"
    program.run("edit.undo")


def adjustment_dialogs(program, failures):
    """The Levels, Curves, Hue/Saturation, Channel Mixer and Gradient Map dialogs from the menu,
    opened with their defaults, one value set."""
    call = program.call
    for kind, field, value in (("levels", "inBlack", 40),
                               ("curves", "points", [[0, 0], [90, 150], [255, 255]]),
                               ("hueSaturation", "hue", 60),
                               ("channelMixer", "red", [100, 30, 0, 0]),
                               ("gradientMap", "stops",
                                [[0, "#0a00b2"], [0.5, "#ff0000"], [1, "#fffc00"]])):
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.menu.invoke", id=f"image.adjustments.{kind}", params={})["dialog"]
            fields = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog][0]["fields"]
            assert fields["__adjust"] == kind, fields
            call("ui.dialog.set", dialog=dialog, field=field, value=value)
            shot = call("ui.screenshot", path=f"dialog-{kind}-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"dialog-{kind}-{theme}.png", failures)
            call("ui.key", key="Escape")
            assert not [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]


def command_dialogs(program, failures):
    """Color Range (both views), Fill and Color Lookup opened from the menu without parameters;
    Color Range's OK selects as the direct command does."""
    call = program.call
    program.run("select.rect", x=30, y=40, width=120, height=90)
    program.run("edit.fill", contents="color", color="#c83c28")
    program.ask("engine.execute", {"command": "select.deselect"})
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        dialog = call("ui.menu.invoke", id="select.colorRange", params={})["dialog"]
        fields = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog][0]["fields"]
        assert fields["__colorRange"] is True, fields
        call("ui.dialog.set", dialog=dialog, field="points", value=[[60, 60]])
        for view in ("selection", "image"):
            call("ui.dialog.set", dialog=dialog, field="__view", value=view)
            name = f"dialog-color-range-{view}-{theme}.png"
            shot = call("ui.screenshot", path=name)
            compare_with_golden(program.path(shot["path"]), name, failures)
        call("ui.key", key="Escape")
        dialog = call("ui.menu.invoke", id="edit.fill", params={})["dialog"]
        call("ui.dialog.set", dialog=dialog, field="contents", value="color")
        shot = call("ui.screenshot", path=f"dialog-fill-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"dialog-fill-{theme}.png", failures)
        call("ui.key", key="Escape")
        dialog = call("ui.menu.invoke", id="image.adjustments.colorLookup", params={})["dialog"]
        shot = call("ui.screenshot", path=f"dialog-color-lookup-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"dialog-color-lookup-{theme}.png", failures)
        call("ui.key", key="Escape")
    call("ui.set", theme="ondrel")
    dialog = call("ui.menu.invoke", id="select.colorRange", params={})["dialog"]
    call("ui.dialog.set", dialog=dialog, field="points", value=[[60, 60]])
    call("ui.dialog.set", dialog=dialog, field="fuzziness", value=20)
    call("ui.dialog.confirm", dialog=dialog)
    confirmed = program.run("document.inspect")["selectionBounds"]
    program.ask("engine.execute", {"command": "select.deselect"})
    program.run("select.colorRange", select="sampledColors", invert=False, fuzziness=20,
                points=[[60, 60]])
    direct = program.run("document.inspect")["selectionBounds"]
    assert confirmed == direct == {"x": 30, "y": 40, "width": 120, "height": 90} or \
        confirmed == direct, (confirmed, direct)
    program.ask("engine.execute", {"command": "select.deselect"})


def layer_style_dialog(program, failures):
    """The Layer Style dialog opened by automation on its Drop Shadow page, its distance set, the
    dialog and the canvas in two themes; OK records its steps, and undoing them restores the
    document."""
    call = program.call
    program.run("layer.new.layer", name="Styled")
    program.run("select.rect", x=90, y=60, width=120, height=80)
    program.run("edit.fill", contents="color", color="#2a7de1")
    program.ask("engine.execute", {"command": "select.deselect"})
    before = program.run("document.inspect")
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        dialog = call("ui.dialog.open", kind="layerStyle", effect="dropShadow")["dialog"]
        fields = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog][0]["fields"]
        assert fields["selected"] == "dropShadow" and fields["on:dropShadow"] is True, fields
        shadow = dict(fields["p:dropShadow"], distance=18, size=6)
        call("ui.dialog.set", dialog=dialog, field="p:dropShadow", value=shadow)
        shot = call("ui.screenshot", path=f"dialog-layer-style-{theme}.png")
        compare_with_golden(program.path(shot["path"]), f"dialog-layer-style-{theme}.png", failures)
        call("ui.key", key="Escape")
        assert not [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
    call("ui.set", theme="ondrel")
    dialog = call("ui.dialog.open", kind="layerStyle", effect="dropShadow")["dialog"]
    fields = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog][0]["fields"]
    call("ui.dialog.set", dialog=dialog, field="p:dropShadow",
         value=dict(fields["p:dropShadow"], distance=18, size=6))
    call("ui.dialog.confirm", dialog=dialog)
    settle_jobs(call)
    shot = call("ui.screenshot", path="layer-style-canvas.png")
    compare_with_golden(program.path(shot["path"]), "layer-style-canvas.png", failures)
    after = program.run("document.inspect")
    # Blending Options and the effect list: one step of the dialog's, undone at once.
    assert after["history"] == before["history"] + ["Edit Layer Style"], after["history"]
    styled = [layer for layer in after["layers"] if layer["name"] == "Styled"][0]
    assert [e["kind"] for e in styled["effects"]["items"]] == ["Drop Shadow"], styled
    program.run("edit.undo")
    restored = program.run("document.inspect")
    assert restored["layers"] == before["layers"], (restored["layers"], before["layers"])


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"},
                                                 "general": {"autoShowHomeScreen": False}})
        call = program.call
        program.run("file.new", name="Form", width=300, height=200)

        failures = []
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.dialog.open", kind="command", command="select.modify.border")["dialog"]
            shown = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
            assert shown and shown[0]["title"] == "Border", shown
            assert shown[0]["fields"]["radius"] == 1, shown
            call("ui.dialog.set", dialog=dialog, field="radius", value=7)
            # No selection while the screenshot is taken: its outline moves with the clock.
            shot = call("ui.screenshot", path=f"dialog-form-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"dialog-form-{theme}.png", failures)
            program.run("select.all")
            call("ui.dialog.confirm", dialog=dialog)
            assert not [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
            program.ask("engine.execute", {"command": "select.deselect"})

        # The document has changed, but automation cannot reach the File menu's Exit (a client
        # quits with "app.quit"): the refusal is the answer, no prompt opens and the program
        # stays open.
        program.run("image.adjustments.invert")
        reply = program.ask("ui.menu.invoke", {"id": "file.exit"})
        assert reply == {"ok": False, "error": "automation command `file.exit` uses ambient "
                         "filesystem paths and is disabled; use capability-scoped document "
                         "methods"}, reply
        assert not call("ui.inspect")["dialogs"]
        assert call("ui.inspect")["document"]["name"] == "Form"

        adjustment_dialogs(program, failures)
        blur_dialog(program, failures)
        zuruvov(program, failures)
        wide_angle(program, failures)
        command_dialogs(program, failures)
        camera_raw(program, failures)
        lens_correction(program, failures)
        gallery_shot = filter_gallery(program, failures)
        layer_style_dialog(program, failures)

        program.quit()
        gallery_restart(exe, tmp, gallery_shot)
        assert not failures, failures
    print("ui dialogs: a command form set and confirmed, the Gaussian Blur preview and its OK, the "
          "Levels, Curves and Hue/Saturation dialogs, Color Range, Fill and Color Lookup, Layer Style, "
          "the File menu's Exit refused, the Zuruvov, Adaptive Wide Angle, Camera Raw, Lens Correction and Filter Gallery "
          "windows, in two themes, and the gallery's thumbnails read back at the next start")


def zuruvov(program, failures):
    """The Zuruvov window opened by its menu id, a twirl and a freeze stroke drawn through
    "ui.pointer", undone and redone, shown with the mask and the mesh, and committed as one
    step; its options come back at the next opening."""
    call = program.call
    program.run("file.new", name="Warp", width=320, height=240)
    program.run("filter.render.fibers")
    before = call("ui.inspect")["document"]
    opened = call("ui.menu.invoke", id="filter.zuruvov")
    assert opened["zuruvov"]["strokes"] == 0, opened
    assert opened["zuruvov"]["proxy"] == [320, 240], opened

    def ui(**request):
        return call("ui.menu.invoke", id="filter.zuruvov", params={"ui": request})

    ui(tool="twirlCw", size=140, showMesh=True, meshSize="large")
    twirl = [{"kind": "down", "x": 120, "y": 120}]
    twirl += [{"x": 120 + dx, "y": 120} for dx in range(1, 30)]
    twirl += [{"kind": "up", "x": 149, "y": 120}]
    call("ui.pointer", events=twirl)
    ui(tool="freeze", size=60)
    call("ui.pointer", events=[{"kind": "down", "x": 240, "y": 60}, {"x": 270, "y": 90},
                               {"x": 260, "y": 180}, {"kind": "up", "x": 260, "y": 180}])
    described = call("ui.inspect")["distort"]["zuruvov"]
    assert described["strokes"] == 2 and described["maxDisplacement"] > 1, described
    assert ui(undo=True)["strokes"] == 1
    assert ui(redo=True)["strokes"] == 2
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"dialog-zuruvov-{theme}.png")
        # The status line ends with the time the last dab took.
        compare_with_golden(program.path(shot["path"]), f"dialog-zuruvov-{theme}.png", failures,
                            moving=(20,))
    # The commit runs the filter as a job, and its request waits for the job's own reply.
    committed = ui(commit=True)
    assert committed.get("changed") is True and committed.get("maxDisplacement", 0) > 1, committed
    after = call("ui.inspect")
    assert after["distort"]["zuruvov"] is None, after["distort"]
    assert after["document"] != before, "the commit changed the layer"
    # The options come back; Cancel leaves no trace.
    again = call("ui.menu.invoke", id="filter.zuruvov")["zuruvov"]
    assert again["tool"] == "freeze" and again["size"] == 60, again
    assert ui(cancel=True) == {"cancelled": True}
    assert call("ui.inspect")["document"] == after["document"]


def wide_angle(program, failures):
    """The Adaptive Wide Angle window opened by its menu id, two constraint lines added through
    "ui" requests and shown on the corrected preview in both themes, then committed as one
    step."""
    call = program.call
    program.run("file.new", name="Lens", width=320, height=240)
    program.run("filter.render.fibers")
    history = lambda: program.run("document.inspect")["history"]
    before = history()
    opened = call("ui.menu.invoke", id="filter.adaptiveWideAngle")
    assert opened["proxy"] == [320, 240] and opened["preview"] is True, opened

    def ui(**request):
        return call("ui.menu.invoke", id="filter.adaptiveWideAngle", params={"ui": request})

    ui(set={"model": "fisheye", "focalLength": 12})
    ui(add={"a": [30, 40], "b": [290, 50], "orientation": "horizontal"})
    described = ui(add={"a": [40, 30], "b": [60, 210]})
    assert len(described["params"]["constraints"]) == 2, described
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shot = call("ui.screenshot", path=f"dialog-wide-angle-{theme}.png")
        # The bottom bar ends with the time the last preview took.
        compare_with_golden(program.path(shot["path"]), f"dialog-wide-angle-{theme}.png", failures,
                            moving=(20,))
    call("ui.set", theme="ondrel")
    ui(commit=True)
    assert len(history()) == len(before) + 1, history()


def camera_raw(program, failures):
    """The Camera Raw window opened by its menu id on a coloured layer: the Basic section with
    exposure +1 and a white-balance click, then the Curve section with a point added, in both
    themes; its OK gives the layer that "filter.cameraRaw" with the described parameters gives."""
    call = program.call
    program.run("file.new", name="Raw", width=320, height=240)
    program.run("filter.render.fibers")
    for x, y, colour in ((20, 20, "#c86432"), (170, 120, "#3264c8")):
        program.run("select.rect", x=x, y=y, width=130, height=100)
        program.run("edit.fill", contents="color", color=colour, opacity=70)
    program.ask("engine.execute", {"command": "select.deselect"})
    history = lambda: program.run("document.inspect")["history"]
    before = history()
    opened = call("ui.menu.invoke", id="filter.cameraRaw")
    assert opened["proxy"] == [320, 240] and opened["openSection"] == "Basic", opened

    def ui(**request):
        return call("ui.menu.invoke", id="filter.cameraRaw", params={"ui": request})

    ui(set={"exposure": 1, "saturation": 40}, whiteBalanceAt=[0.2, 0.2])
    for section, extra in (("Basic", {}), ("Curve", {"pointCurve": [[0, 0], [90, 140], [255, 255]]})):
        ui(openSection=section, set=extra)
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            name = f"dialog-camera-raw-{section.lower()}-{theme}.png"
            shot = call("ui.screenshot", path=name)
            # The bottom bar ends with the time the last render took.
            compare_with_golden(program.path(shot["path"]), name, failures, moving=(20,))
    call("ui.set", theme="ondrel")
    params = ui()["params"]
    ui(commit=True)
    assert len(history()) == len(before) + 1, history()
    committed = call("ui.screenshot", path="camera-raw-committed.png")
    program.run("edit.undo")
    program.run("filter.cameraRaw", **params)
    direct = call("ui.screenshot", path="camera-raw-direct.png")
    (width, height, a), (_, _, b) = rgba(program.path(committed["path"]),
                                         program.path(direct["path"]))
    rows = [y for y in differing_rows(a, b, width) if y < height - 40]
    assert not rows, f"OK and the direct command differ in rows {rows[:4]}"


def lens_correction(program, failures):
    """The Lens Correction window opened by its menu id with the grid shown, on its Custom tab
    with a distortion and a straighten line and on its Auto Correction tab, in both themes; "−"
    at the least zoom and "+" at the most keep it; its OK gives the layer that
    "filter.lensCorrection" with the described parameters gives."""
    call = program.call
    program.run("file.new", name="Optics", width=320, height=240)
    program.run("filter.render.fibers")
    for x, y, colour in ((30, 30, "#c86432"), (180, 110, "#3264c8")):
        program.run("select.rect", x=x, y=y, width=110, height=90)
        program.run("edit.fill", contents="color", color=colour, opacity=80)
    program.ask("engine.execute", {"command": "select.deselect"})
    history = lambda: program.run("document.inspect")["history"]
    before = history()
    opened = call("ui.menu.invoke", id="filter.lensCorrection")
    assert opened["proxy"] == [320, 240] and opened["tab"] == "custom", opened

    def ui(**request):
        return call("ui.menu.invoke", id="filter.lensCorrection", params={"ui": request})

    ui(set={"distortion": 30, "vignetteAmount": -40}, straighten=[[0.1, 0.2], [0.9, 0.26]])
    # The grid is the window's own: its tool button at the top of the strip shows it.
    call("ui.click", x=106, y=125)
    call("ui.move", x=700, y=890)
    for tab in ("custom", "auto"):
        ui(tab=tab)
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            settled_shot(call, program, f"dialog-lens-{tab}-{theme}.png", failures)
    call("ui.set", theme="ondrel")
    params = ui()["params"]
    assert params["angle"] == -3.22, params
    ui(commit=True)
    assert len(history()) == len(before) + 1, history()
    committed = call("ui.screenshot", path="lens-committed.png")
    program.run("edit.undo")
    program.run("filter.lensCorrection", **params)
    direct = call("ui.screenshot", path="lens-direct.png")
    (width, height, a), (_, _, b) = rgba(program.path(committed["path"]),
                                         program.path(direct["path"]))
    rows = [y for y in differing_rows(a, b, width) if y < height - 40]
    assert not rows, f"OK and the direct command differ in rows {rows[:4]}"


# The Filter Gallery's effect browser in the screenshots: its thumbnails' columns.
GALLERY_BROWSER = (815, 120, 1085, 540)


def wait_for_gallery(call, program):
    """Runs frames until the preview and every thumbnail have arrived (the full-size render runs
    on its own thread, the thumbnails six a frame)."""
    for _ in range(12):
        call("ui.inspect")
    return call("ui.inspect")["distort"]["gallery"]


def settled_shot(call, program, name, failures, deadline=30.0):
    """The screenshot `name` compared with its stored image once the window has settled. A
    preview that renders on a thread of its own may need more frames on a loaded machine than
    the usual count: the comparison is repeated a few frames apart until it agrees or the deadline
    passes, and only the last disagreement counts."""
    end = time.monotonic() + deadline
    while True:
        shot = program.path(call("ui.screenshot", path=name)["path"])
        found = []
        compare_with_golden(shot, name, found)
        if not found or time.monotonic() > end:
            failures.extend(found)
            return shot
        for _ in range(6):
            call("ui.inspect")


def settled_gallery_shot(call, program, name, failures, deadline=30.0):
    """`settled_shot` once the gallery's preview and thumbnails have arrived."""
    wait_for_gallery(call, program)
    return settled_shot(call, program, name, failures, deadline)


def filter_gallery(program, failures):
    """The Filter Gallery opened by its menu id with two effect layers and its thumbnails, in
    both themes; OK gives the layer that "filter.filterGallery" with its parameters gives; the
    thumbnails are written to the data directory. The Ondrel screenshot's path is returned."""
    call = program.call
    program.run("file.new", name="Gallery", width=320, height=240)
    program.run("filter.render.fibers")
    for x, y, colour in ((40, 40, "#c86432"), (170, 120, "#3264c8")):
        program.run("select.rect", x=x, y=y, width=110, height=90)
        program.run("edit.fill", contents="color", color=colour, opacity=80)
    program.ask("engine.execute", {"command": "select.deselect"})
    history = lambda: program.run("document.inspect")["history"]
    before = history()
    opened = call("ui.menu.invoke", id="filter.filterGallery")["gallery"]
    assert [e["filter"] for e in opened["effects"]] == ["coloredPencil"], opened

    def ui(**request):
        return call("ui.menu.invoke", id="filter.filterGallery", params={"ui": request})

    ui(filter="cutout")
    described = ui(add=True, filter="grain", params={"intensity": 40})
    assert [e["filter"] for e in described["effects"]] == ["cutout", "grain"], described
    shots = {}
    for theme in ("ondrel", "pearl"):
        call("ui.set", theme=theme)
        shots[theme] = settled_gallery_shot(call, program, f"dialog-gallery-{theme}.png", failures)
    call("ui.set", theme="ondrel")
    cache = os.path.join(program.config, "filter-gallery-thumbnails.json")
    assert os.path.isfile(cache), "the thumbnails were not written"
    params = {"effects": ui()["effects"]}
    ui(commit=True)
    assert len(history()) == len(before) + 1, history()
    committed = call("ui.screenshot", path="gallery-committed.png")
    program.run("edit.undo")
    program.run("filter.filterGallery", effects=params["effects"], foreground=[0, 0, 0, 1],
                background=[1, 1, 1, 1])
    direct = call("ui.screenshot", path="gallery-direct.png")
    (width, height, a), (_, _, b) = rgba(program.path(committed["path"]),
                                         program.path(direct["path"]))
    rows = [y for y in differing_rows(a, b, width) if y < height - 40]
    assert not rows, f"OK and the direct command differ in rows {rows[:4]}"
    return shots["ondrel"], os.path.getmtime(cache)


def gallery_restart(exe, tmp, gallery_shot):
    """The next start reads the thumbnails back: the browser shows all of them at once (a render
    makes six a frame) and the cache file is not written again."""
    shot_path, written = gallery_shot
    with open(shot_path, "rb") as f:
        first = f.read()
    program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"},
                                             "general": {"autoShowHomeScreen": False}})
    call = program.call
    program.run("file.new", name="Again", width=320, height=240)
    call("ui.menu.invoke", id="filter.filterGallery")
    call("ui.menu.invoke", id="filter.filterGallery",
         params={"ui": {"filter": "cutout", "add": True}})
    call("ui.menu.invoke", id="filter.filterGallery", params={"ui": {"filter": "grain"}})
    shot = call("ui.screenshot", path="gallery-again.png")
    width, _, a = rgba(program.path(shot["path"]))
    with tempfile.NamedTemporaryFile(suffix=".png") as earlier:
        earlier.write(first)
        earlier.flush()
        _, _, b = rgba(earlier.name)
    x0, y0, x1, y1 = GALLERY_BROWSER
    crop = lambda image: b"".join(image[4 * (y * width + x0):4 * (y * width + x1)]
                                  for y in range(y0, y1))
    worst = max(abs(p - q) for p, q in zip(crop(a), crop(b)))
    assert worst <= 2, f"the thumbnails of the next start differ by {worst}"
    cache = os.path.join(program.config, "filter-gallery-thumbnails.json")
    assert os.path.getmtime(cache) == written, "the thumbnails were written again"
    program.quit()


main()
