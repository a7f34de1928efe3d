#!/usr/bin/env python3
"""Builds the spelling word list built into the text engine from the SCOWL word lists.

The output is gzip data of UTF-8 text: five sections opened by the tier markers "#10", "#20",
"#35", "#40" and "#50" (the SCOWL sizes; the most common words come first), one word a line,
each word in the section of the smallest size that lists it, sorted by bytes within a section.
Words keep their case. Possessive forms ("'s"), abbreviations and entries holding a hyphen,
a full stop, a digit or white space are left out: the checker handles possessives itself.
"""

import argparse
import gzip
import os
import sys

TIERS = (10, 20, 35, 40, 50)
KINDS = ("english-words", "american-words", "english-contractions", "english-upper",
         "american-upper", "english-proper-names", "american-proper-names")


def read_words(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("iso-8859-1")
    return [line.strip() for line in text.splitlines()]


def usable(word):
    if not word or word.endswith("'s") or word.endswith("'S"):
        return False
    return not any(c in "-. \t" or c.isdigit() for c in word)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True, help="folder of the SCOWL final lists")
    parser.add_argument("--output", required=True, help="gzip file to write")
    args = parser.parse_args()

    seen = set()
    lines = []
    for tier in TIERS:
        words = set()
        for kind in KINDS:
            path = os.path.join(args.source, f"{kind}.{tier}")
            if os.path.exists(path):
                words.update(w for w in read_words(path) if usable(w))
        words -= seen
        seen |= words
        lines.append(f"#{tier}")
        lines.extend(sorted(words, key=lambda w: w.encode("utf-8")))
    if len(seen) < 1000:
        sys.exit(f"too few words under {args.source}: is scowl installed?")
    data = ("\n".join(lines) + "\n").encode("utf-8")
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output + ".tmp", "wb") as f:
        f.write(gzip.compress(data, compresslevel=9, mtime=0))
    os.replace(args.output + ".tmp", args.output)


if __name__ == "__main__":
    main()
