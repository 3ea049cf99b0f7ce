#!/usr/bin/env python3
"""Checks that every project #include in a library's own sources names a
header of that library or of one it links, directly or through others, and
that the library folders, taken as folders, lean on each other without a
cycle.

    include_graph.py <library_graph.txt> <source root>

The graph file comes from the configure step (cmake/library_graph.cmake).
Tests and benchmarks link more than their library, so tests/ and bench/ are
not checked. Prints each offending line and exits 1 when there is one.

The folder graph sees what the library graph cannot: a folder holds the
folders beneath it, so a library nested in another's folder (once
machine/session/) makes the outer folder lean on whatever the inner one
includes, and a library that compiles sources kept in another folder leans
on that folder. A folder reaches a header through the deepest library
folder that holds it, so a records layer (debugger/data/) is a folder of
its own below its parent."""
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
            name, folder, deps, foreign = (line.split('|') + [''])[:4]
            libraries[name] = (folder, deps.split(), foreign.split())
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
    # debugger/data/x.h belongs to the debugger's data library, not the
    # debugger's.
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


def project_includes(root, folder, folders):
    """(file relative to root, line number, header, owning library) of each
    #include in the folder's own sources that names a library's header."""
    for path in own_files(root, folder, folders):
        relative = os.path.relpath(path, root)
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                owner = m and owner_of(m.group(1), folders)
                if owner:
                    yield relative, number, m.group(1), owner


def inside(path, folder):
    return path == folder or path.startswith(folder + '/')


def folder_edges(root, folders, libraries):
    """Edges between library folders, each with one line that shows it."""
    folder_of = dict((name, folder) for folder, name in folders)
    edges = {}

    def add(source, target, why):
        if source != target:
            edges.setdefault(source, {}).setdefault(target, why)

    for folder, name in folders:
        for relative, number, header, owner in project_includes(root, folder, folders):
            target = folder_of[owner]
            why = f'{relative}:{number} includes "{header}"'
            add(folder, target, why)
            # The folders that hold this one lean on the target too, unless
            # it lies within them.
            for outer, _ in folders:
                if outer != folder and inside(folder, outer) and not inside(target, outer):
                    add(outer, target, why)
        for foreign in libraries[name][2]:
            target = folder_of.get(owner_of(foreign + '/', folders))
            if target and not inside(target, folder):
                add(folder, target, f'{name} compiles sources of {foreign}/')
    return edges


def folder_cycles(edges):
    """The strongly connected parts of more than one folder, each sorted."""
    index, low, stack, on_stack, parts = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                parts.append(sorted(part))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return sorted(parts)


# Folder cycles known and being taken apart elsewhere, each as its sorted
# folders; a cycle found that is not listed here fails the check.
KNOWN_FOLDER_CYCLES = []


def main():
    graph, root = sys.argv[1], sys.argv[2]
    libraries = load_graph(graph)
    folders = [(folder, name) for name, (folder, _, _) in libraries.items()
               if folder and not folder.startswith('..') and os.path.isdir(os.path.join(root, folder))]
    faults = []
    for folder, name in folders:
        allowed = closure(libraries, name) | {name}
        for relative, number, header, owner in project_includes(root, folder, folders):
            if owner not in allowed:
                faults.append(f'{relative}:{number}: {name} includes "{header}" of {owner}, '
                              'which it does not link')
    edges = folder_edges(root, folders, libraries)
    cycles = folder_cycles(edges)
    for part in KNOWN_FOLDER_CYCLES:
        if part not in cycles:
            print('known folder cycle gone, drop it from KNOWN_FOLDER_CYCLES: ' + ', '.join(part))
    for part in cycles:
        if part in KNOWN_FOLDER_CYCLES:
            continue
        faults.append('folder cycle: ' + ', '.join(part))
        for source in part:
            for target in part:
                if target in edges.get(source, {}):
                    faults.append(f'  {source}/ -> {target}/: {edges[source][target]}')
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f'include graph: {len(folders)} libraries, every include follows the link graph, '
          'and the folders form no cycle')
    return 0


if __name__ == '__main__':
    sys.exit(main())
