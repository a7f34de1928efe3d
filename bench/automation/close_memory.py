"""Resident memory of the program through a long edit of four documents and after closing them:
each of four 1000 x 800 documents gets 20 steps of a new layer, Clouds and a quarter turn of the
canvas, then "file.closeAll". Prints the resident set (VmRSS) at a fresh start, with the four
documents open and after closing them, for each executable named, in one run.

    scripts/gpu-test build/mesa-shader-cache python3 bench/automation/close_memory.py \\
        <corvanthel executable> [<another executable> ...]
"""
import os, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from control_session import Program  # noqa: E402

DOCUMENTS, STEPS = 4, 20
# The allocators and the window settle within this long after the last request.
SETTLE = 2.0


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
        time.sleep(SETTLE)
        closed = resident_mib(program.app.pid)
        program.quit()
    return fresh, open_, closed


def main():
    print(f"{'executable':<50} {'fresh':>9} {'open':>9} {'closed':>9} {'closed-fresh':>13}  (MiB)")
    for exe in sys.argv[1:]:
        fresh, open_, closed = measure(exe)
        print(f"{exe:<50} {fresh:9.0f} {open_:9.0f} {closed:9.0f} {closed - fresh:13.0f}")
    with open("/proc/loadavg") as f:
        print("load average:", " ".join(f.read().split()[:3]))


main()
