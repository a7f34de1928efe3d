"""A control client in the standard library alone: it starts the editor, reads its port and token,
builds a layered document and writes a PNG and a bundle, checked by ImageMagick and zipfile."""
import re, sys, tempfile, zipfile

from control_session import Program, identify

with tempfile.TemporaryDirectory() as tmp:
    client = Program(sys.argv[1], tmp)
    run = client.run
    run("file.new", width=64, height=48, background="white", name="client")
    run("layer.newFillLayer.solidColor", color="#ff0000")
    run("layer.setProps", opacity=0.5, name="half red")
    run("layer.new.layer", name="empty")
    assert {"half red", "empty"} <= {layer["name"] for layer in run("document.inspect")["layers"]}
    client.call("app.save", path="out.png")
    client.call("app.save", path="doc.zorvik")
    client.quit()
    out = identify(client.path("out.png"), "%m %w %h %[pixel:p{5,5}]")
    assert re.fullmatch(r"PNG 64 48 srgb\(255,12[78],12[78]\)", out), out
    assert zipfile.ZipFile(client.path("doc.zorvik")).testzip() is None
    print("control client: document, layers, PNG and bundle written through the control server")
