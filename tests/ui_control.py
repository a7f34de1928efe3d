"""Drives the interface's control methods end to end, through the control server of the real
program: tables of parameters and errors, the interface state setter and inspection, opening and
saving PNG, JPEG, TIFF, WebP and bundle files (checked with ImageMagick), synthesised input, and
screenshots of the window with notices in two themes compared with stored PNGs.

    ui_control.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import json, os, sys, tempfile

from control_session import FLOATING_PANELS, Program, compare_with_golden, identify, magick


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        # The CPU renderer by choice: on a software adapter the canvas draws on the CPU anyway,
        # and chosen so it shows no fall-back window over the frames.
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"}})
        work, ask, call, run = program.work, program.ask, program.call, program.run

        # Parameters and errors of the methods, with no document open.
        fields = ("tool, panels, dock, dockTabs, dockWidth, colorPanel, maskTarget, "
                  "vectorMaskTarget, selectionMode, zoom, center, fit, theme, brushSection, "
                  "brushTab, brushesView, brushSize, gradientBlendMode, gradientClassic")
        errors = [
            ("ui.Inspect", None, "unknown method `ui.Inspect`"),
            ("ui.pointer", {"events": 3}, "missing `events`"),
            ("engine.execute", None, "missing `command`"),
            ("engine.execute", [1, 2], "missing `command`"),
            ("engine.execute", {"command": "no.such"}, "unknown command `no.such`"),
            ("ui.menu.invoke", {"params": {}}, "missing `command`"),
            ("jobs.cancel", {"job": -1}, "`job` must be a job id"),
            ("jobs.cancel", {"job": 77}, "no running job 77"),
            ("ui.dialog.open", {"kind": "colorpicker"}, "unknown dialog kind `colorpicker`"),
            ("ui.dialog.open", {"kind": "Command"}, "command dialogs need `command`"),
            ("ui.dialog.set", {"dialog": 1}, "need `dialog` and `field`"),
            ("ui.dialog.set", {"dialog": 99, "field": "x"}, "no dialog 99"),
            ("ui.dialog.cancel", {"dialog": "1"}, "no such dialog"),
            ("ui.dialog.confirm", {}, "missing `dialog`"),
            ("ui.window.close", {}, "missing `window`"),
            ("ui.window.close", {"window": 3}, "no window 3"),
            ("ui.set", {"toolz": "hand"}, f"unknown field `toolz` (fields: {fields})"),
            ("ui.set", {"tool": "Chisel"}, "unknown tool `Chisel`"),
            ("app.open", {}, "missing `path`"),
            ("app.save", {"path": "x.png"}, "no document"),
            ("ui.key", {}, "missing `key`"),
            ("ui.key", {"key": "Hyper"}, "unknown key `Hyper`"),
            ("ui.type", {"text": 5}, "missing `text`"),
        ]
        for method, params, error in errors:
            reply = ask(method, params)
            assert reply == {"ok": False, "error": error}, (method, params, reply)
        # Paths outside the workspace are refused by the authorities.
        for method in ("app.open", "ui.screenshot"):
            reply = ask(method, {"path": "/etc/hostname"})
            assert not reply["ok"] and reply["error"], (method, reply)
        assert not os.path.exists("/etc/hostname.png")

        assert call("jobs.cancel") == {"cancelled": 0}
        assert call("jobs.cancel", job=None) == {"cancelled": 0}
        assert isinstance(call("jobs.list"), (list, dict))

        # The state setter and inspection; ids of dialogs come from one counter.
        assert call("ui.set", tool="Brush Tool", theme="pearl") is None
        snapshot = call("ui.inspect")
        assert snapshot["tool"] == "Brush" and snapshot["theme"] == "Pearl", snapshot
        first = call("ui.dialog.open", kind="NewDocument", fields={"width": 640})["dialog"]
        second = call("ui.dialog.open", kind="about")["dialog"]
        assert second == first + 1, (first, second)
        dialogs = call("ui.inspect")["dialogs"]
        assert [d["kind"] for d in dialogs] == ["NewDocument", "About"], dialogs
        assert dialogs[0]["fields"]["width"] == 640
        assert call("ui.dialog.cancel", dialog=first) is None
        assert call("ui.dialog.cancel", dialog=second) is None
        assert ask("ui.dialog.cancel", {"dialog": second}) == {"ok": False, "error": "no such dialog"}
        assert call("ui.set", tool="move", theme="ondrel") is None
        options = snapshot["toolOptions"]
        assert len(options) == 59 and list(options)[0] == "anti_alias" \
            and list(options)[-1] == "zoom_scrubby", options
        # Members of the state setter, each seen through the inspection.
        panels = dict(snapshot["panels"], history=True)
        rows = [
            ({"panels": {"history": True}}, lambda s: s["panels"] == panels),
            ({"gradientBlendMode": "multiply", "gradientClassic": True},
             lambda s: s["toolOptions"]["gradient_blend_mode"] == "Multiply"
             and s["toolOptions"]["gradient_classic"] is True),
            ({"tool": "ellipse"}, lambda s: s["tool"] == "EllipseMarquee"),
            ({"tool": "ellipse tool", "theme": "Midnight"},
             lambda s: s["tool"] == "EllipseShape" and s["theme"] == "Midnight"),
        ]
        for params, check in rows:
            assert call("ui.set", **params) is None
            assert check(call("ui.inspect")), params
        reply = ask("ui.set", {"tool": "brush", "theme": "nope"})
        assert reply == {"ok": False, "error": "unknown theme `nope` (ondrel, midnight, anthracite, "
                         "slate, pearl, aubergine, ocean)"}, reply
        assert call("ui.inspect")["tool"] == "Brush"
        assert call("ui.set", theme="ondrel", panels={"history": False}) is None

        # Synthesised input is answered after the frame that consumed it.
        assert call("ui.key", key="Escape") is None
        assert call("ui.key", key="Z", modifiers={"command": True}) is None
        assert call("ui.type", text="abc") is None
        assert call("ui.move", x=200, y=150) is None
        assert call("ui.click", x=5, y=5, count=2) is None
        assert call("ui.focus") is None

        # Files: written by ImageMagick, opened, saved back and read by ImageMagick.
        colour = (51, 102, 204)
        for name in ("a.png", "a.jpg", "a.tif", "a.webp"):
            extra = ["-define", "webp:lossless=true"] if name.endswith(".webp") else []
            magick("-size", "40x30", "xc:rgb(51,102,204)", *extra, os.path.join(work, name))
        run("file.new", width=24, height=16, background="white", name="bundle")
        run("layer.newFillLayer.solidColor", color="#3366cc")
        call("app.save", path="a.zorvik")
        sizes = {"a.png": (40, 30), "a.jpg": (40, 30), "a.tif": (40, 30), "a.webp": (40, 30),
                 "a.zorvik": (24, 16)}
        for name, (width, height) in sizes.items():
            opened = call("app.open", path=name)
            assert opened["path"] == name and opened["name"] == name, opened
            assert isinstance(opened["warnings"], list), opened
            doc = run("document.inspect")
            assert (doc["width"], doc["height"]) == (width, height), (name, doc)
            for out in ("png", "tif", "webp"):
                target = f"back-{name.replace('.', '-')}.{out}"
                saved = call("app.save", path=target)
                assert saved["path"] == target, saved
                found = identify(os.path.join(work, target), "%w %h %[fx:int(255*p{3,3}.r)] "
                                 "%[fx:int(255*p{3,3}.g)] %[fx:int(255*p{3,3}.b)]").split()
                assert tuple(map(int, found[:2])) == (width, height), (target, found)
                slack = 4 if name == "a.jpg" else 1
                assert all(abs(int(v) - c) <= slack for v, c in zip(found[2:], colour)), \
                    (target, found)
        # A save without a path writes back only to a layered file of the document's own.
        reply = ask("app.save", {})
        assert not reply["ok"] and reply["error"].startswith("pass `path`"), reply
        call("app.open", path="a.zorvik")
        assert call("app.save")["path"] == "a.zorvik"

        # A command that becomes a background job: without waiting the answer is the job's id,
        # at once; waiting, it is the job's result when the job ends.
        run("file.new", width=64, height=48, background="white", name="subject")
        run("select.rect", x=20, y=14, width=24, height=20)
        run("tools.setColors", background="#1a1a1a")
        run("edit.clear")  # the Background layer clears to the background colour
        run("select.deselect")
        started = call("engine.execute", command="layer.removeBackground", wait=False)
        assert started["pending"] is True and isinstance(started["job"], int), started
        for _ in range(200):
            jobs = call("ui.inspect")["jobs"]["running"]
            ended = [j for j in jobs if j["id"] == started["job"] and j["state"] != "running"]
            if ended: break
        assert ended and ended[0]["state"] == "done", jobs
        layer = ended[0]["result"]["layer"]
        run("edit.undo")
        waited = call("engine.execute", command="layer.removeBackground")
        assert waited["layer"] == layer and len(waited["bounds"]) == 4, waited
        assert call("ui.inspect")["status"] == "Remove Background"
        run("file.close")

        # Screenshots of the window with notices: the newest three stay.
        for _ in range(4):
            call("app.save", path="flat.jpg")
        notices = call("ui.inspect")["notices"]
        assert len(notices) == 3 and all(n["title"] == "Saved flat.jpg with 2 warnings"
                                         for n in notices), notices
        # The shots show the notices over an empty window: no document is open.
        run("file.closeAll")
        assert call("ui.inspect")["document"] is None
        # Over the empty document area, not the home screen that covers it by default.
        run("prefs.set", path="general.autoShowHomeScreen", value=False)
        failures = []
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            shot = call("ui.screenshot", path=f"notices-{theme}.png")
            assert shot["path"] == f"notices-{theme}.png", shot
            compare_with_golden(os.path.join(work, shot["path"]), f"notices-{theme}.png", failures)
        # A screenshot answered inline carries the same image in Base64.
        inline = call("ui.screenshot", focus=False)
        assert inline["mime"] == "image/png" and inline["base64"].startswith("iVBORw0KGgo"), \
            {k: v for k, v in inline.items() if k != "base64"}

        # Two screenshots asked at once on two connections, likely in one frame, for which the
        # window may take one image: each is answered.
        second = program.connect()
        for client in (program, second):
            client.send("ui.screenshot", {"focus": False})
        for client in (program, second):
            reply = client.receive(client.next_id)
            assert reply["ok"] and reply["result"]["mime"] == "image/png", \
                {k: v for k, v in reply.items() if k != "result"}
        second.close()

        program.quit()
        assert not failures, failures
    print("ui control: method tables, state, input, five file formats opened and saved, "
          "screenshots in two themes")


main()
