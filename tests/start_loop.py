"""Starts the program many times in a row and checks that every start either shows its window or
says why it cannot and ends with a non-zero status: a start never stays without a window.

    start_loop.py <corvanthel executable> [--count N] [--mode cpu-env|cpu-prefs|gpu|mixed]
                  [--handover none|after|race|mixed] [--load N] [--one-core]
                  [--window-timeout SECONDS] [--keep] [--seed N] [--wrap COMMAND]

Run it under a virtual X server, as CTest does (with the 20 rounds of its default count):

    scripts/gpu-test build/mesa-shader-cache python3 tests/start_loop.py \\
        build/apps/corvanthel/corvanthel --count 300 --load 3

Each round starts the program without automation, as a person's desktop does, with a fresh
data folder (CPU canvas by its environment variable, CPU rendering by its preferences, or the
default GPU road) and one runtime folder for all rounds, so that a round ended by SIGKILL leaves
its handover socket behind for the next. With a handover, a second start names a file: after the
window is up ("after"), or at once beside the first ("race"); it must hand the file over and end,
and the window must open it, or show a window of its own. `--load` runs that many busy loops
beside the program, `--one-core` puts the program and the loops on one processor. A window is a
visible top-level window of the start's process id (xdotool search --onlyvisible --pid).
`--keep` stops at the first fault and leaves its process running for a debugger; `--wrap` puts a
command such as strace before every start.

Prints one line per fault and the figures at the end; exits 1 when any start was left without a
window, ended without one and without a reason, or lost a handed-over file.
"""
import argparse, itertools, os, random, shlex, shutil, signal, subprocess, sys, tempfile, time, zlib, struct

parser = argparse.ArgumentParser()
parser.add_argument("exe")
parser.add_argument("--count", type=int, default=20)
parser.add_argument("--mode", default="mixed", choices=["cpu-env", "cpu-prefs", "gpu", "mixed"])
parser.add_argument("--handover", default="mixed", choices=["none", "after", "race", "mixed"])
parser.add_argument("--load", type=int, default=0)
parser.add_argument("--one-core", action="store_true")
parser.add_argument("--window-timeout", type=float, default=60.0)
parser.add_argument("--keep", action="store_true")
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--wrap", default="",
                    help="a command put before each start, {log} standing for a file beside its "
                         "error output (e.g. \"strace -f -o {log} -e trace=%%network\")")
options = parser.parse_args()
exe = os.path.abspath(options.exe)
rng = random.Random(options.seed)


def png(path, width, height):
    """A small opaque red PNG, written without other programs."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    rows = b"".join(b"\0" + b"\xff\0\0" * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def windows_of(pid):
    """The visible windows of process `pid`."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout
    return out.split()


def name_of(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                          text=True).stdout.strip()


def windows_report(pid):
    """Every window of process `pid`, mapped or not, as the X server describes it."""
    out = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True,
                         text=True).stdout.split()
    lines = [f"windows of the process, mapped or not: {out or 'none'}"]
    for window in out:
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        lines += [l.strip() for l in info.splitlines()
                  if l.strip().startswith(("xwininfo:", "Map State", "Width", "Height", "Absolute"))]
    return "\n".join(lines)


def backtrace(pid):
    if not shutil.which("gdb"): return "(no gdb)"
    return subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt 30"],
                          capture_output=True, text=True, timeout=120).stdout


