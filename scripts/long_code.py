#!/usr/bin/env python3
"""Lists the long source files and long functions of the libraries.

    scripts/long_code.py [--file-lines 800] [--function-lines 150] [folder...]

Files: lines of every .cpp and .hpp over the limit. Functions: a brace-matching scan with
comments, strings and character literals blanked out; a body is a brace block opened at
namespace or class level after a parameter list (members defined inside a class count too,
lambdas and local blocks belong to the function around them). A function's length runs from
the line of its name to the line of its closing brace.
"""

import argparse
import pathlib
import re
import sys


def blank_comments_and_strings(text: str) -> str:
    """The text with comments, string and character literals replaced by spaces (newlines
    kept, so line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            j = n if end < 0 else end + len(delim) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return blank_directives("".join(out))


def blank_directives(text: str) -> str:
    """The text with preprocessor lines (and their continuations) replaced by spaces."""
    lines = text.split("\n")
    continued = False
    for k, line in enumerate(lines):
        if continued or line.lstrip().startswith("#"):
            continued = line.rstrip().endswith("\\")
            lines[k] = " " * len(line)
    return "\n".join(lines)


HEAD_KEYWORDS = re.compile(r"\b(namespace|class|struct|union|enum)\b")
CONTROL = re.compile(r"^\s*(if|for|while|switch|catch|do|else|try)\b")
NAME = re.compile(r"([A-Za-z_~][\w:~<>,\s]*?(?:operator\s*[^\s(]+)?)\s*\($")


def function_name(head: str) -> str:
    """The qualified name before the parameter list of a function head."""
    head = re.sub(r"\s+", " ", head).strip()
    # Drop a trailing constructor initialiser list.
    depth = 0
    for k, ch in enumerate(head):
        if ch == "(":
            if depth == 0:
                before = head[:k].rstrip()
                m = re.search(r"((?:[\w~]+(?:<[^()]*>)?::)*(?:operator\s*\S+?|~?[\w]+))\s*$", before)
                return m.group(1) if m else before.split(" ")[-1]
            depth += 1
        elif ch == ")":
            depth -= 1
    return head


def scan_functions(path: pathlib.Path):
    text = blank_comments_and_strings(path.read_text(errors="replace"))
    stack = []  # per open brace: "scope" (namespace, class, top) or "body" / "block"
    head_start = 0  # index where the current statement's head starts
    results = []
    line_of = [0] * (len(text) + 1)
    line = 1
    for k, ch in enumerate(text):
        line_of[k] = line
        if ch == "\n":
            line += 1
    line_of[len(text)] = line
    open_at = []
    for k, ch in enumerate(text):
        if ch == "{":
            head = text[head_start:k]
            in_scope = not stack or stack[-1] == "scope"
            kind = "block"
            if in_scope:
                stripped = head.strip()
                if HEAD_KEYWORDS.search(stripped.split("(")[0]) and "(" not in stripped.split("=")[0]:
                    kind = "scope"
                elif stripped.startswith("extern"):
                    kind = "scope"
                elif "(" in stripped and not CONTROL.match(stripped) and "=" not in stripped.split("(")[0]:
                    kind = "body"
                elif re.search(r"\b(class|struct|union)\b", stripped):
                    kind = "scope"
            stack.append(kind)
            start = head_start + (len(head) - len(head.lstrip()))
            open_at.append((start, head))
            head_start = k + 1
        elif ch == "}":
            if stack:
                kind = stack.pop()
                start, head = open_at.pop()
                if kind == "body":
                    first, last = line_of[start], line_of[k]
                    results.append((last - first + 1, first, function_name(head)))
            head_start = k + 1
        elif ch == ";" or (ch == ":" and stack and stack[-1] == "scope" and re.search(r"\b(public|private|protected)\s*$", text[head_start:k])):
            head_start = k + 1
    return results


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--file-lines", type=int, default=800)
    parser.add_argument("--function-lines", type=int, default=150)
    parser.add_argument("folders", nargs="*", default=["libs"])
    args = parser.parse_args()
    files = sorted(p for f in args.folders for p in pathlib.Path(f).rglob("*")
                   if p.suffix in (".cpp", ".hpp") and p.is_file())
    long_files = []
    long_functions = []
    for p in files:
        lines = p.read_text(errors="replace").count("\n")
        if lines > args.file_lines:
            long_files.append((lines, str(p)))
        for length, first, name in scan_functions(p):
            if length > args.function_lines:
                long_functions.append((length, f"{p}:{first}", name))
    print(f"files over {args.file_lines} lines: {len(long_files)}")
    for lines, p in sorted(long_files, reverse=True):
        print(f"  {lines:5d}  {p}")
    print(f"functions over {args.function_lines} lines: {len(long_functions)}")
    for length, where, name in sorted(long_functions, reverse=True):
        print(f"  {length:5d}  {name}  {where}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
