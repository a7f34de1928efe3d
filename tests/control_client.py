"""A control client in the standard library alone: it starts the editor, reads its port and token,
builds a layered document and writes a PNG and a bundle, checked by ImageMagick and zipfile."""
import json, os, re, socket, subprocess, sys, tempfile, threading, zipfile

with tempfile.TemporaryDirectory() as tmp:
    app = subprocess.Popen([sys.argv[1], "--control", "0", "--automation-read-root", tmp, "--automation-write-root", tmp],
                           stderr=subprocess.PIPE, text=True, env=dict(os.environ, CORVANTHEL_CONFIG_DIR=tmp + "/config"))
    seen = {}
    while "port" not in seen:
        line = app.stderr.readline()
        assert line, "the program ended before its control server listened"
        found = re.match(r"corvanthel: (?:control token: (?P<token>[0-9a-f]{64})$|control server listening on "
                         r"127\.0\.0\.1:(?P<port>\d+))|", line).groupdict()
        seen |= {key: value for key, value in found.items() if value}
    log = []
    threading.Thread(target=lambda: log.extend(app.stderr), daemon=True).start()
    stream = socket.create_connection(("127.0.0.1", int(seen["port"]))).makefile("rw", encoding="utf-8")
    def call(method, **params):
        call.id = getattr(call, "id", 0) + 1
        stream.write(json.dumps({"id": call.id, "method": method, "params": params}) + "\n")
        stream.flush()
        reply = json.loads(stream.readline())
        assert reply["ok"] and reply["id"] == call.id, (method, params, reply)
        return reply["result"]
    call("auth", token=seen["token"])
    run = lambda command, **params: call("engine.execute", command=command, params=params)
    run("file.new", width=64, height=48, background="white", name="client")
    run("layer.newFillLayer.solidColor", color="#ff0000")
    run("layer.setProps", opacity=0.5, name="half red")
    run("layer.new.layer", name="empty")
    assert {"half red", "empty"} <= {layer["name"] for layer in run("document.inspect")["layers"]}
    call("app.save", path="out.png")
    call("app.save", path="doc.zorvik")
    call("app.quit")
    assert app.wait(timeout=60) == 0, "".join(log[-40:])
    out = subprocess.run(["identify", "-format", "%m %w %h %[pixel:p{5,5}]", tmp + "/out.png"], capture_output=True, text=True).stdout
    assert re.fullmatch(r"PNG 64 48 srgb\(255,12[78],12[78]\)", out), out
    assert zipfile.ZipFile(tmp + "/doc.zorvik").testzip() is None
    print("control client: document, layers, PNG and bundle written through the control server")
