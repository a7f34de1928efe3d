#!/usr/bin/env python3
"""Converts the Lensfun lens database (XML files, Debian package liblensfun-data-v1) into the
program's lens-profile database, "lensfun/lens-database.json" below the resources folder, and
writes the data's licence notice beside it.

    lens_database.py --source /usr/share/lensfun/version_1 \
        --doc /usr/share/doc/liblensfun-data-v1 \
        --output <resources>/lensfun/lens-database.json \
        --notice <resources>/lensfun/NOTICE.txt

The JSON holds {"generatedFrom", "cameras", "lenses"} in file order (files by name, elements in
document order). Display names in languages other than English are dropped. The maker and model
texts without a language are the ones cameras write into EXIF: a camera's or lens's "maker" is
its English display maker when it has one, with the EXIF text under "exifMaker" when it differs;
"model" is the EXIF model and the English display models that differ from it become "aliases".
A lens listed for several mounts becomes one entry per mount. Calibration rows:
  distortion [focal, model (0 poly3, 1 poly5, 2 ptLens), c1, c2, c3]
  tca        [focal, red k2, red k1, red k0, blue k2, blue k1, blue k0]
  vignetting [focal, aperture, distance, k1, k2, k3]
Rows of models the program does not know are left out and counted on standard error.
Python 3 standard library only.
"""

import argparse
import collections
import gzip
import json
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ET

PACKAGE = "liblensfun-data-v1"
DISTORTION_MODELS = {"poly3": (0, ("k1",)), "poly5": (1, ("k1", "k2")), "ptlens": (2, ("a", "b", "c"))}


def number(text, default=0.0):
    """A number attribute or element text; None when absent."""
    if text is None:
        return default
    value = float(text.strip())
    return int(value) if value.is_integer() and abs(value) < 2**53 else value


def aspect_ratio(text):
    if text is None:
        return None
    text = text.strip()
    if ":" in text:
        w, h = text.split(":", 1)
        return float(w) / float(h)
    return number(text)


def texts(element, tag):
    """(text without language, [English display texts]) of the child elements `tag`."""
    plain, english = None, []
    for child in element.findall(tag):
        lang = child.get("lang")
        value = (child.text or "").strip()
        if lang is None:
            if plain is None:
                plain = value
        elif lang == "en":
            english.append(value)
    return plain, english


def maker_fields(element):
    exif, english = texts(element, "maker")
    if exif is None:
        exif = english[0] if english else ""
    display = english[0] if english else exif
    return display, (exif if exif != display else None)


def model_fields(element):
    model, english = texts(element, "model")
    if model is None:
        model = english[0] if english else ""
    aliases = []
    for name in english:
        if name != model and name not in aliases:
            aliases.append(name)
    return model, aliases


def put_optional(record, key, value, empty):
    if value is not None and value != empty:
        record[key] = value


def camera_record(element):
    maker, exif_maker = maker_fields(element)
    model, aliases = model_fields(element)
    mount = (element.findtext("mount") or "").strip()
    record = {"maker": maker, "model": model, "mount": mount}
    put_optional(record, "cropFactor", number(element.findtext("cropfactor")), 0.0)
    put_optional(record, "exifMaker", exif_maker, None)
    put_optional(record, "aliases", aliases, [])
    return record


def lens_rows(element, skipped):
    distortion, tca, vignetting = [], [], []
    for calibration in element.findall("calibration"):
        for row in calibration:
            model = row.get("model", "")
            if row.tag == "distortion" and model in DISTORTION_MODELS:
                code, names = DISTORTION_MODELS[model]
                coefficients = [number(row.get(n)) for n in names] + [0] * (3 - len(names))
                distortion.append([number(row.get("focal")), code] + coefficients)
            elif row.tag == "tca" and model == "poly3":
                # Lensfun: Rd = Ru * (b Ru^2 + c Ru + v), per channel; v defaults to 1.
                red = [number(row.get("br")), number(row.get("cr")), number(row.get("vr"), 1)]
                blue = [number(row.get("bb")), number(row.get("cb")), number(row.get("vb"), 1)]
                tca.append([number(row.get("focal"))] + red + blue)
            elif row.tag == "tca" and model == "linear":
                # Rd = Ru * k: the poly3 form with b = c = 0.
                tca.append([number(row.get("focal")), 0, 0, number(row.get("kr"), 1), 0, 0, number(row.get("kb"), 1)])
            elif row.tag == "vignetting" and model == "pa":
                vignetting.append([number(row.get(n)) for n in ("focal", "aperture", "distance", "k1", "k2", "k3")])
            elif isinstance(row.tag, str):
                skipped[f"{row.tag} model {model!r}" if model else row.tag] += 1
    return distortion, tca, vignetting


