#!/usr/bin/env python3
"""Writes the two licence notices documents the interface shows, in its Markdown subset:
the works the program carries (fonts, icons, lens data) and the libraries it links, each with
the licence text of its Debian copyright file (or, for vendored files, the licence beside them).

  notices.py --doc /usr/share/doc --icons-licence <lucide LICENSE> --out-dir <folder>
"""
import argparse
import pathlib
import re
import sys

# (title, what it is used for, Debian package)
WORKS = [
    ("Inter", "interface typeface", "fonts-inter"),
    ("JetBrains Mono", "monospaced interface typeface", "fonts-jetbrains-mono"),
    ("Noto Sans CJK", "Chinese, Japanese and Korean interface text", "fonts-noto-cjk"),
    ("DejaVu", "fallback typeface for Arabic, Hebrew and other scripts", "fonts-dejavu-core"),
    ("Lensfun database", "lens profiles", "liblensfun-data-v1"),
]
LIBRARIES = [
    ("{fmt}", "text formatting", "libfmt-dev"),
    ("oneTBB", "data-parallel work", "libtbb-dev"),
    ("ICU", "Unicode properties and bidirectional text", "libicu-dev"),
    ("zlib", "compression", "zlib1g-dev"),
    ("Zstandard", "compression", "libzstd-dev"),
    ("SDL2", "windows and input", "libsdl2-dev"),
    ("libepoxy", "OpenGL entry points", "libepoxy-dev"),
    ("FreeType", "glyph outlines", "libfreetype-dev"),
    ("HarfBuzz", "text shaping", "libharfbuzz-dev"),
    ("libpng", "PNG images", "libpng-dev"),
    ("libjpeg-turbo", "JPEG images", "libjpeg62-turbo-dev"),
    ("LibTIFF", "TIFF images", "libtiff-dev"),
    ("libwebp", "WebP images", "libwebp-dev"),
    ("GIFLIB", "GIF images", "libgif-dev"),
    ("stb", "BMP, TGA and Radiance HDR images", "libstb-dev"),
    ("QOI", "QOI images", "libqoi-dev"),
    ("OpenEXR", "EXR images", "libopenexr-dev"),
    ("libheif", "HEIF and AVIF images", "libheif-dev"),
]


def licences(text):
    """The short licence names of the upstream files of a machine-readable copyright file, in
    first-seen order (the Debian packaging's own files, debian/*, are left out)."""
    names = []
    for stanza in re.split(r"\n[ \t]*\n", text):
        files = re.search(r"^Files:\s*(\S+)", stanza, re.M)
        licence = re.search(r"^License:[ \t]*(\S[^\n]*)$", stanza, re.M)
        if not files or not licence or files.group(1).startswith("debian/"):
            continue
        name = licence.group(1).strip()
        if name not in names:
            names.append(name)
    return ", ".join(names[:4]) + (", …" if len(names) > 4 else "") if names else "see text"


def code_block(text):
    # A line of three backticks would end the block early; such lines are rare in licences.
    lines = [l.replace("```", "'''") for l in text.rstrip().splitlines()]
    return "```\n" + "\n".join(lines) + "\n```\n"


def cell(text):
    return text.replace("|", "/")


def document(title, intro, rows, texts):
    out = [f"# {title}", "", intro, "", "| Name | Used for | Licence |", "|---|---|---|"]
    for name, use, licence in rows:
        out.append(f"| {cell(name)} | {cell(use)} | {cell(licence)} |")
    out.append("")
    for name, origin, text in texts:
        out += ["---", "", f"## {name}", "", origin, "", code_block(text)]
    return "\n".join(out)


def read(path):
    try:
        return pathlib.Path(path).read_text(encoding="utf-8", errors="replace")
    except OSError as e:
        sys.exit(f"notices.py: cannot read {path}: {e.strerror}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--doc", required=True, help="folder of the Debian package documentation")
    ap.add_argument("--icons-licence", required=True)
    ap.add_argument("--out-dir", required=True)
    args = ap.parse_args()
    out = pathlib.Path(args.out_dir)
    out.mkdir(parents=True, exist_ok=True)

    def entries(table):
        rows, texts = [], []
        for name, use, package in table:
            text = read(pathlib.Path(args.doc) / package / "copyright")
            rows.append((name, use, licences(text)))
            texts.append((name, f"From the Debian package `{package}`.", text))
        return rows, texts

    rows, texts = entries(WORKS)
    icons = read(args.icons_licence)
    rows.insert(len(WORKS) - 1, ("Lucide", "icons (several of the program's own icons build on them)", "ISC, MIT"))
    texts.insert(len(WORKS) - 1, ("Lucide", "The icon drawings of [Lucide](https://lucide.dev) (npm package `lucide-static`).", icons))
    rows.append(("Gallery sample picture", "the Filter Gallery's effect thumbnails", "CC0-1.0"))
    texts.append(("Gallery sample picture",
                  "A landscape drawn for this program by `scripts/gallery_sample.py` and stored as "
                  "a 150 x 105 baseline JPEG.",
                  "Dedicated to the public domain under the Creative Commons CC0 1.0 Universal "
                  "dedication: https://creativecommons.org/publicdomain/zero/1.0/"))
    (out / "notices.md").write_text(document(
        "Notices",
        "Ondrel carries these works of others. Each is used under the licence shown below it.",
        rows, texts), encoding="utf-8")

    rows, texts = entries(LIBRARIES)
    (out / "libraries.md").write_text(document(
        "Open-source libraries",
        "Ondrel links these libraries. Their copyright notices and licences follow.",
        rows, texts), encoding="utf-8")


if __name__ == "__main__":
    main()
