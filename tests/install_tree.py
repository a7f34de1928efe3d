"""`cmake --install` into a scratch prefix: the program, its resources and the desktop's files in
their places; the desktop entry and the metainfo pass the freedesktop validators, the MIME
package builds a MIME database that knows the native bundle, every type the entry names is a type
some database knows, the icons have their sizes, and the installed program starts.

    install_tree.py <cmake> <build folder> <application id>
"""
import os, shutil, struct, subprocess, sys, tempfile

cmake, build, app_id = sys.argv[1:4]
SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def run(*args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, timeout=120, **kw)
    assert done.returncode == 0, (args, done.returncode, done.stdout, done.stderr)
    return done


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def known_types(mime_dir):
    """The MIME types (and aliases) of a built MIME database."""
    names = set()
    for name in ("types", "aliases"):
        path = os.path.join(mime_dir, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                names.update(line.split()[0] for line in f if line.strip())
    return names


with tempfile.TemporaryDirectory() as prefix:
    run(cmake, "--install", build, "--prefix", prefix)
    share = os.path.join(prefix, "share")
    entry = os.path.join(share, "applications", app_id + ".desktop")
    metainfo = os.path.join(share, "metainfo", app_id + ".metainfo.xml")
    package = os.path.join(share, "mime", "packages", app_id + ".xml")
    program = os.path.join(prefix, "bin", "corvanthel")
    for path in (entry, metainfo, package, program,
                 os.path.join(share, "corvanthel", "resources", "notices", "notices.md")):
        assert os.path.isfile(path), path
    # Nothing but the package goes into the MIME folder: the desktop builds its database.
    assert os.listdir(os.path.join(share, "mime")) == ["packages"], os.listdir(os.path.join(share, "mime"))

    validated = run("desktop-file-validate", entry)
    assert validated.stdout.strip() == "", validated.stdout
    run("appstreamcli", "validate", "--no-net", metainfo)

    fields = dict(line.split("=", 1) for line in open(entry, encoding="utf-8").read().splitlines()
                  if "=" in line)
    assert fields["Name"] == "Ondrel" and fields["Exec"] == "corvanthel %F", fields
    assert fields["Icon"] == app_id, fields
    types = [t for t in fields["MimeType"].split(";") if t]
    for wanted in ("application/x-zorvik", "image/png", "image/jpeg", "image/tiff",
                   "application/pdf", "image/x-qoi"):
        assert wanted in types, (wanted, types)
    assert len(types) == len(set(types)), types

    with tempfile.TemporaryDirectory() as scratch:
        mime = os.path.join(scratch, "mime")
        shutil.copytree(os.path.join(share, "mime"), mime)
        run("update-mime-database", mime)
        with open(os.path.join(mime, "globs2"), encoding="utf-8") as f:
            assert any(line.strip().endswith(":application/x-zorvik:*.zorvik") for line in f)
        unknown = set(types) - known_types(mime) - known_types("/usr/share/mime")
        assert not unknown, unknown

    for side in SIZES:
        icon = os.path.join(share, "icons", "hicolor", f"{side}x{side}", "apps", app_id + ".png")
        assert png_size(icon) == (side, side), icon

    version = run(program, "--version")
    assert version.stdout.strip(), version
print(f"install tree: {len(types)} MIME types, {len(SIZES)} icon sizes, validators passed")
