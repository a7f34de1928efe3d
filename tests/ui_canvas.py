"""Screenshots of the document canvas through the control server of the real program, compared
with stored PNGs within 2/255 in the Ondrel and Pearl themes: a test image at 100 %, 400 % and
12.5 %, zoomed in and panned to a corner with its scrollbars, a half-transparent image over the
transparency checkerboard, five document tabs and the dotted empty area. The images are written
by ImageMagick.

    ui_canvas.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import json, os, re, socket, subprocess, sys, tempfile, threading

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
TOLERANCE = 2  # per channel, out of 255


def magick(*args):
    return subprocess.run(["convert", *args], capture_output=True, check=True).stdout


def rgba(path):
    """The size and the 8-bit RGBA bytes of an image file, decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          check=True).stdout
    width, height = map(int, size.split())
    return width, height, magick(path, "-depth", "8", "rgba:-")


def compare_with_golden(shot, name, failures):
    golden = os.path.join(GOLDEN, name)
    if os.environ.get("CORVANTHEL_UPDATE_GOLDEN") == "1":
        os.makedirs(GOLDEN, exist_ok=True)
        with open(shot, "rb") as src, open(golden, "wb") as dst:
            dst.write(src.read())
        return
    w1, h1, a = rgba(shot)
    w2, h2, b = rgba(golden)
    if (w1, h1) != (w2, h2):
        failures.append(f"{name}: screenshot is {w1}x{h1}, the stored image {w2}x{h2}")
        return
    worst = max(abs(x - y) for x, y in zip(a, b))
    if worst > TOLERANCE:
        off = sum(1 for x, y in zip(a, b) if abs(x - y) > TOLERANCE)
        failures.append(f"{name}: {off} channel values differ by more than {TOLERANCE} "
                        f"(at most {worst}) from the stored image")


def drain(stream, tail):
    """Keeps reading the program's error output so that it never blocks on a full pipe."""
    for line in stream:
        tail.append(line)
        del tail[:-40]


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.join(tmp, "work")
        os.mkdir(work)
        config = os.path.join(tmp, "config")
        os.mkdir(config)
        # The CPU renderer by choice: on a software adapter the canvas draws on the CPU anyway,
        # and chosen so it shows no fall-back window over the frames.
        with open(os.path.join(config, "preferences.json"), "w") as f:
            json.dump({"performance": {"renderingMode": "cpu"}}, f)
        env = dict(os.environ, CORVANTHEL_CONFIG_DIR=config)
        app = subprocess.Popen([exe, "--control", "0", "--automation-read-root", work,
                                "--automation-write-root", work],
                               stderr=subprocess.PIPE, text=True, env=env)
        token = port = None
        while port is None:
            line = app.stderr.readline()
            assert line, "the program ended before its control server listened"
            if m := re.match(r"corvanthel: control token: ([0-9a-f]{64})$", line): token = m[1]
            if m := re.match(r"corvanthel: control server listening on 127\.0\.0\.1:(\d+)", line):
                port = int(m[1])
        tail = []
        threading.Thread(target=drain, args=(app.stderr, tail), daemon=True).start()
        stream = socket.create_connection(("127.0.0.1", port), timeout=90).makefile(
            "rw", encoding="utf-8")
        next_id = [0]

        def call(method, **params):
            next_id[0] += 1
            stream.write(json.dumps({"id": next_id[0], "method": method, "params": params}) + "\n")
            stream.flush()
            reply = json.loads(stream.readline())
            assert reply["ok"] and reply["id"] == next_id[0], (method, params, reply, tail)
            return reply["result"]

        def run(command, **params):
            return call("engine.execute", command=command, params=params)

        def close_all():
            """Closes every open document; with none open there is nothing to close."""
            if call("ui.inspect")["document"] is not None:
                run("file.closeAll")

        call("auth", token=token)

        # The test images: a photo-like gradient with shapes whose edges show the zoom, a large
        # one for zooming out, and a half-transparent one.
        shapes = ["-fill", "#f2c12e", "-draw", "circle 80,60 80,20",
                  "-fill", "#1b1b1b", "-draw", "rectangle 180,40 280,70",
                  "-stroke", "white", "-strokewidth", "1", "-draw", "line 20,200 300,130"]
        magick("-size", "320x240", "gradient:#2f6fb3-#c2410c", *shapes,
               os.path.join(work, "scene.png"))
        magick("-size", "2400x1600", "gradient:#0f766e-#f5f5f4", "-fill", "#7c3aed",
               "-draw", "circle 1200,800 1200,200", "-fill", "#111827",
               "-draw", "rectangle 200,200 800,500", os.path.join(work, "large.png"))
        magick("-size", "200x150", "xc:none", "-fill", "rgba(220,38,38,0.5)",
               "-draw", "circle 100,75 100,15", "-fill", "rgba(37,99,235,1)",
               "-draw", "rectangle 10,10 60,40", os.path.join(work, "clear.png"))

        def shots(theme):
            """(name, setup) pairs: each setup leaves the window as its screenshot shows it."""
            def scene(**view):
                def setup():
                    close_all()
                    call("app.open", path="scene.png")
                    call("ui.set", **view)
                return setup

            def large():
                close_all()
                call("app.open", path="large.png")
                call("ui.set", zoom=0.125, center=[1200, 800])

            def clear():
                close_all()
                call("app.open", path="clear.png")
                call("ui.set", zoom=2)

            def five():
                close_all()
                for name in ("One", "Two", "Three", "Four", "Five"):
                    run("file.new", width=300, height=200, background="white", name=name)

            def empty():
                close_all()
                # The empty document area, not the home screen that covers it by default.
                run("prefs.set", path="general.autoShowHomeScreen", value=False)

            return [(f"canvas-100-{theme}.png", scene(zoom=1, center=[160, 120])),
                    (f"canvas-400-{theme}.png", scene(zoom=4, center=[80, 60])),
                    (f"canvas-12-{theme}.png", large),
                    (f"canvas-corner-{theme}.png", scene(zoom=4, center=[0, 0])),
                    (f"canvas-clear-{theme}.png", clear),
                    (f"canvas-tabs-{theme}.png", five),
                    (f"canvas-empty-{theme}.png", empty)]

        failures = []
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            for name, setup in shots(theme):
                setup()
                shot = call("ui.screenshot", path=name)
                compare_with_golden(os.path.join(work, shot["path"]), name, failures)

        # The screenshots above show what the view setter asked for: the zoom reached the
        # active document's view.
        close_all()
        call("app.open", path="scene.png")
        call("ui.set", zoom=4, center=[0, 0])
        views = call("ui.inspect")["views"]
        assert len(views) == 1 and abs(views[0]["zoom"] - 4) < 1e-6, views

        call("app.quit")
        assert app.wait(timeout=60) == 0, tail
        assert not failures, failures
    print("ui canvas: seven canvas screenshots in two themes")


main()
