"""Ctrl+V as the X clipboard changes hands between the program and other programs (xclip): an
image another program offers pastes pixel for pixel; once that program has quit, or another has
copied text or a text file in its place, the paste finds nothing to paste instead of pasting the
earlier image again; the program's own copy pastes while the program holds the clipboard, and no
longer once another program copied after it.

    ui_clipboard_owners.py <corvanthel executable>
"""
import os, re, subprocess, sys, tempfile, urllib.parse

from control_session import Program, rgba, wait_for

exe = os.path.abspath(sys.argv[1])
NOTHING = "Nothing to paste: the clipboard holds no image"


def targets():
    """The types the clipboard's owner offers; none when the clipboard has no owner."""
    asked = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"],
                           capture_output=True, text=True, timeout=20)
    return asked.stdout.split() if asked.returncode == 0 else None


def clipboard_png():
    """The clipboard's image/png as another program reads it."""
    return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "image/png"],
                          capture_output=True, check=True, timeout=20).stdout


def owner(path, kind):
    """xclip holding the file at `path` as the clipboard's `kind`, in the foreground, so that it
    can be made to quit; it also ends by itself when another program takes the clipboard."""
    held = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", kind, "-i", path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: kind in (targets() or []), f"xclip offering {kind}")
    return held


def quit_owner(held):
    """The owner quits: the X server leaves the clipboard without an owner."""
    held.kill()
    held.wait(timeout=10)
    wait_for(lambda: targets() is None, "a clipboard without an owner")


with tempfile.TemporaryDirectory() as tmp:
    runtime = os.path.join(tmp, "runtime")
    os.mkdir(runtime, 0o700)
    program = Program(exe, tmp, env={"XDG_RUNTIME_DIR": runtime, "CORVANTHEL_INLINE_JOBS": ""})
    run, call = program.run, program.call

    def status():
        return call("ui.inspect")["status"]

    def layers():
        return run("document.inspect")["layers"]

    def keys(*pressed):
        """Keys as a person presses them, then the status they left and the layers: the status is
        set to a refusal first, so that what the keys leave is told from what came before."""
        assert not program.ask("engine.execute", {"command": "no.such.command", "params": {}})["ok"]
        before = status()
        assert before and before != NOTHING, before
        count = len(layers())
        subprocess.run(["xdotool", "key", *pressed], check=True)
        wait_for(lambda: status() != before or len(layers()) != count, f"the keys {pressed}")
        return status(), layers()

    def paste_pastes(bounds):
        """Ctrl+V pastes a layer of `bounds` above the others."""
        count = len(layers())
        said, now = keys("ctrl+v")
        assert len(now) == count + 1, (said, now, program.tail)
        assert now[0]["bounds"] == bounds, now
        return now

    def paste_finds_nothing():
        """Ctrl+V says that there is nothing to paste and adds no layer."""
        count = len(layers())
        said, now = keys("ctrl+v")
        assert said == NOTHING, (said, now)
        assert len(now) == count, now

    # The Background hidden, the composite of the first paste is the pasted layer alone.
    run("file.new", width=40, height=30, background="white", name="owners")
    run("layer.setProps", visible=False)
    window = subprocess.run(["xdotool", "search", "--classname", "corvanthel"], check=True,
                            capture_output=True, text=True).stdout.split()[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window], check=True,
                              capture_output=True, text=True).stdout
    left, top = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
    subprocess.run(["xdotool", "mousemove", str(left + 720), str(top + 450)], check=True)

    # An image with transparency and three colours another program offers pastes pixel for pixel.
    source = os.path.join(tmp, "source.png")
    subprocess.run(["convert", "-size", "6x4", "xc:none", "-fill", "#ff000080",
                    "-draw", "point 0,0", "-fill", "#00ff00", "-draw", "point 5,3",
                    "-fill", "#0000ff", "-draw", "rectangle 2,1 3,2", "PNG32:" + source],
                   check=True)
    width, height, expected = rgba(source)
    image = owner(source, "image/png")
    paste_pastes([0, 0, width, height])
    points = [{"x": x, "y": y} for y in range(height) for x in range(width)]
    for at, px in zip(points, program.run_each("document.pixel", points)):
        i = (at["y"] * width + at["x"]) * 4
        want = list(expected[i:i + 4])
        assert all(abs(round(v * 255) - w) <= 1 for v, w in zip(px, want)), (at, px, want)

    # The program that offered it quits; then the clipboard has no owner, holds another
    # program's text, or names a text file a file manager copied: each time the earlier image
    # is not pasted again. Before each, the image is pasted once more while it is offered.
    text = os.path.join(tmp, "text.txt")
    with open(text, "w") as f:
        f.write("some copied words\n")
    listing = os.path.join(tmp, "listing")
    with open(listing, "w") as f:
        f.write("file://" + urllib.parse.quote(text) + "\r\n")
    for after in (None, (text, "UTF8_STRING"), (listing, "text/uri-list")):
        if image is None:
            image = owner(source, "image/png")
            paste_pastes([0, 0, width, height])
        quit_owner(image)
        image = None
        held = owner(*after) if after else None
        paste_finds_nothing()
        if held: quit_owner(held)

    # The program's own copy: Ctrl+A and Ctrl+C take the clipboard, which another program reads
    # as the copied pixels, and Ctrl+V pastes the copy.
    text_owner = owner(text, "UTF8_STRING")
    keys("ctrl+a")
    keys("ctrl+c")
    text_owner.wait(timeout=10)  # xclip ends when it loses the clipboard
    assert "image/png" in (targets() or []), targets()
    copied = os.path.join(tmp, "copied.png")
    with open(copied, "wb") as f:
        f.write(clipboard_png())
    assert rgba(copied) == (width, height, expected)
    paste_pastes([0, 0, width, height])
    paste_pastes([0, 0, width, height])
    # Another program copies text after it: the program's copy is no longer the clipboard's, and
    # it is not pasted, neither while that program holds the clipboard nor after it quit.
    text_owner = owner(text, "UTF8_STRING")
    paste_finds_nothing()
    quit_owner(text_owner)
    count = len(layers())
    keys("ctrl+v")
    assert len(layers()) == count, layers()
    program.quit()
    print("clipboard owners: another program's image pasted pixel for pixel while it was "
          "offered and never after its owner quit or another program copied text or a text "
          "file; the program's own copy pasted while it held the clipboard and not after another "
          "program copied")
