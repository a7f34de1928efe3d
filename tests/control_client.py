"""Drives the editor through its control server: a document with layers, a PNG and a bundle."""
import json, os, re, socket, subprocess, sys, tempfile, threading, zipfile

def drain(stream, tail):
    """Keeps reading the program's error output so that it never blocks on a full pipe."""
    for line in stream:
        tail.append(line)
        del tail[:-40]

with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ, CORVANTHEL_CONFIG_DIR=os.path.join(tmp, "config"))
    app = subprocess.Popen([sys.argv[1], "--control", "0", "--automation-read-root", tmp,
                            "--automation-write-root", tmp], stderr=subprocess.PIPE, text=True, env=env)
    token_file = port = None
    while port is None:
        line = app.stderr.readline()
        assert line, "the program ended before its control server listened"
        if m := re.match(r"corvanthel: control token file: (.*)", line): token_file = m[1]
        if m := re.match(r"corvanthel: control server listening on 127\.0\.0\.1:(\d+)", line): port = int(m[1])
    tail = []
    threading.Thread(target=drain, args=(app.stderr, tail), daemon=True).start()
    stream = socket.create_connection(("127.0.0.1", port)).makefile("rw", encoding="utf-8")
    def call(method, **params):
        call.id += 1
        stream.write(json.dumps({"id": call.id, "method": method, "params": params}) + "\n")
        stream.flush()
        reply = json.loads(stream.readline())
        assert reply["ok"] and reply["id"] == call.id, (method, params, reply)
        return reply["result"]
    call.id = 0
    call("auth", token=open(token_file).read().strip())
    run = lambda command, **params: call("engine.execute", command=command, params=params)
    run("file.new", width=64, height=48, background="white", name="client")
    run("layer.newFillLayer.solidColor", color="#ff0000")
    run("layer.setProps", opacity=0.5, name="half red")
    run("layer.new.layer", name="empty")
    layers = run("document.inspect")["layers"]
    assert {"half red", "empty"} <= {layer["name"] for layer in layers}, layers
    call("app.save", path="out.png")
    call("app.save", path="doc.zorvik")
    call("app.quit")
    status = app.wait(timeout=60)
    assert status == 0, f"exit status {status}; its last error output:\n" + "".join(tail)
    out = subprocess.run(["identify", "-format", "%m %w %h %[pixel:p{5,5}]", os.path.join(tmp, "out.png")],
                         capture_output=True, text=True, check=True).stdout
    assert re.fullmatch(r"PNG 64 48 srgb\(255,12[78],12[78]\)", out), out
    assert zipfile.ZipFile(os.path.join(tmp, "doc.zorvik")).testzip() is None
    print("control client: document, layers, PNG and bundle written through the control server")
