"""Resident memory of the program through a long edit of four documents and after closing them:
each of four 1000 x 800 documents gets 20 steps of a new layer, Clouds and a quarter turn of the
canvas, then "file.closeAll". Prints the resident set (VmRSS) at a fresh start, with the four
documents open and after closing them, for each executable named, in one run. After closing it
gives the resident set two seconds on, and once it has settled (fallen by less than 1 % over two
seconds) with the seconds that took: on a busy machine handing gigabytes back takes longer.

    scripts/gpu-test build/mesa-shader-cache python3 bench/automation/close_memory.py \\
        <corvanthel executable> [<another executable> ...]
"""
import os, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from control_session import Program  # noqa: E402

DOCUMENTS, STEPS = 4, 20
# The allocators and the window settle within this long after the last request.
SETTLE = 2.0
# How long the resident set may take to settle after closing.
SETTLE_LIMIT = 60.0


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


def measure(exe):
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"performance": {"renderingMode": "cpu"}})
        run = program.run
        time.sleep(SETTLE)
        fresh = resident_mib(program.app.pid)
        for d in range(DOCUMENTS):
            run("file.new", width=1000, height=800, background="white", name=f"doc {d}")
            for _ in range(STEPS):
                run("layer.new.layer")
                run("filter.render.clouds")
                run("image.rotation.arbitrary", angle=90.0)
        time.sleep(SETTLE)
        open_ = resident_mib(program.app.pid)
        run("file.closeAll")
        assert program.call("ui.inspect")["document"] is None
        closed_at = time.monotonic()
        time.sleep(SETTLE)
        closed = resident_mib(program.app.pid)
        # Settled: less than 1 % lower than two seconds before.
        samples = [(time.monotonic(), closed)]
        while time.monotonic() - closed_at < SETTLE_LIMIT:
            time.sleep(0.5)
            samples.append((time.monotonic(), resident_mib(program.app.pid)))
            before = [m for t, m in samples if t <= samples[-1][0] - SETTLE]
            if before and samples[-1][1] > 0.99 * before[-1]:
                break
        settled_at = next(t for t, m in samples if m <= samples[-1][1] * 1.01)
        settled = samples[-1][1]
        program.quit()
    return fresh, open_, closed, settled, settled_at - closed_at


def main():
    print(f"{'executable':<50} {'fresh':>9} {'open':>9} {'closed':>9} {'closed-fresh':>13}"
          f" {'settled':>9} {'settled-fresh':>14} {'after s':>8}  (MiB)")
    for exe in sys.argv[1:]:
        fresh, open_, closed, settled, took = measure(exe)
        print(f"{exe:<50} {fresh:9.0f} {open_:9.0f} {closed:9.0f} {closed - fresh:13.0f}"
              f" {settled:9.0f} {settled - fresh:14.0f} {took:8.1f}")
    with open("/proc/loadavg") as f:
        print("load average:", " ".join(f.read().split()[:3]))


main()
