"""The program among the other programs of an X desktop: a second start hands the files of its
command line to the running window and ends at once; files dropped on the window land where the
window system's pointer is; an image another program put on the X clipboard pastes as a layer
with its pixels, and what the program copies pastes in another program as PNG, large images in
pieces both ways and by the paste key; a file copied in a file manager pastes its whole image, for
automation only below its read root; a paste from an owner that does not answer says so. xclip
stands for the other programs, and a drag source of the test's own (xdnd_source.py) for a file
manager.

    desktop_bridges.py <corvanthel executable>
"""
import os, re, signal, struct, subprocess, sys, tempfile, time, urllib.parse, zlib

import xdnd_source
from control_session import Program, rgba

exe = os.path.abspath(sys.argv[1])


def xclip_owner(path, kind="image/png"):
    """xclip holding the file at `path` as the clipboard's `kind` until it loses the clipboard."""
    owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", kind, "-i", path],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # xclip forks into the background once it owns the selection; its parent then ends.
    owner.wait(timeout=10)
    return owner


def clipboard_png():
    """The clipboard's image/png as another program reads it."""
    return subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"],
                          capture_output=True, check=True, timeout=20).stdout


with tempfile.TemporaryDirectory() as tmp:
    runtime = os.path.join(tmp, "runtime")
    os.mkdir(runtime, 0o700)
    env = {"XDG_RUNTIME_DIR": runtime, "CORVANTHEL_INLINE_JOBS": ""}
    program = Program(exe, tmp, env=env)
    run, call = program.run, program.call
    assert run("session.inspect")["documents"] == [], program.tail

    # A second start from another folder, with a relative path: the first window opens the file.
    elsewhere = os.path.join(tmp, "elsewhere")
    os.mkdir(elsewhere)
    subprocess.run(["convert", "-size", "20x10", "xc:red", os.path.join(elsewhere, "red.png")],
                   check=True)
    started = time.monotonic()
    second = subprocess.run([exe, "red.png"], cwd=elsewhere, env=dict(os.environ, **env),
                            capture_output=True, text=True, timeout=30)
    took = time.monotonic() - started
    assert second.returncode == 0, second
    assert took < 5, took
    for _ in range(100):
        documents = run("session.inspect")["documents"]
        if documents: break
        time.sleep(0.05)
    assert [d["name"] for d in documents] == ["red.png"], (documents, program.tail)
    inspected = run("document.inspect")
    assert (inspected["width"], inspected["height"]) == (20, 10), inspected

    # Drops. Over the canvas of the open document a file is placed into it (which automation
    # may not do with a path: the refusal says where the drop went); with the pointer off the
    # window it opens as a document of its own.
    window = subprocess.run(["xdotool", "search", "--classname", "corvanthel"], check=True,
                            capture_output=True, text=True).stdout.split()[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window], check=True,
                              capture_output=True, text=True).stdout
    left, top = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
    blue = os.path.join(elsewhere, "blue.png")
    subprocess.run(["convert", "-size", "8x6", "xc:blue", blue], check=True)

    def drop_at(x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        assert xdnd_source.drop(int(window), x, y, [blue])

    def notices():
        return [n["title"] for n in call("ui.inspect")["notices"]]

    drop_at(left + 720, top + 450)
    for _ in range(100):
        if any(t.startswith("Couldn't place blue.png: ") for t in notices()): break
        time.sleep(0.05)
    assert any(t.startswith("Couldn't place blue.png: automation command `file.placeEmbedded`")
               for t in notices()), notices()
    drop_at(left + 720, top + 900 + 40)
    for _ in range(100):
        documents = run("session.inspect")["documents"]
        if len(documents) == 2: break
        time.sleep(0.05)
    assert [d["name"] for d in documents] == ["red.png", "blue.png"], (documents, notices())
    run("document.activate", document=0)

    # Paste: an image with transparency and three colours another program put on the clipboard.
    source = os.path.join(tmp, "source.png")
    subprocess.run(["convert", "-size", "6x4", "xc:none", "-fill", "#ff000080",
                    "-draw", "point 0,0", "-fill", "#00ff00", "-draw", "point 5,3",
                    "-fill", "#0000ff", "-draw", "rectangle 2,1 3,2", "PNG32:" + source],
                   check=True)
    owner = xclip_owner(source)
    # The red background is hidden: the composite is then the pasted layer alone. Ctrl+V as a
    # person presses it (Ctrl let go before V, as xdotool does), with no image of the program's
    # own to paste: the paste is offered because another program holds the clipboard.
    run("layer.setProps", visible=False)
    subprocess.run(["xdotool", "mousemove", str(left + 720), str(top + 450)], check=True)
    subprocess.run(["xdotool", "key", "ctrl+v"], check=True)
    for _ in range(100):
        layers = run("document.inspect")["layers"]
        if len(layers) == 2: break
        time.sleep(0.05)
    assert [l["name"] for l in layers] == ["Layer 1", "Background"], (layers, program.tail)
    assert layers[0]["bounds"] == [0, 0, 6, 4], layers
    width, height, expected = rgba(source)
    points = [{"x": x, "y": y} for y in range(height) for x in range(width)]
    got = program.run_each("document.pixel", points)
    for at, px in zip(points, got):
        i = (at["y"] * width + at["x"]) * 4
        want = list(expected[i:i + 4])
        assert all(abs(round(v * 255) - w) <= 1 for v, w in zip(px, want)), (at, px, want)

    # Copy: the program takes the clipboard from xclip, and another program reads the PNG it
    # offers: the pasted layer's pixels within their bounds.
    copied = run("edit.copy")
    assert copied["bounds"] == [0, 0, width, height], copied
    owner.wait(timeout=10)  # xclip ends when it loses the clipboard
    out = os.path.join(tmp, "copied.png")
    with open(out, "wb") as f:
        f.write(clipboard_png())
    assert rgba(out) == (width, height, expected)

    # A large image both ways: larger than one piece of the X protocol for xclip (about 1 MiB)
    # and for the program, so it comes in and goes out in pieces (INCR).
    large = os.path.join(tmp, "large.png")
    subprocess.run(["convert", "-size", "800x600", "xc:gray", "+noise", "Random",
                    "-channel", "A", "-fx", "0.25+0.75*(i%7)/6", "+channel", "PNG32:" + large],
                   check=True)
    assert os.path.getsize(large) > 1200 * 1024, os.path.getsize(large)
    owner = xclip_owner(large)
    opened = run("file.newFromClipboard")
    assert (opened["width"], opened["height"]) == (800, 600), opened
    assert run("edit.copy")["bounds"] == [0, 0, 800, 600]
    owner.wait(timeout=10)
    with open(out, "wb") as f:
        f.write(clipboard_png())
    assert rgba(out) == rgba(large)

    # An owner that offers no PNG: the other image types are read too.
    bmp = os.path.join(tmp, "source.bmp")
    subprocess.run(["convert", large, "-crop", "9x5+100+100", "+repage", "-alpha", "off",
                    "BMP3:" + bmp], check=True)
    owner = xclip_owner(bmp, "image/bmp")
    opened = run("file.newFromClipboard")
    assert (opened["width"], opened["height"]) == (9, 5), opened
    run("edit.copy")
    owner.wait(timeout=10)
    with open(out, "wb") as f:
        f.write(clipboard_png())
    assert rgba(out) == rgba(bmp)

    # A file copied in a file manager: the clipboard names the file (a list of URIs, or the file
    # manager's own list), and a paste takes its whole image through the codecs. A person's
    # paste reads it wherever it is.
    copied = os.path.join(elsewhere, "copied file.png")
    subprocess.run(["convert", "-size", "7x5", "gradient:#ff0000-#0000ff", "-alpha", "set",
                    "-channel", "A", "-fx", "0.5+0.5*i/w", "+channel", "PNG32:" + copied],
                   check=True)
    listing = os.path.join(tmp, "listing")

    def offer_files(kind, text):
        with open(listing, "w") as f:
            f.write(text)
        return xclip_owner(listing, kind)

    def uri(path):
        return "file://" + urllib.parse.quote(path)

    def status():
        return call("ui.inspect")["status"]

    run("file.new", width=40, height=30, background="white", name="files")
    run("layer.setProps", visible=False)
    owner = offer_files("text/uri-list", "# copied\r\n" + uri(copied) + "\r\n")
    subprocess.run(["xdotool", "key", "ctrl+v"], check=True)
    for _ in range(100):
        layers = run("document.inspect")["layers"]
        if len(layers) == 2: break
        time.sleep(0.05)
    assert len(layers) == 2 and layers[0]["bounds"] == [0, 0, 7, 5], (layers, status())
    width, height, expected = rgba(copied)
    points = [{"x": x, "y": y} for y in range(height) for x in range(width)]
    for at, px in zip(points, program.run_each("document.pixel", points)):
        i = (at["y"] * width + at["x"]) * 4
        want = list(expected[i:i + 4])
        assert all(abs(round(v * 255) - w) <= 1 for v, w in zip(px, want)), (at, px, want)
    # A paste that automation drives reads only below its read root: the same file named in the
    # file manager's own list is not read, and as the list is the clipboard's last copy, the
    # program's own copy before it (the 9 x 8 white canvas) is not pasted either...
    run("file.new", width=9, height=8, background="white", name="white")
    run("select.all")
    run("edit.copy")
    run("file.close")
    owner.wait(timeout=10)
    owner = offer_files("x-special/gnome-copied-files", "copy\n" + uri(copied))
    opened = run("file.newFromClipboard")
    assert opened == {"pasted": False}, (opened, status())
    assert status() == "Nothing to paste: the clipboard holds no image", status()
    # ...while a file below the root is.
    inside = program.path("inside.png")
    subprocess.run(["convert", "-size", "4x6", "xc:#20c040", inside], check=True)
    owner = offer_files("x-special/gnome-copied-files", "copy\n" + uri(inside))
    opened = run("file.newFromClipboard")
    assert (opened["width"], opened["height"]) == (4, 6), opened
    run("file.close")
    # A copied file that is no image gives nothing: the list is all the clipboard holds, and a
    # person's paste does not take the image last read from the clipboard (the one just read
    # below the root) in its place.
    notes = os.path.join(elsewhere, "notes.txt")
    with open(notes, "w") as f:
        f.write("not an image\n")
    owner = offer_files("text/uri-list", uri(notes) + "\r\n")
    # The status says something else first, so that the paste's own is told from it.
    assert not program.ask("engine.execute", {"command": "no.such.command", "params": {}})["ok"]
    before = status()
    assert before and before != "Nothing to paste: the clipboard holds no image", before
    subprocess.run(["xdotool", "key", "ctrl+v"], check=True)
    for _ in range(100):
        if status() != before: break
        time.sleep(0.05)
    layers = run("document.inspect")["layers"]
    assert status() == "Nothing to paste: the clipboard holds no image", (status(), layers)
    assert len(layers) == 2, layers
    run("file.close")

    # Large images pasted by Ctrl+V as a person does, with no text field focused: the key asks
    # the clipboard for no text, a question an owner such as xclip answers with its image in
    # pieces (INCR) that no one takes, after which it answers no other program. PNGs of 1.1 and
    # 2.4 MB, and a 4000 x 3000 noise image of some 10 MB (three levels a channel, the size of a
    # photo of that size); each comes back through the program's own copy, in pieces too, and
    # every pixel is compared with the generator's.
    def noise_png(path, width, height, levels):
        """A PNG of random opaque pixels of `levels` values a channel, barely compressed; its
        8-bit RGBA bytes."""
        rgb = os.urandom(width * height * 3).translate(
            bytes(b % levels * (255 // (levels - 1)) for b in range(256)))
        stride = width * 3
        rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))

        def chunk(tag, data):
            return (struct.pack(">I", len(data)) + tag + data +
                    struct.pack(">I", zlib.crc32(tag + data)))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
        pixels = bytearray(width * height * 4)
        pixels[0::4], pixels[1::4], pixels[2::4] = rgb[0::3], rgb[1::3], rgb[2::3]
        pixels[3::4] = b"\xff" * (width * height)
        return bytes(pixels)

    noise = os.path.join(tmp, "noise.png")
    for width, height, levels in ((600, 600, 256), (900, 900, 256), (4000, 3000, 3)):
        expected = noise_png(noise, width, height, levels)
        run("file.new", width=width, height=height, background="white", name="noise")
        owner = xclip_owner(noise)
        subprocess.run(["xdotool", "key", "ctrl+v"], check=True)
        for _ in range(200):
            layers = run("document.inspect")["layers"]
            if len(layers) == 2: break
            time.sleep(0.05)
        assert len(layers) == 2, (width, os.path.getsize(noise), call("ui.inspect")["status"],
                                  program.tail)
        assert layers[0]["bounds"] == [0, 0, width, height], layers
        assert run("edit.copy")["bounds"] == [0, 0, width, height]
        owner.wait(timeout=10)
        with open(out, "wb") as f:
            f.write(clipboard_png())
        assert rgba(out) == (width, height, expected), (width, height)
        run("file.close")

    # An owner that does not answer: the paste says so, in the error style, instead of finding
    # no image (xclip held stopped in the foreground).
    owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png",
                              "-i", source], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(source, "rb") as f:
        small = f.read()
    for _ in range(100):
        if clipboard_png() == small: break  # xclip holds the clipboard now, not the program
        time.sleep(0.05)
    owner.send_signal(signal.SIGSTOP)
    refused = program.ask("engine.execute", {"command": "file.newFromClipboard", "params": {}})
    said = "Couldn't paste: the clipboard's owner did not answer"
    assert not refused["ok"] and said in refused["error"], refused
    assert call("ui.inspect")["status"] == said
    owner.send_signal(signal.SIGCONT)
    owner.kill()
    owner.wait(timeout=10)
    program.quit()
    print("desktop bridges: a second start opened its file in the first window, drops landed "
          "under the pointer, clipboard images pasted as layers and copies read back as PNG, "
          "large ones in pieces both ways, and a paste from an owner that did not answer said so")
