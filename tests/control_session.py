"""What the end-to-end clients share: starting the program with its control server on a free
port, reading that port and the token from its error output, authenticated connections with
numbered requests, and screenshots compared with stored PNGs."""
import ctypes, hashlib, json, os, re, shutil, socket, struct, subprocess, threading, time

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
TOLERANCE = 2  # per channel, out of 255
# The stored arrangement of the stored screenshots: Properties and History in windows of their own
# (the first start docks them), given to the program as its preferences' "panelLayout".
FLOATING_PANELS = {"dock": {"floating": ["properties", "history"]}}


def wait_for(check, what, tries=300, pause=0.1):
    """The first true value `check` gives, asked every `pause` seconds at most `tries` times."""
    for _ in range(tries):
        value = check()
        if value: return value
        time.sleep(pause)
    raise AssertionError(f"timed out waiting for {what}")


def bare_path(folder):
    """A folder made in `folder` to stand as PATH: the shell tools the display-profile reader runs,
    and no file panel program."""
    bare = os.path.join(folder, "bin")
    os.mkdir(bare)
    for tool in ("sh", "sed", "cat", "head", "tail", "tr", "grep", "awk", "cut", "xrandr",
                 "xprop"):
        if shutil.which(tool): os.symlink(shutil.which(tool), os.path.join(bare, tool))
    return bare


def magick(*args):
    return subprocess.run(["convert", *args], capture_output=True, check=True).stdout


def identify(path, fmt):
    return subprocess.run(["identify", "-format", fmt, path], capture_output=True, text=True,
                          check=True).stdout


# The last few decodes, keyed by a digest of the file's bytes: a screenshot decoded while it
# settled is not decoded again for its comparison with the stored image.
_decoded = {}
_DECODED_KEPT = 4


