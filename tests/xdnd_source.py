"""A file manager's side of a drag and drop on X (the XDND protocol, version 5), through libX11:
enter the target window with "text/uri-list", move over it at a screen position, drop, and hand
the target the files' URIs when it asks for them."""
import ctypes, time, urllib.parse

_x = ctypes.CDLL("libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XCreateSimpleWindow.restype = ctypes.c_ulong
_x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + \
    [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
_x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                          ctypes.c_void_p]
_x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                               ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
_x.XPending.argtypes = [ctypes.c_void_p]
_x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong),
                ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _Selection(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessage),
                ("request", _SelectionRequest), ("selection", _Selection),
                ("pad", ctypes.c_long * 24)]


def drop(target, x, y, paths, timeout=10):
    """Drags `paths` onto the X window `target` and drops them at screen position (x, y). Gives
    whether the target finished the drop having accepted it."""
    display = _x.XOpenDisplay(None)
    assert display, "no X display"
    atom = lambda name: _x.XInternAtom(display, name.encode(), 0)
    root = _x.XDefaultRootWindow(display)
    source = _x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    selection, uri_list = atom("XdndSelection"), atom("text/uri-list")
    _x.XSetSelectionOwner(display, selection, source, 0)
    uris = "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in paths).encode()

    def send(kind, *data):
        e = _Event()
        e.client.type = CLIENT_MESSAGE
        e.client.window = target
        e.client.message_type = atom(kind)
        e.client.format = 32
        for i, v in enumerate(data): e.client.l[i] = v
        _x.XSendEvent(display, target, 0, 0, ctypes.byref(e))
        _x.XFlush(display)

    def wait(kind):
        """Serves the target's requests for the URIs until it sends `kind`; its data."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if not _x.XPending(display):
                time.sleep(0.01)
                continue
            e = _Event()
            _x.XNextEvent(display, ctypes.byref(e))
            if e.type == CLIENT_MESSAGE and e.client.message_type == atom(kind):
                return list(e.client.l)
            if e.type == SELECTION_REQUEST:
                r = e.request
                answer = _Event()
                answer.selection.type = SELECTION_NOTIFY
                answer.selection.requestor, answer.selection.selection = r.requestor, r.selection
                answer.selection.target, answer.selection.time = r.target, r.time
                answer.selection.property = 0
                if r.target == uri_list:
                    _x.XChangeProperty(display, r.requestor, r.property, uri_list, 8, 0, uris,
                                       len(uris))
                    answer.selection.property = r.property
                _x.XSendEvent(display, r.requestor, 0, 0, ctypes.byref(answer))
                _x.XFlush(display)
        raise AssertionError(f"the drop's target sent no {kind}")

    try:
        send("XdndEnter", source, 5 << 24, uri_list, 0, 0)
        send("XdndPosition", source, 0, (x << 16) | y, 0, atom("XdndActionCopy"))
        status = wait("XdndStatus")
        send("XdndDrop", source, 0, 0)
        finished = wait("XdndFinished")
        return bool(status[1] & 1) and bool(finished[1] & 1)
    finally:
        _x.XCloseDisplay(display)
