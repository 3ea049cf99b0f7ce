#!/usr/bin/env python3
"""Checks that every project #include in a library's own sources names a
header of that library or of one it links, directly or through others.

    include_graph.py <library_graph.txt> <source root>

The graph file comes from the configure step (cmake/library_graph.cmake).
Tests and benchmarks link more than their library, so tests/ and bench/ are
not checked. Prints each offending line and exits 1 when there is one."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = ('.cpp', '.c', '.h', '.hpp', '.inc')


def load_graph(path):
    libraries = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            name, folder, deps = line.split('|')
            libraries[name] = (folder, deps.split())
    return libraries


def closure(libraries, name):
    seen, queue = set(), list(libraries[name][1])
    while queue:
        d = queue.pop()
        if d in seen or d not in libraries:
            continue
        seen.add(d)
        queue.extend(libraries[d][1])
    return seen


def owner_of(header, folders):
    # The deepest library folder that holds the header owns it, so
    # machine/session/x.h belongs to the session library, not machine.
    best = None
    for folder, name in folders:
        if folder and header.startswith(folder + '/'):
            if best is None or len(folder) > len(best[0]):
                best = (folder, name)
    return best[1] if best else None


def own_files(root, folder, folders):
    others = {f for f, _ in folders if f != folder and f.startswith(folder + '/')}
    base = os.path.join(root, folder)
    for directory, subdirs, files in os.walk(base):
        rel = os.path.relpath(directory, root)
        subdirs[:] = [s for s in subdirs
                      if s not in ('tests', 'bench') and os.path.join(rel, s) not in others]
        for f in files:
            if f.endswith(SOURCES):
                yield os.path.join(directory, f)


def main():
    graph, root = sys.argv[1], sys.argv[2]
    libraries = load_graph(graph)
    folders = [(folder, name) for name, (folder, _) in libraries.items()
               if folder and not folder.startswith('..') and os.path.isdir(os.path.join(root, folder))]
    faults = []
    for folder, name in folders:
        allowed = closure(libraries, name) | {name}
        for path in own_files(root, folder, folders):
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    owner = owner_of(m.group(1), folders)
                    if owner and owner not in allowed:
                        faults.append(f'{os.path.relpath(path, root)}:{number}: {name} includes '
                                      f'"{m.group(1)}" of {owner}, which it does not link')
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f'include graph: {len(folders)} libraries, every include follows the link graph')
    return 0


if __name__ == '__main__':
    sys.exit(main())
