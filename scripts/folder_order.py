#!/usr/bin/env python3
"""Checks that no file of a library includes a header of a folder above its own.

    folder_order.py LIBRARY_DIR

LIBRARY_DIR/folders.txt names the folders of LIBRARY_DIR/src, lowest first, one a line as
`name: header ...`; after the name come the public headers (paths under the library's one folder
of include/) that belong to that folder, and a line that begins with a space goes on with the
headers of the folder above it. A file of src/<folder>/ and a public header of <folder> may include
the headers of <folder> and of the folders listed before it. Prints every include that reaches
up the list (to a folder listed later), every source outside the folders and every public header no folder names, and
exits with 1 when there is any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_order(path):
    order, public = [], {}
    current = None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            text = line.split('#', 1)[0].rstrip()
            if not text:
                continue
            if text[0].isspace():
                if current is None:
                    sys.exit(f'{path}:{number}: headers before any folder')
                names = text.split()
            else:
                current, _, rest = text.partition(':')
                current = current.strip()
                if current in order:
                    sys.exit(f'{path}:{number}: folder {current} listed twice')
                order.append(current)
                names = rest.split()
            for name in names:
                if name in public:
                    sys.exit(f'{path}:{number}: header {name} listed twice')
                public[name] = current
    return order, public



def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    lib = sys.argv[1]
    order, public = read_order(os.path.join(lib, 'folders.txt'))
    rank = {name: i for i, name in enumerate(order)}
    src = os.path.join(lib, 'src')
    include_dirs = [d for d in sorted(os.listdir(os.path.join(lib, 'include')))
                    if os.path.isdir(os.path.join(lib, 'include', d))]
    if len(include_dirs) != 1:
        sys.exit(f'{lib}/include holds {len(include_dirs)} folders, not one')
    prefix = include_dirs[0] + '/'
    pub_root = os.path.join(lib, 'include', include_dirs[0])

    problems = []
    files = []  # (path on disk, folder of the file, folder of the path relative to src or None)
    for d, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(('.cpp', '.hpp', '.h')):
                continue
            path = os.path.join(d, name)
            rel = os.path.relpath(path, src)
            folder = rel.split('/')[0] if '/' in rel else None
            if folder not in rank:
                problems.append(f'{path}: outside the folders of folders.txt')
                continue
            files.append((path, folder, os.path.dirname(rel)))
    for d, _, names in os.walk(pub_root):
        for name in sorted(names):
            if not name.endswith(('.hpp', '.h')):
                continue
            path = os.path.join(d, name)
            rel = os.path.relpath(path, pub_root)
            if rel not in public:
                problems.append(f'{path}: a public header that folders.txt gives no folder')
                continue
            files.append((path, public[rel], None))
    for rel, folder in public.items():
        if not os.path.exists(os.path.join(pub_root, rel)):
            problems.append(f'folders.txt: {rel} (under {folder}) is no header')

    arrows = 0
    for path, folder, here in files:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            target = None
            if name.startswith(prefix) and name[len(prefix):] in public:
                target = public[name[len(prefix):]]
            else:
                for rel in ([os.path.normpath(os.path.join(here, name))] if here is not None else []) + [name]:
                    if os.path.exists(os.path.join(src, rel)) and '/' in rel:
                        target = rel.split('/')[0]
                        break
            if target in rank and rank[target] > rank[folder]:
                arrows += 1
                problems.append(f'{path}: {folder} includes "{name}" of {target}, a folder above it')
    for problem in problems:
        print(problem)
    print(f'{len(files)} files in {len(order)} folders, {arrows} includes reach up the order')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