class _PngImage(ctypes.Structure):
    """libpng's png_image, the state of its simplified reading interface."""
    _fields_ = [("opaque", ctypes.c_void_p), ("version", ctypes.c_uint32),
                ("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                ("format", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("colormap_entries", ctypes.c_uint32), ("warning_or_error", ctypes.c_uint32),
                ("message", ctypes.c_char * 64)]


_PNG_IMAGE_VERSION = 1
_PNG_FORMAT_RGBA = 3
_png = None


def _libpng():
    global _png
    if _png is None:
        _png = ctypes.CDLL("libpng16.so.16")
        image = ctypes.POINTER(_PngImage)
        _png.png_image_begin_read_from_memory.argtypes = [image, ctypes.c_char_p, ctypes.c_size_t]
        _png.png_image_finish_read.argtypes = [image, ctypes.c_void_p, ctypes.c_void_p,
                                               ctypes.c_int32, ctypes.c_void_p]
        _png.png_image_free.argtypes = [image]
    return _png


def _plain_png(data):
    """Whether `data` is a non-interlaced 8-bit RGB or RGBA PNG of no chunks but the image's
    own, as the program's screenshots and the stored images are: libpng's simplified reader gives
    their bytes as they are stored, as ImageMagick does. Files with colour chunks (gamma, a
    profile) or of other kinds are left to ImageMagick, whose handling of those differs."""
    if data is None or data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return False
    depth, kind, _, _, interlace = data[24:29]
    if depth != 8 or kind not in (2, 6) or interlace != 0:
        return False
    at = 8
    while at + 8 <= len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        if tag not in (b"IHDR", b"IDAT", b"IEND"):
            return False
        at += 12 + length
    return True


def _decode_png(data, name):
    """The size and the 8-bit RGBA bytes of a plain PNG (_plain_png), decoded in this process
    by libpng: an ImageMagick process cost about 50 ms a screen, most of what a screen
    comparison costs."""
    png = _libpng()
    image = _PngImage(version=_PNG_IMAGE_VERSION)
    if not png.png_image_begin_read_from_memory(ctypes.byref(image), data, len(data)):
        raise RuntimeError(f"{name}: {image.message.decode(errors='replace')}")
    image.format = _PNG_FORMAT_RGBA
    pixels = ctypes.create_string_buffer(4 * image.width * image.height)
    if not png.png_image_finish_read(ctypes.byref(image), None, pixels, 0, None):
        png.png_image_free(ctypes.byref(image))
        raise RuntimeError(f"{name}: {image.message.decode(errors='replace')}")
    return image.width, image.height, pixels.raw


def _keep(key, decoded):
    _decoded[key] = decoded
    while len(_decoded) > _DECODED_KEPT: del _decoded[next(iter(_decoded))]


def _decode(keys, names, args, data=None, contents=None):
    """The decodes of the images that `args` names to ImageMagick, taken from the last decodes
    where they are there. `contents` holds the bytes of each image where they are known: plain
    PNGs among them are decoded by libpng, the others by one ImageMagick process for all."""
    missing = []
    for i, key in enumerate(keys):
        if key in _decoded: continue
        if contents is not None and _plain_png(contents[i]):
            _keep(key, _decode_png(contents[i], names[i]))
        else:
            missing.append(i)
    if missing:
        out = subprocess.run(["convert", *(args[i] for i in missing), "-format", "%w %h\n",
                              "-write", "info:-", "-depth", "8", "rgba:-"], input=data,
                             capture_output=True, check=True).stdout
        lines = out.split(b"\n", len(missing))
        pixels = lines.pop()
        at = 0
        for i, line in zip(missing, lines):
            width, height = map(int, line.split())
            size = 4 * width * height
            if len(pixels) - at < size or (i == missing[-1] and len(pixels) - at != size):
                raise RuntimeError(f"{names[i]}: {len(pixels) - at} bytes decoded for "
                                   f"{width}x{height} pixels")
            _keep(keys[i], (width, height, pixels[at:at + size]))
            at += size
    return [_decoded[key] for key in keys]


def _digest(data):
    return hashlib.blake2b(data, digest_size=16).digest()


def rgba(*paths):
    """The size and the 8-bit RGBA bytes of an image file: a plain PNG decoded by libpng, any
    other file by ImageMagick, one process writing the size as a first line and then the bytes (a
    second process for the size alone cost as much as a third of the decode). Given several
    files, a list of theirs, the ImageMagick ones from one process."""
    contents = []
    for path in paths:
        with open(path, "rb") as f:
            contents.append(f.read())
    decoded = _decode([_digest(c) for c in contents], paths, paths, contents=contents)
    return decoded[0] if len(paths) == 1 else decoded


def _screen_rgba(data):
    """rgba() of a screenshot's PNG bytes, which may no longer be in the file."""
    return _decode([_digest(data)], ["screenshot"], ["png:-"], data, contents=[data])[0]


def _changed_rows(a, b, width):
    """The rows of two equally sized RGBA images whose bytes are not all equal, with their bytes:
    comparing rows as byte strings first leaves the value-by-value work to the rows that differ
    (screens mostly match their stored images exactly, and a loop over every value of a
    1280 x 800 screen costs the interpreter half a second)."""
    stride = 4 * width
    if a == b: return []
    return [(y, a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride])
            for y in range(len(a) // stride)
            if a[y * stride:(y + 1) * stride] != b[y * stride:(y + 1) * stride]]


def differing_rows(a, b, width):
    """The rows of two equally sized RGBA images that differ by more than the tolerance."""
    return [y for y, p_row, q_row in _changed_rows(a, b, width)
            if any(abs(p - q) > TOLERANCE for p, q in zip(p_row, q_row))]


def bands(rows):
    """Runs of consecutive row numbers as (first, last) pairs."""
    out = []
    for y in rows:
        if out and out[-1][1] == y - 1:
            out[-1] = (out[-1][0], y)
        else:
            out.append((y, y))
    return out


def _only_moving(a, b, width, moving):
    """Whether two equally sized RGBA images are the same apart from at most one run of changed
    rows per moving band, each run at most as tall as its band."""
    if a == b: return True
    if not moving: return False
    stride = 4 * width
    rows = [y for y in range(len(a) // stride)
            if a[y * stride:(y + 1) * stride] != b[y * stride:(y + 1) * stride]]
    heights = sorted(last - first + 1 for first, last in bands(rows))
    allowed = sorted(moving)
    return len(heights) <= len(allowed) and all(
        h <= m for h, m in zip(reversed(heights), reversed(allowed)))


def settled_screenshot(call, where, path, moving=(), tries=20, **params):
    """A screenshot taken once the window has settled: screenshots are taken until two in a row
    are the same (apart from the `moving` bands), so that a layout that takes a few frames to
    follow a change (a closed document, a new theme) is not caught halfway on a loaded machine.
    `where` turns the reply's path into a file path. Returns the last reply."""
    last = None
    for _ in range(tries):
        shot = call("ui.screenshot", path=path, **params)
        with open(where(shot["path"]), "rb") as f:
            data = f.read()
        # Files of the same bytes hold the same pixels: only screens that changed are decoded.
        if last is not None:
            if data == last: return shot
            before = _screen_rgba(last)
            width, height, pixels = _screen_rgba(data)
            if before[:2] == (width, height) and _only_moving(before[2], pixels, width, moving):
                return shot
        last = data
    return shot


def compare_with_golden(shot, name, failures, moving=()):
    """Compares a screenshot with the stored image `name` within the tolerance. `moving` lists the
    heights of bands whose content moves with time (an indeterminate progress bar): that many runs
    of differing rows, each at most as tall as its band, are allowed.

    With CORVANTHEL_UPDATE_GOLDEN=1 the screenshot is stored as the new reference image."""
    golden = os.path.join(GOLDEN, name)
    if os.environ.get("CORVANTHEL_UPDATE_GOLDEN") == "1":
        os.makedirs(GOLDEN, exist_ok=True)
        with open(shot, "rb") as src, open(golden, "wb") as dst:
            dst.write(src.read())
        return
    with open(shot, "rb") as f, open(golden, "rb") as g:
        if f.read() == g.read(): return
    (w1, h1, a), (w2, h2, b) = rgba(shot, golden)
    if (w1, h1) != (w2, h2):
        failures.append(f"{name}: screenshot is {w1}x{h1}, the stored image {w2}x{h2}")
        return
    if not moving:
        changed = _changed_rows(a, b, w1)
        worst = max((abs(x - y) for _, p, q in changed for x, y in zip(p, q)), default=0)
        if worst > TOLERANCE:
            off = sum(1 for _, p, q in changed for x, y in zip(p, q) if abs(x - y) > TOLERANCE)
            failures.append(f"{name}: {off} channel values differ by more than {TOLERANCE} "
                            f"(at most {worst}) from the stored image")
        return
    runs = bands(differing_rows(a, b, w1))
    allowed = sorted(moving)
    heights = sorted(last - first + 1 for first, last in runs)
    if len(heights) > len(allowed) or any(h > m for h, m in zip(reversed(heights),
                                                                 reversed(allowed))):
        failures.append(f"{name}: rows {runs} differ from the stored image; only moving bands "
                        f"of {allowed} rows may")


def drain(stream, tail):
    """Keeps reading the program's error output so that it never blocks on a full pipe; the last
    40 lines stay in `tail` for failure messages."""
    for line in stream:
        tail.append(line)
        del tail[:-40]


class Connection:
    """One connection to the control server: requests numbered from 1, replies checked to carry
    the request's id."""

    def __init__(self, port, token, tail=None, timeout=90):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.stream = self.sock.makefile("rw", encoding="utf-8")
        self.next_id = 0
        self.tail = tail if tail is not None else []
        if token is not None:
            self.call("auth", token=token)

    def send(self, method, params=None):
        """Sends a request without reading its reply; gives its id."""
        self.next_id += 1
        request = {"id": self.next_id, "method": method}
        if params is not None: request["params"] = params
        self.stream.write(json.dumps(request) + "\n")
        self.stream.flush()
        return self.next_id

    def receive(self, want_id):
        line = self.stream.readline()
        assert line, ("the connection closed", self.tail)
        reply = json.loads(line)
        assert reply.pop("id") == want_id, reply
        return reply

    def ask(self, method, params=None):
        """The whole reply to one request, without its id: {"ok": ..., "result" or "error"}."""
        return self.receive(self.send(method, params))

    def call(self, method, **params):
        """The result of a request that must succeed."""
        reply = self.ask(method, params)
        assert reply["ok"], (method, params, reply, self.tail)
        return reply["result"]

    def run(self, command, **params):
        """An engine command through "engine.execute"."""
        return self.call("engine.execute", command=command, params=params)

    def close(self):
        self.stream.close()
        self.sock.close()


def start(exe, args=(), env=None, cwd=None):
    """Starts the program with a control server on a free port: the process, the port and the
    token it printed (none when it printed none), and the tail of its error output."""
    app = subprocess.Popen([exe, "--control", "0", *args], stderr=subprocess.PIPE, text=True,
                           env=env, cwd=cwd)
    token = port = None
    while port is None:
        line = app.stderr.readline()
        assert line, "the program ended before its control server listened"
        if m := re.match(r"corvanthel: control token: ([0-9a-f]{64})$", line): token = m[1]
        if m := re.match(r"corvanthel: control server listening on 127\.0\.0\.1:(\d+)", line):
            port = int(m[1])
    tail = []
    threading.Thread(target=drain, args=(app.stderr, tail), daemon=True).start()
    return app, port, token, tail


class Program(Connection):
    """The program with its automation workspace `tmp`/work and its configuration in
    `tmp`/config (with `preferences` written first when given), connected and authenticated.
    With `in_work` the program runs in the workspace folder, where the workspace's relative paths
    name the same files for the program's own file roads."""

    def __init__(self, exe, tmp, preferences=None, env=None, args=(), in_work=False):
        self.work = os.path.join(tmp, "work")
        self.config = os.path.join(tmp, "config")
        os.makedirs(self.work, exist_ok=True)
        os.makedirs(self.config, exist_ok=True)
        if preferences is not None:
            with open(os.path.join(self.config, "preferences.json"), "w") as f:
                json.dump(preferences, f)
        environment = dict(os.environ, CORVANTHEL_CONFIG_DIR=self.config, **(env or {}))
        self.app, self.port, self.token, tail = start(
            exe, ["--automation-read-root", self.work, "--automation-write-root", self.work,
                  *args], environment, self.work if in_work else None)
        super().__init__(self.port, self.token, tail)

    def path(self, name):
        return os.path.join(self.work, name)

    def connect(self):
        """A second authenticated connection."""
        return Connection(self.port, self.token, self.tail)

    def run_each(self, command, params_list, width=8):
        """The results of the engine command `command` run once with each parameter object of
        `params_list`, in order; each run must succeed. The program takes one request per
        connection in a frame, and a frame of the whole window is what a read such as
        "document.pixel" costs (under the sanitizers about 25 ms): the requests go out `width`
        at a time over connections of their own, so that one frame answers several of them."""
        if not hasattr(self, "_lanes"): self._lanes = []
        while len(self._lanes) < width: self._lanes.append(self.connect())
        results = []
        for start in range(0, len(params_list), width):
            chunk = list(zip(self._lanes, params_list[start:start + width]))
            sent = [(lane, lane.send("engine.execute", {"command": command, "params": params}),
                     params) for lane, params in chunk]
            for lane, request_id, params in sent:
                reply = lane.receive(request_id)
                assert reply["ok"], (command, params, reply, self.tail)
                results.append(reply["result"])
        return results

    def quit(self):
        """Asks the program to quit and waits for it: it must end with status 0."""
        for lane in getattr(self, "_lanes", []): lane.close()
        self.call("app.quit")
        status = self.app.wait(timeout=60)
        assert status == 0, (status, self.tail)
