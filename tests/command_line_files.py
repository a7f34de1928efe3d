"""Files named on the command line open in the window, in background jobs unless
CORVANTHEL_INLINE_JOBS is set, a missing one without harm; the window records its GPU status.

    command_line_files.py <corvanthel executable>
"""
import os, subprocess, sys, tempfile, time

from control_session import Connection, start as start_program

SOFTWARE = "No compatible hardware graphics adapter; using software graphics."

def start(exe, tmp, files, extra_env):
    env = dict(os.environ, CORVANTHEL_CONFIG_DIR=os.path.join(tmp, "config"), **extra_env)
    app, port, token, tail = start_program(exe, files, env)
    return app, Connection(port, token, tail).ask

with tempfile.TemporaryDirectory() as tmp:
    picture = os.path.join(tmp, "red.png")
    subprocess.run(["convert", "-size", "20x10", "xc:red", picture], check=True)
    for extra_env, background in (({}, True), ({"CORVANTHEL_INLINE_JOBS": ""}, False)):
        app, call = start(sys.argv[1], tmp, [os.path.join(tmp, "missing.png"), picture], extra_env)
        for _ in range(300):
            reply = call("engine.execute", {"command": "document.inspect"})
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
