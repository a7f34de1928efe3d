#!/usr/bin/env python3
"""Writes the desktop entry: its template with the application id and the MIME types of every
extension the program's open panel offers under "All Formats" (the formats the import front door
opens, declared once in the interface's file panel). Each extension takes the type the desktop's
shared MIME database gives its glob, else the type the program's own MIME package declares for
it; an extension neither knows stops the build.

    desktop_entry.py --template T --panel file_panel.cpp --package mime-types.xml
                     --globs /usr/share/mime/globs2 --app-id ID --out OUT
"""
import argparse, re, sys, xml.etree.ElementTree as ET

MIME_NS = "{http://www.freedesktop.org/standards/shared-mime-info}"


def open_extensions(panel):
    """The extensions of the "All Formats" filter, in order."""
    text = open(panel, encoding="utf-8").read()
    found = re.search(r'\{"All Formats",\s*\{([^}]*)\}\}', text)
    if not found:
        sys.exit(f"desktop_entry: no \"All Formats\" filter in {panel}")
    return re.findall(r'"([^"]+)"', found[1])


def glob_types(lines):
    """Lower-case extension -> MIME type, from globs2 lines "weight:type:*.ext" (the first, of
    the highest weight, wins) or from a package's glob patterns."""
    types = {}
    for weight, mime, pattern in lines:
        match = re.fullmatch(r"\*\.([A-Za-z0-9]+)", pattern)
        if not match: continue
        ext = match[1].lower()
        if ext not in types or weight > types[ext][0]:
            types[ext] = (weight, mime)
    return {ext: mime for ext, (_, mime) in types.items()}


def system_types(globs):
    rows = []
    try:
        with open(globs, encoding="utf-8") as f:
            for line in f:
                if line.startswith("#"): continue
                parts = line.rstrip("\n").split(":")
                if len(parts) >= 3: rows.append((int(parts[0]), parts[1], parts[2]))
    except FileNotFoundError:
        pass
    return glob_types(rows)


def package_types(package):
    rows = []
    for mime in ET.parse(package).getroot().iter(MIME_NS + "mime-type"):
        for glob in mime.iter(MIME_NS + "glob"):
            rows.append((int(glob.get("weight", "50")), mime.get("type"), glob.get("pattern")))
    return glob_types(rows)


def main():
    ap = argparse.ArgumentParser()
    for name in ("template", "panel", "package", "globs", "app-id", "out"):
        ap.add_argument("--" + name, required=True)
    args = ap.parse_args()
    system, own = system_types(args.globs), package_types(args.package)
    types, unknown = [], []
    for ext in open_extensions(args.panel):
        mime = system.get(ext.lower()) or own.get(ext.lower())
        if mime is None: unknown.append(ext)
        elif mime not in types: types.append(mime)
    if unknown:
        sys.exit("desktop_entry: no MIME type for " + ", ".join(unknown) +
                 f": declare it in {args.package}")
    text = open(args.template, encoding="utf-8").read()
    text = text.replace("@APP_ID@", args.app_id).replace("@MIME_TYPES@", ";".join(types) + ";")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


main()
