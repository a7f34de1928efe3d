"""Automation's file roads through the control server of the real program, against paths a hostile
client may send and a document with layers: a path holding a NUL opens and replaces nothing, a
named pipe in the read root is refused at once while the other clients are still served, the
colour commands that reach profile files or the preferences are refused, and a layered document saved as TIFF carries its layers in the file (TIFF tag 37724, found here by a
walk over the file's directory of its own) and opens again with them.

    control_files.py <corvanthel executable>
"""
import os, socket, struct, sys, tempfile

from control_session import Connection, Program, identify, magick

LAYERS_TAG = 37724


def tiff_tags(path):
    """The tag numbers of the first image directory of a classic TIFF file."""
    with open(path, "rb") as f:
        data = f.read()
    order = {b"II": "<", b"MM": ">"}[data[:2]]
    magic, first = struct.unpack(order + "HI", data[2:8])
    assert magic == 42, magic
    (count,) = struct.unpack(order + "H", data[first:first + 2])
    return [struct.unpack(order + "H", data[first + 2 + 12 * i:first + 4 + 12 * i])[0]
            for i in range(count)]


def layer_names(run):
    return [layer["name"] for layer in run("document.inspect")["layers"]]


def nul_paths(program):
    ask, call, run = program.ask, program.call, program.run
    magick("-size", "8x6", "xc:rgb(10,20,30)", program.path("ok.png"))
    run("file.new", width=16, height=12, background="white", name="keep")
    call("app.save", path="keep.zorvik")
    with open(program.path("keep.zorvik"), "rb") as f:
        kept = f.read()
    for method, path in (("app.open", "ok.png\0zzz"), ("app.save", "keep.zorvik\0.png")):
        reply = ask(method, {"path": path})
        assert reply == {"ok": False, "error": "automation path rejected: NUL characters are not "
                                               f"allowed: `{path}`"}, (method, reply)
    with open(program.path("keep.zorvik"), "rb") as f:
        assert f.read() == kept, "the bundle was overwritten"
    assert sorted(os.listdir(program.work)) == ["keep.zorvik", "ok.png"], os.listdir(program.work)
    assert run("document.inspect")["name"] == "keep.zorvik", "another document was opened"


def named_pipe(program):
    os.mkfifo(program.path("pipe"))
    # Its own connection with a short time-out: a program that waits for a writer answers never.
    opener = Connection(program.port, program.token, program.tail, timeout=20)
    try:
        reply = opener.ask("app.open", {"path": "pipe"})
    except socket.timeout:
        # Release the waiting reader so that the program can be asked to quit.
        writer = os.open(program.path("pipe"), os.O_WRONLY | os.O_NONBLOCK)
        os.close(writer)
        raise AssertionError("app.open of a named pipe waited for a writer")
    assert reply == {"ok": False,
                     "error": "automation read path is not a regular file: `pipe`"}, reply
    other = program.connect()
    assert isinstance(other.call("jobs.list"), (list, dict))
    other.close()
    opener.close()


def colour_gate(program):
    """The colour commands that name profiles by path or reach the preferences are refused through
    the control server; the same commands with built-in profiles run."""
    ask, run = program.ask, program.run
    run("file.new", width=8, height=6, background="white", name="colour")
    refused = (("edit.colorSettings", {"workingRgb": "display-p3"}),
               ("view.proofSetup", {"profile": "coated-cmyk"}),
               ("color.profileMismatch", {"action": "preserve"}),
               ("edit.assignProfile", {"profile": "working"}),
               ("edit.convertToProfile", {"profile": "/tmp/x.icc"}),
               ("edit.profileInfo", {"profile": "profiles/monitor.ICM"}),
               ("view.gamutWarning", {"profile": "a/b"}))
    for command, params in refused:
        reply = ask("engine.execute", {"command": command, "params": params})
        want = (f"automation command `{command}` uses ambient filesystem paths and is disabled; "
                "use capability-scoped document methods")
        assert not reply["ok"] and want in reply["error"], (command, reply)
    assert run("edit.assignProfile", profile="display-p3")["profile"] == "Display P3"
    converted = run("edit.convertToProfile", profile="srgb")
    assert converted["mode"] == "Rgb" and converted["bpc"] is True, converted
    assert run("view.proofSetup.workingBlackPlate")["proof"] == "workingBlackPlate"
    assert run("view.gamutWarning", on=True)["on"] is True


def output_gate(program):
    """The web and print output commands write where their parameters say (and printing starts
    the spooler), so an automation client is refused them, whatever it passes; nothing is
    written."""
    ask, run = program.ask, program.run
    run("file.new", width=8, height=6, background="white", name="output")
    outside = os.path.join(program.work, "outside")
    os.makedirs(outside, exist_ok=True)
    refused = (("file.export.saveForWebLegacy",
                {"path": os.path.join(outside, "a.jpg"), "format": "jpeg"}),
               ("file.export.quickExport", {"path": os.path.join(outside, "b.png")}),
               ("file.generate.imageAssets", {}),
               ("file.print", {"output": os.path.join(outside, "c.pdf"), "dryRun": True}),
               ("file.printOneCopy", {}),
               ("file.package", {"folder": outside}),
               ("file.export.pathsToVectorArt", {"path": os.path.join(outside, "d.ai")}),
               ("file.export.exportPreferences", {"dir": outside}))
    for command, params in refused:
        reply = ask("engine.execute", {"command": command, "params": params})
        want = (f"automation command `{command}` uses ambient filesystem paths and is disabled; "
                "use capability-scoped document methods")
        assert not reply["ok"] and want in reply["error"], (command, reply)
    assert os.listdir(outside) == [], os.listdir(outside)


def layered_tiff(program):
    call, run = program.call, program.run
    run("file.new", width=40, height=30, background="white", name="layered")
    run("layer.newFillLayer.solidColor", color="#3366cc")
    run("layer.setProps", opacity=0.5, name="blue")
    run("layer.new.layer", name="top")
    run("select.rect", x=4, y=4, width=10, height=8)
    run("tools.setColors", background="#ff0000")
    run("edit.clear")
    run("select.deselect")
    names = layer_names(run)
    assert len(names) == 3, names
    saved = call("app.save", path="layers.tif")
    assert saved["path"] == "layers.tif", saved
    tif = program.path("layers.tif")
    assert LAYERS_TAG in tiff_tags(tif), tiff_tags(tif)
    # The flat image beside the layers is what other programs see.
    assert identify(tif + "[0]", "%m %w %h") == "TIFF 40 30", identify(tif + "[0]", "%m %w %h")
    opened = call("app.open", path="layers.tif")
    assert opened["name"] == "layers.tif", opened
    assert layer_names(run) == names, (layer_names(run), names)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(sys.argv[1], tmp, preferences={"performance": {"renderingMode": "cpu"}})
        nul_paths(program)
        named_pipe(program)
        colour_gate(program)
        output_gate(program)
        layered_tiff(program)
        program.quit()
        print("control files: NUL paths, a named pipe, colour profile paths and the web and print "
              "output commands refused, a layered TIFF kept its layers")


main()
