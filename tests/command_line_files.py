"""Files named on the command line open in the window, in background jobs unless
CORVANTHEL_INLINE_JOBS is set, a missing one without harm; the window records its GPU status.

    command_line_files.py <corvanthel executable>
"""
import json, os, re, socket, subprocess, sys, tempfile, time

SOFTWARE = "No compatible hardware graphics adapter; using software graphics."

def start(exe, tmp, files, extra_env):
    env = dict(os.environ, CORVANTHEL_CONFIG_DIR=os.path.join(tmp, "config"), **extra_env)
    app = subprocess.Popen([exe, "--control", "0", *files], stderr=subprocess.PIPE, text=True, env=env)
    token = port = None
    while port is None:
        line = app.stderr.readline()
        assert line, "the program ended before its control server listened"
        if m := re.match(r"corvanthel: control token: ([0-9a-f]{64})$", line): token = m[1]
        if m := re.match(r"corvanthel: control server listening on 127\.0\.0\.1:(\d+)", line): port = int(m[1])
    stream = socket.create_connection(("127.0.0.1", port), timeout=90).makefile("rw", encoding="utf-8")
    def call(method, **params):
        stream.write(json.dumps({"id": method, "method": method, "params": params}) + "\n")
        stream.flush()
        reply = json.loads(stream.readline())
        assert reply["id"] == method, reply
        return reply
    assert call("auth", token=token)["ok"]
    return app, call

with tempfile.TemporaryDirectory() as tmp:
    picture = os.path.join(tmp, "red.png")
    subprocess.run(["convert", "-size", "20x10", "xc:red", picture], check=True)
    for extra_env, background in (({}, True), ({"CORVANTHEL_INLINE_JOBS": ""}, False)):
        app, call = start(sys.argv[1], tmp, [os.path.join(tmp, "missing.png"), picture], extra_env)
        for _ in range(300):
            reply = call("engine.execute", command="document.inspect")
            if reply["ok"]: break
            time.sleep(0.1)
        assert reply["ok"], reply
        assert (reply["result"]["width"], reply["result"]["height"]) == (20, 10), reply["result"]
        state = call("ui.inspect")["result"]
        assert state["jobs"]["background"] is background, state["jobs"]
        gpu = state["perf"]["timings"]["gpuInfo"]
        assert gpu["preference"] == "auto" and gpu["selected"] == "auto" and gpu["adapter"], gpu
        if gpu["deviceType"] == "cpu":
            assert gpu["canvas"] == "cpu" and gpu["fallback"] == SOFTWARE, gpu
            assert state["gpuFallbackNotice"] == SOFTWARE, state["gpuFallbackNotice"]
        assert "gpuSentinel" in state["perf"]["timings"]["spans"]
        assert call("app.quit")["ok"]
        assert app.wait(timeout=60) == 0
    print("command-line files: opened in the background and inline, the GPU status recorded")
