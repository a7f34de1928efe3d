"""A virtual pen made with the kernel's uinput device draws a Brush stroke across the real
program's canvas with rising pressure: under the brush's pressure-size setting the stroke comes
out thin where it starts and wide where it ends (the window's pixels before and after the stroke,
column by column).

    ui_tablet_pen.py <corvanthel executable>

Skipped (status 77, with the reason) where the machine cannot make the pen reach the X server:
without a writable /dev/uinput, and on an X server that attaches no input driver to devices
plugged in while it runs (Xvfb among them: it has no evdev or libinput driver).
"""
import ctypes, fcntl, os, struct, sys, tempfile, time

from control_session import FLOATING_PANELS, Program, rgba

SKIP = 77
PEN_NAME = b"Ondrel test pen"

# linux/input-event-codes.h and linux/uinput.h
EV_SYN, EV_KEY, EV_ABS = 0x00, 0x01, 0x03
SYN_REPORT = 0
BTN_TOOL_PEN, BTN_TOUCH = 0x140, 0x14a
ABS_X, ABS_Y, ABS_PRESSURE, ABS_TILT_X, ABS_TILT_Y = 0x00, 0x01, 0x18, 0x1a, 0x1b
INPUT_PROP_POINTER = 0x00
UI_SET_EVBIT, UI_SET_KEYBIT, UI_SET_ABSBIT, UI_SET_PROPBIT = 0x40045564, 0x40045565, 0x40045567, 0x4004556e
UI_DEV_CREATE, UI_DEV_DESTROY = 0x5501, 0x5502
ABS_CNT = 64
XY_MAX, PRESSURE_MAX = 32767, 2047


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


class VirtualPen:
    """A pen tablet of the kernel's: absolute x and y over the whole screen, pressure and tilt,
    the pen tool and the touch of its tip."""

    def __init__(self):
        self.fd = os.open("/dev/uinput", os.O_WRONLY | os.O_NONBLOCK)
        for ev in (EV_SYN, EV_KEY, EV_ABS):
            fcntl.ioctl(self.fd, UI_SET_EVBIT, ev)
        for key in (BTN_TOOL_PEN, BTN_TOUCH):
            fcntl.ioctl(self.fd, UI_SET_KEYBIT, key)
        ranges = {ABS_X: (0, XY_MAX), ABS_Y: (0, XY_MAX), ABS_PRESSURE: (0, PRESSURE_MAX),
                  ABS_TILT_X: (-64, 63), ABS_TILT_Y: (-64, 63)}
        for axis in ranges:
            fcntl.ioctl(self.fd, UI_SET_ABSBIT, axis)
        fcntl.ioctl(self.fd, UI_SET_PROPBIT, INPUT_PROP_POINTER)
        absmax, absmin = [0] * ABS_CNT, [0] * ABS_CNT
        for axis, (lo, hi) in ranges.items():
            absmin[axis], absmax[axis] = lo, hi
        # struct uinput_user_dev: the name, the bus id, the effects and the four axis tables.
        device = struct.pack("80sHHHHI", PEN_NAME, 0x03, 0x056a, 0x0001, 1, 0)
        device += struct.pack(f"{ABS_CNT}i", *absmax) + struct.pack(f"{ABS_CNT}i", *absmin)
        device += struct.pack(f"{ABS_CNT}i", *([0] * ABS_CNT)) * 2
        os.write(self.fd, device)
        fcntl.ioctl(self.fd, UI_DEV_CREATE)

    def emit(self, *events):
        now = time.time()
        sec, usec = int(now), int((now % 1) * 1e6)
        data = b"".join(struct.pack("llHHi", sec, usec, t, c, v) for t, c, v in events)
        os.write(self.fd, data + struct.pack("llHHi", sec, usec, EV_SYN, SYN_REPORT, 0))

    def close(self):
        fcntl.ioctl(self.fd, UI_DEV_DESTROY)
        os.close(self.fd)


