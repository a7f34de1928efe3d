"""The roads by which a start could be left without a window: every start shows its window, or
says why not on its error output and ends with status 1.

- No display server where DISPLAY points: the start ends with the reason.
- A display server that drops every new connection (as an X server does while it resets after
  its last client left): the start ends with the reason, and is not ended by SIGPIPE.
- A display server that drops the connections of a second and a half from the first one, then
  serves: the start reaches it and shows its window.
- A handover socket that a killed start left behind, and one whose listener never answers: the
  start shows a window of its own, which opens the file of its command line.

    start_window_roads.py <corvanthel executable>

Runs on the X server named by DISPLAY (scripts/gpu-test gives one); the troubled displays are
stand-ins of the test's own that pass the connections they serve on to that server.
"""
import os, re, socket, struct, subprocess, sys, tempfile, threading, time, zlib

exe = os.path.abspath(sys.argv[1])
real_display = os.environ["DISPLAY"]
real_socket = "/tmp/.X11-unix/X" + real_display.lstrip(":").split(".")[0]


def png(path, width, height):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    rows = b"".join(b"\0" + b"\0\0\xff" * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def windows_of(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True, env=dict(os.environ, DISPLAY=real_display))
    return out.stdout.split()


def title_of(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                          env=dict(os.environ, DISPLAY=real_display)).stdout.strip()


class StandInDisplay:
    """An X display of the test's own: a socket (and lock file) at a free display number whose
    connections are dropped at once for `drop_for` seconds from the first one (for ever when
    None), and afterwards passed on to the real server."""

    def __init__(self, drop_for=None):
        self.drop_for = drop_for
        self.first = None
        self.dropped = 0
        for number in range(60, 200):
            lock, path = f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}"
            if os.path.exists(lock) or os.path.exists(path): continue
            try:
                fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            # An X server takes a display number whose lock names a live process as in use.
            os.write(fd, b"%10d\n" % os.getpid())
            os.close(fd)
            self.number, self.lock, self.path = number, lock, path
            break
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(64)
        threading.Thread(target=self.serve, daemon=True).start()

    @property
    def display(self):
        return f":{self.number}"

    def serve(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            now = time.monotonic()
            if self.first is None: self.first = now
            if self.drop_for is None or now - self.first < self.drop_for:
                self.dropped += 1
                peer.close()
                continue
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(real_socket)
            for a, b in ((peer, server), (server, peer)):
                threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.listener.close()
        for name in (self.path, self.lock):
            try:
                os.remove(name)
            except FileNotFoundError:
                pass


def start(tmp, name, display, args=(), extra=None):
    runtime = os.path.join(tmp, name, "runtime")
    os.makedirs(runtime, 0o700, exist_ok=True)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime, CORVANTHEL_CPU_CANVAS="1",
               CORVANTHEL_CONFIG_DIR=os.path.join(tmp, name, "config"), **(extra or {}))
    env.pop("WAYLAND_DISPLAY", None)
    err = open(os.path.join(tmp, name, "err"), "w+")
    return subprocess.Popen([exe, *args], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=err), err, runtime


def error_output(err):
    err.seek(0)
    return err.read()


def ends_with_reason(tmp, name, display, failures):
    """The start at `display` ends within a minute with status 1 and one line of reason."""
    app, err, _ = start(tmp, name, display)
    try:
        status = app.wait(timeout=60)
    except subprocess.TimeoutExpired:
        status = None
        failures.append(f"{name}: still running after a minute, windows {windows_of(app.pid)}")
        app.kill()
        app.wait()
    text = error_output(err)
    # The program's own lines: a sanitizer build adds its reports (lines of "==", "-", the
    # suppressions it used) after the program has said why.
    lines = [l for l in text.splitlines()
             if l.strip() and not re.match(r"^(==\d+==|-{5,}|Suppressions used:|\s+count\s+bytes|\s+\d+\s+\d+\s)", l)]
    if status is not None and (status != 1 or len(lines) != 1 or
                               "no window system could be reached" not in lines[0]):
        failures.append(f"{name}: status {status}, error output {text!r}")


def shows_window(tmp, name, display, failures, args=(), runtime_setup=None, title=None):
    """The start at `display` shows its window within a minute (whose title names `title`)."""
    runtime = os.path.join(tmp, name, "runtime")
    os.makedirs(runtime, 0o700, exist_ok=True)
    if runtime_setup: runtime_setup(runtime)
    app, err, _ = start(tmp, name, display, args)
    deadline = time.monotonic() + 60
    shown = None
    while time.monotonic() < deadline and app.poll() is None:
        found = windows_of(app.pid)
        if found and (title is None or any(title in title_of(w) for w in found)):
            shown = found
            break
        time.sleep(0.1)
    if not shown:
        failures.append(f"{name}: no window (status {app.poll()}, windows {windows_of(app.pid)}, "
                        f"error output {error_output(err)!r})")
    app.terminate()
    try:
        app.wait(timeout=30)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


failures = []
with tempfile.TemporaryDirectory() as tmp:
    picture = os.path.join(tmp, "blue.png")
    png(picture, 6, 4)

    # Nothing listens at the display.
    nowhere = StandInDisplay()
    nowhere.listener.close()
    os.remove(nowhere.path)
    ends_with_reason(tmp, "no-server", nowhere.display, failures)
    nowhere.close()

    # Every connection dropped, as by a server that keeps resetting.
    dropping = StandInDisplay()
    ends_with_reason(tmp, "dropping-server", dropping.display, failures)
    dropping.close()

    # The connections of a second and a half dropped, as by a server that resets once.
    resetting = StandInDisplay(drop_for=1.5)
    shows_window(tmp, "resetting-server", resetting.display, failures)
    if resetting.dropped == 0: failures.append("resetting-server: no connection came to be dropped")
    resetting.close()

    # Handover sockets at the real display.
    socket_name = "corvanthel-_" + real_display.lstrip(":") + ".socket"

    def left_socket(runtime):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(os.path.join(runtime, socket_name))
        s.close()  # the file stays, as a killed start leaves it

    shows_window(tmp, "left-socket", real_display, failures, [picture], left_socket, "blue.png")

    mute = []

    def mute_listener(runtime):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(os.path.join(runtime, socket_name))
        s.listen(16)
        mute.append(s)

        def hold():
            held = []
            while True:
                try:
                    held.append(s.accept()[0])  # taken, and never answered
                except OSError:
                    return
        threading.Thread(target=hold, daemon=True).start()

    shows_window(tmp, "mute-listener", real_display, failures, [picture], mute_listener, "blue.png")
    for s in mute: s.close()

for failure in failures: print(failure)
if failures: sys.exit(1)
print("start roads: without a display the start says why and ends; a reset display, a left "
      "socket and a mute listener still give a window")
