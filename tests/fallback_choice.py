"""On a machine whose only graphics adapter is a software one (llvmpipe here) the window says
"Switched to CPU rendering" at the first start; the answer "Keep Using CPU" is written to the
preferences file in the data directory, so that the next start asks no more. Each run has a home
folder of its own: the data directory is "corvanthel" in XDG_DATA_HOME, or in ~/.local/share
when XDG_DATA_HOME is unset.

    fallback_choice.py <corvanthel executable>
"""
import base64, json, os, struct, sys, tempfile, time

from control_session import Connection, start

SOFTWARE = "No compatible hardware graphics adapter; using software graphics."
WIDTH, HEIGHT = 1280, 800
# The window's "Keep Using CPU" button, in points, in a window of that size.
KEEP_USING_CPU = (155, 252)


def launch(exe, env, work):
    app, port, token, tail = start(exe, ["--automation-write-root", work], env)
    connection = Connection(port, token, tail)
    assert connection.call("ui.resize", width=WIDTH, height=HEIGHT) is None
    # Clicks land where the window draws once it has its size.
    for _ in range(100):
        png = base64.b64decode(connection.call("ui.screenshot", focus=False)["base64"])
        if struct.unpack(">II", png[16:24]) == (WIDTH, HEIGHT): break
        time.sleep(0.1)
    return app, connection


def quit(app, connection):
    connection.call("app.quit")
    assert app.wait(timeout=60) == 0, connection.tail


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        base = {k: v for k, v in os.environ.items()
                if k not in ("CORVANTHEL_CONFIG_DIR", "XDG_DATA_HOME")}
        for name, xdg in (("xdg", True), ("default", False)):
            home = os.path.join(tmp, name, "home")
            work = os.path.join(tmp, name, "work")
            os.makedirs(home)
            os.makedirs(work)
            env = dict(base, HOME=home)
            if xdg:
                env["XDG_DATA_HOME"] = os.path.join(tmp, name, "data")
                data = os.path.join(env["XDG_DATA_HOME"], "corvanthel")
            else:
                data = os.path.join(home, ".local", "share", "corvanthel")
            prefs = os.path.join(data, "preferences.json")

            app, connection = launch(exe, env, work)
            state = connection.call("ui.inspect")
            assert state["perf"]["timings"]["gpuInfo"]["deviceType"] == "cpu", \
                "this test needs a software graphics adapter"
            assert state["gpuFallbackNotice"] == SOFTWARE, state["gpuFallbackNotice"]
            # The GPU start marker lives in the data directory while the window comes up.
            assert os.path.isdir(data), (name, os.listdir(tmp))
            assert connection.call("ui.click", x=KEEP_USING_CPU[0], y=KEEP_USING_CPU[1]) is None
            for _ in range(100):
                if connection.call("ui.inspect")["gpuFallbackNotice"] is None: break
                time.sleep(0.1)
            assert connection.call("ui.inspect")["gpuFallbackNotice"] is None
            # Written at once, not at the end of the run.
            performance = json.load(open(prefs))["performance"]
            assert performance["renderingMode"] == "cpu" and performance["useGpu"] is False, \
                performance
            quit(app, connection)

            # The next start keeps to CPU rendering without asking.
            app, connection = launch(exe, env, work)
            state = connection.call("ui.inspect")
            assert state["gpuFallbackNotice"] is None, state["gpuFallbackNotice"]
            assert state["perf"]["timings"]["gpuInfo"]["canvas"] == "cpu"
            quit(app, connection)
            assert not os.path.exists(os.path.join(home, "Library")), name
    print("fallback choice: kept across a restart, in the XDG data directory and its default")


main()