def x_devices():
    """The names of the X server's input devices (the older input extension's list)."""
    x11, xi = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXi.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class DeviceInfo(ctypes.Structure):
        _fields_ = [("id", ctypes.c_ulong), ("type", ctypes.c_ulong), ("name", ctypes.c_char_p),
                    ("num_classes", ctypes.c_int), ("use", ctypes.c_int),
                    ("inputclassinfo", ctypes.c_void_p)]

    xi.XListInputDevices.restype = ctypes.POINTER(DeviceInfo)
    xi.XListInputDevices.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
    xi.XFreeDeviceList.argtypes = [ctypes.POINTER(DeviceInfo)]
    display = x11.XOpenDisplay(None)
    if not display: return []
    count = ctypes.c_int(0)
    devices = xi.XListInputDevices(display, ctypes.byref(count))
    names = [devices[i].name for i in range(count.value)] if devices else []
    if devices: xi.XFreeDeviceList(devices)
    x11.XCloseDisplay(display)
    return names


def screen_size():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for f in (x11.XDisplayWidth, x11.XDisplayHeight): f.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    return x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)


def column_heights(before, after, x0, x1):
    """For each window column in [x0, x1), how many of its pixels the stroke changed."""
    width, height, a = before
    _, _, b = after
    heights = []
    for x in range(x0, x1):
        changed = 0
        for y in range(height):
            i = 4 * (y * width + x)
            if max(abs(a[i + c] - b[i + c]) for c in range(3)) > 40: changed += 1
        heights.append(changed)
    return heights


def main():
    exe = sys.argv[1]
    if not os.access("/dev/uinput", os.W_OK):
        skip("/dev/uinput is missing or not writable here: no virtual pen can be made")
    pen = VirtualPen()
    try:
        deadline = time.time() + 3
        while PEN_NAME not in x_devices():
            if time.time() > deadline:
                skip("the X server did not take the virtual pen (a server without an evdev or "
                     "libinput driver, such as Xvfb, attaches none to devices plugged in)")
            time.sleep(0.1)
        with tempfile.TemporaryDirectory() as tmp:
            program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS,
                                                     "performance": {"renderingMode": "cpu"}})
            call, run = program.call, program.run
            run("file.new", width=800, height=800, background="white", name="Pen")
            run("tools.setBrush", brush={"size": 40, "hardness": 1, "pressureSize": True,
                                         "spacing": 0.05})
            run("tools.setColors", foreground=[0, 0, 0, 1])
            call("ui.set", tool="brush", fit=True)
            window = call("ui.inspect")["window"]
            screen_w, screen_h = screen_size()
            # A stroke across the middle third of the window, at its middle height (the window
            # stands at the screen's top left on a server without a window manager).
            x0, x1 = int(window["width"] * 0.35), int(window["width"] * 0.65)
            y = int(window["height"] * 0.5)
            to_x = lambda x: x * XY_MAX // (screen_w - 1)
            to_y = lambda y: y * XY_MAX // (screen_h - 1)
            before = rgba(os.path.join(program.work, call("ui.screenshot", path="before.png")["path"]))
            pen.emit((EV_KEY, BTN_TOOL_PEN, 1), (EV_ABS, ABS_X, to_x(x0)), (EV_ABS, ABS_Y, to_y(y)),
                     (EV_ABS, ABS_PRESSURE, 0))
            time.sleep(0.1)
            steps = 60
            pen.emit((EV_KEY, BTN_TOUCH, 1), (EV_ABS, ABS_PRESSURE, PRESSURE_MAX // 10))
            for k in range(steps + 1):
                x = x0 + (x1 - x0) * k // steps
                pressure = PRESSURE_MAX // 10 + (PRESSURE_MAX - PRESSURE_MAX // 10) * k // steps
                pen.emit((EV_ABS, ABS_X, to_x(x)), (EV_ABS, ABS_PRESSURE, pressure))
                time.sleep(0.02)
            pen.emit((EV_KEY, BTN_TOUCH, 0), (EV_ABS, ABS_PRESSURE, 0))
            pen.emit((EV_KEY, BTN_TOOL_PEN, 0))
            time.sleep(0.3)
            after = rgba(os.path.join(program.work, call("ui.screenshot", path="after.png")["path"]))
            heights = column_heights(before, after, x0 + 10, x1 - 10)
            third = len(heights) // 3
            start, middle, end = (sum(heights[i * third:(i + 1) * third]) / third for i in range(3))
            assert 0 < start < middle < end, (start, middle, end)
            program.quit()
    finally:
        pen.close()
    print("ok")


if __name__ == "__main__":
    main()
