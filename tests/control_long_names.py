"""Layer names of a million characters beside a second client: while one client adds five layers
so named, another keeps asking for "session.inspect", and each of its requests must be answered
within a second (the window lays a name out only as far as it shows, so no frame holds the
requests behind it). The document's inspection then gives every name whole. Prints the second
client's worst wait and the growth of the program's resident size.

    control_long_names.py <corvanthel executable>
"""
import sys, tempfile, threading, time

from control_session import Program

LAYERS = 5
NAME_LENGTH = 1_000_000  # a request line holds at most 1,048,576 bytes
WORST_WAIT = 1.0  # seconds


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


with tempfile.TemporaryDirectory() as tmp:
    client = Program(sys.argv[1], tmp)
    client.run("file.new", width=64, height=48, name="names")
    other = client.connect()
    other.run("session.inspect")
    before = resident_mb(client.app.pid)

    waits, failures = [], []
    done = threading.Event()

    def ask_all_along():
        try:
            while not done.is_set():
                started = time.perf_counter()
                other.run("session.inspect")
                waits.append(time.perf_counter() - started)
        except Exception as e:  # reported below
            failures.append(repr(e))

    asker = threading.Thread(target=ask_all_along)
    asker.start()
    names = [chr(ord("a") + k) * (NAME_LENGTH - 1) + "\u00e9" for k in range(LAYERS)]
    try:
        for name in names:
            client.run("layer.new.layer", name=name)
        layers = client.run("document.inspect")["layers"]
        # A few more frames after the last name, while the window shows it.
        time.sleep(0.5)
    finally:
        done.set()
        asker.join(120)
    assert not failures, failures
    assert waits, "the second client was never answered"
    shown = [layer["name"] for layer in layers]
    assert all(name in shown for name in names), [len(name) for name in shown]
    worst = max(waits)
    after = resident_mb(client.app.pid)
    client.quit()
    assert worst < WORST_WAIT, f"the second client waited {worst * 1000:.0f} ms"
    print(f"control long names: {LAYERS} layers of {NAME_LENGTH} characters; the second client's "
          f"worst wait {worst * 1000:.1f} ms over {len(waits)} requests; resident size "
          f"{before:.0f} -> {after:.0f} MB")
