"""A window whose GPU start fails relaunches the program in safe GPU mode: the first process ends
with status 0, the relaunched one serves automation clients, leaves no GPU start marker behind
and remembers CPU rendering in its preferences.

    safe_gpu_relaunch.py <corvanthel executable>
"""
import json, os, re, socket, subprocess, sys, tempfile, threading, time

def drain(stream, tail):
    """Keeps reading the program's error output so that it never blocks on a full pipe."""
    for line in stream:
        tail.append(line)
        del tail[:-40]

with tempfile.TemporaryDirectory() as tmp:
    config = os.path.join(tmp, "config")
    # The GPU layer serves only "gl": any other backend finds no adapter.
    env = dict(os.environ, CORVANTHEL_CONFIG_DIR=config, WGPU_BACKEND="vulkan")
    # The relaunched process gets the same arguments, so both take their token from one file.
    token_file = os.path.join(tmp, "token")
    first = subprocess.Popen([sys.argv[1], "--control", "0", "--control-token-file", token_file],
                             stderr=subprocess.PIPE, text=True, env=env)
    port = None
    while port is None:
        line = first.stderr.readline()
        assert line, "no process listened"
        if m := re.match(r"corvanthel: control server listening on 127\.0\.0\.1:(\d+)", line): port = int(m[1])
    tail = []
    threading.Thread(target=drain, args=(first.stderr, tail), daemon=True).start()
    status = first.wait(timeout=60)
    assert status == 0, f"exit status {status}; its last error output:\n" + "".join(tail)
    stream = socket.create_connection(("127.0.0.1", port)).makefile("rw", encoding="utf-8")
    for request in ({"id": 1, "method": "auth", "params": {"token": open(token_file).read().strip()}},
                    {"id": 2, "method": "engine.execute", "params": {"command": "jobs.list"}}):
        stream.write(json.dumps(request) + "\n")
        stream.flush()
        assert json.loads(stream.readline())["ok"]
    # The relaunched process shows the first one's failure over its CPU canvas, records the CPU
    # plan and how long its guarded GPU start took.
    stream.write(json.dumps({"id": 4, "method": "ui.inspect"}) + "\n")
    stream.flush()
    state = json.loads(stream.readline())["result"]
    timings = state["perf"]["timings"]
    assert state["gpuFallbackNotice"], state["gpuFallbackNotice"]
    gpu = timings["gpuInfo"]
    assert gpu["canvas"] == "cpu" and gpu["selected"] == "cpu" and gpu["adapter"], gpu
    assert "gpuSentinel" in timings["spans"], timings["spans"]
    # The relaunched process remembers CPU rendering once its window is up.
    prefs_file = os.path.join(config, "preferences.json")
    for _ in range(300):
        if os.path.exists(prefs_file): break
        time.sleep(0.1)
    performance = json.load(open(prefs_file))["performance"]
    assert performance["renderingMode"] == "cpu" and performance["useGpu"] is False, performance
    assert not os.path.exists(os.path.join(config, "gpu-starting.json"))
    stream.write(json.dumps({"id": 3, "method": "app.quit", "params": {}}) + "\n")
    stream.flush()
    assert json.loads(stream.readline())["ok"]
    assert stream.readline() == ""  # the process has ended and closed the connection
    print("safe GPU relaunch: the relaunched process serves clients and stores CPU rendering")