def lens_records(element, skipped):
    maker, exif_maker = maker_fields(element)
    model, aliases = model_fields(element)
    mounts = [(m.text or "").strip() for m in element.findall("mount")] or [""]
    distortion, tca, vignetting = lens_rows(element, skipped)
    records = []
    for mount in mounts:
        record = {"maker": maker, "model": model, "mount": mount}
        put_optional(record, "cropFactor", number(element.findtext("cropfactor")), 0.0)
        put_optional(record, "aspectRatio", aspect_ratio(element.findtext("aspect-ratio")), None)
        put_optional(record, "exifMaker", exif_maker, None)
        put_optional(record, "aliases", aliases, [])
        put_optional(record, "distortion", distortion, [])
        put_optional(record, "tca", tca, [])
        put_optional(record, "vignetting", vignetting, [])
        records.append(record)
    return records


def package_version(doc_dir):
    """The Debian package version from the first line of its changelog, e.g. "0.3.3-1"."""
    try:
        with gzip.open(os.path.join(doc_dir, "changelog.Debian.gz"), "rt", encoding="utf-8") as f:
            match = re.match(r"\S+ \(([^)]+)\)", f.readline())
            if match:
                return match.group(1)
    except OSError:
        pass
    return "unknown version"


def write_atomically(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".tmp-")
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True, help="folder of the Lensfun XML files")
    parser.add_argument("--doc", required=True, help="the package's documentation folder (copyright, changelog)")
    parser.add_argument("--output", required=True, help="the JSON file to write")
    parser.add_argument("--notice", required=True, help="the licence notice to write beside it")
    args = parser.parse_args()

    files = sorted(f for f in os.listdir(args.source) if f.endswith(".xml"))
    if not files:
        sys.exit(f"lens_database.py: no XML files in {args.source}")
    version = package_version(args.doc)
    cameras, lenses = [], []
    skipped = collections.Counter()
    for name in files:
        root = ET.parse(os.path.join(args.source, name)).getroot()
        cameras.extend(camera_record(e) for e in root.findall("camera"))
        for e in root.findall("lens"):
            lenses.extend(lens_records(e, skipped))
    for what, count in sorted(skipped.items()):
        print(f"lens_database.py: left out {count} rows of {what}", file=sys.stderr)

    generated_from = f"Lensfun lens database, Debian package {PACKAGE} {version} ({len(files)} files)"
    dump = lambda v: json.dumps(v, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
    lines = ["{", f'"generatedFrom":{dump(generated_from)},', '"cameras":[']
    lines.append(",\n".join(dump(c) for c in cameras))
    lines.append('],\n"lenses":[')
    lines.append(",\n".join(dump(l) for l in lenses))
    lines.append("]\n}\n")
    write_atomically(args.output, "\n".join(lines))

    with open(os.path.join(args.doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    notice = (
        "lens-database.json beside this file is an adaptation of the Lensfun lens database\n"
        f"({PACKAGE} {version}). Changes: the XML files were converted to JSON, display names\n"
        "in languages other than English were dropped, lenses listed for several mounts were\n"
        "split into one entry per mount and calibration rows were rewritten as number lists.\n"
        "The lens database is licensed under the Creative Commons Attribution-Share Alike 3.0\n"
        "licence, and so is this adaptation. The package's copyright notice follows.\n\n"
        + "-" * 78 + "\n\n" + copyright_text
    )
    write_atomically(args.notice, notice)


if __name__ == "__main__":
    main()