class Start:
    """One process of the program, its error output in a file."""

    def __init__(self, args, env, log, cores):
        self.log = log
        prefix = ["taskset", "-c", cores] if cores else []
        prefix += [word.replace("{log}", log + ".wrap") for word in shlex.split(options.wrap)]
        with open(log, "w") as err:
            self.process = subprocess.Popen(prefix + [exe, *args], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=err)
        self.wrapped = bool(options.wrap)
        self._pid = self.process.pid
        self.window = None

    @property
    def pid(self):
        """The program's own process id: below the wrapping command's, when there is one."""
        if self.wrapped:
            self.wrapped = not self._find_program()
        return self._pid

    def _find_program(self):
        todo = [self.process.pid]
        while todo:
            pid = todo.pop()
            try:
                if os.readlink(f"/proc/{pid}/exe") == exe:
                    self._pid = pid
                    return True
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    todo += [int(c) for c in f.read().split()]
            except OSError:
                pass
        return False

    def poll(self):
        return self.process.poll()

    def output(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def said_why(self):
        """Whether its error output says why it ended: a line of the program's own."""
        return any(line.startswith(("corvanthel: ", "Error: ")) for line in self.output().splitlines())

    def end(self, how):
        if self.poll() is None:
            try:
                os.kill(self.pid, how)
            except ProcessLookupError:
                pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def busy_loops(count, cores):
    prefix = ["taskset", "-c", cores] if cores else []
    return [subprocess.Popen(prefix + [sys.executable, "-c", "while True: pass"]) for _ in range(count)]


figures = {"starts": 0, "windows": 0, "said why": 0, "handovers": 0, "two windows": 0,
           "without window": 0, "ended silently": 0, "lost file": 0}
faults = []


def fault(round_no, what, start):
    figures[what] += 1
    text = f"round {round_no}: {what}: pid {start.pid}, status {start.poll()}"
    output = start.output().strip()
    if output: text += "\n  its error output: " + output.replace("\n", "\n  ")
    if what == "without window" and start.poll() is None:
        text += "\n  " + windows_report(start.pid).replace("\n", "\n  ")
        text += "\n  " + backtrace(start.pid).replace("\n", "\n  ")
    print(text, flush=True)
    faults.append(text)
    if options.keep:
        # The X server and the folders stay while this script waits.
        print(f"kept: pid {start.pid} still runs on DISPLAY={os.environ.get('DISPLAY')}; "
              f"this script waits an hour", flush=True)
        time.sleep(3600)
        sys.exit(1)


def await_window(start, deadline):
    """The start's window, or its exit status, whichever comes first (None for neither)."""
    # Looked at once at least: the other start of the round may have taken the time.
    while True:
        found = windows_of(start.pid)
        if found:
            start.window = found[0]
            return "window"
        if start.poll() is not None:
            # A window may have come and gone with the process; a start that ended is judged
            # by its status and its output.
            return "ended"
        if time.monotonic() >= deadline: return None
        time.sleep(0.05)


with tempfile.TemporaryDirectory() as tmp:
    runtime = os.path.join(tmp, "runtime")
    os.mkdir(runtime, 0o700)
    picture = os.path.join(tmp, "handed.png")
    png(picture, 12, 8)
    home = os.path.join(tmp, "home")
    os.mkdir(home)
    base_env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home)
    for name in ("CORVANTHEL_CONTROL_PORT", "CORVANTHEL_CPU_CANVAS", "WGPU_BACKEND",
                 "CORVANTHEL_GPU_STARTUP_FAILURE"):
        base_env.pop(name, None)
    cores = None
    others = None
    if options.one_core:
        cores = str(min(os.sched_getaffinity(0)))
        others = cores
    loops = busy_loops(options.load, others)
    modes = ["cpu-env", "cpu-prefs", "gpu"] if options.mode == "mixed" else [options.mode]
    handovers = ["none", "after", "race"] if options.handover == "mixed" else [options.handover]
    rounds = list(itertools.product(modes, handovers))
    try:
        for round_no in range(options.count):
            mode, handover = rounds[round_no % len(rounds)]
            faults_before = len(faults)
            config = os.path.join(tmp, f"config-{round_no}")
            os.mkdir(config)
            env = dict(base_env, CORVANTHEL_CONFIG_DIR=config)
            if mode == "cpu-env": env["CORVANTHEL_CPU_CANVAS"] = "1"
            if mode == "cpu-prefs":
                with open(os.path.join(config, "preferences.json"), "w") as f:
                    f.write('{"performance":{"renderingMode":"cpu"}}')
            log = os.path.join(tmp, f"round-{round_no}")
            first = Start([], env, log + "-first", cores)
            figures["starts"] += 1
            second = None
            if handover == "race":
                time.sleep(rng.uniform(0.0, 0.05))
                second = Start([picture], env, log + "-second", cores)
                figures["starts"] += 1
            deadline = time.monotonic() + options.window_timeout
            shown = []
            ended = []
            for start in (first, second) if second else (first,):
                got = await_window(start, deadline)
                if got == "window":
                    figures["windows"] += 1
                    shown.append(start)
                elif got is None:
                    fault(round_no, "without window", start)
                elif start.poll() != 0:
                    if start.said_why(): figures["said why"] += 1
                    else: fault(round_no, "ended silently", start)
                else:
                    ended.append(start)
            if handover == "after" and shown:
                second = Start([picture], env, log + "-second", cores)
                figures["starts"] += 1
                try:
                    second.process.wait(timeout=options.window_timeout)
                except subprocess.TimeoutExpired:
                    pass
                if second.poll() is None and windows_of(second.pid):
                    figures["windows"] += 1
                    shown.append(second)
                elif second.poll() is None:
                    fault(round_no, "without window", second)
                elif second.poll() != 0:
                    if second.said_why(): figures["said why"] += 1
                    else: fault(round_no, "ended silently", second)
                else:
                    ended.append(second)
            # A start that ended with status 0 handed its files to a window of the round.
            for start in ended:
                if shown: figures["handovers"] += 1
                else: fault(round_no, "ended silently", start)
            if len(shown) == 2:
                figures["two windows"] += 1
            # The file the second start names opens in a window: its name shows in the title.
            if second and shown:
                opened = False
                deadline = time.monotonic() + options.window_timeout
                while time.monotonic() < deadline and not opened:
                    opened = any("handed.png" in name_of(w) for s in shown if s.poll() is None
                                 for w in windows_of(s.pid))
                    if not opened: time.sleep(0.1)
                if not opened: fault(round_no, "lost file", second)
            # Every other round ends by SIGKILL, which leaves the socket and the GPU marker
            # behind as a crash does.
            how = signal.SIGKILL if round_no % 2 else signal.SIGTERM
            for start in (first, second):
                if start: start.end(how)
            # What a passing round wrote goes: a wrapping tracer writes much.
            if len(faults) == faults_before:
                for name in os.listdir(tmp):
                    if name.startswith(f"round-{round_no}-"): os.remove(os.path.join(tmp, name))
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    print("start loop: " + ", ".join(f"{k} {v}" for k, v in figures.items()), flush=True)
    sys.exit(1 if faults else 0)
