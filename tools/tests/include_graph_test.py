#!/usr/bin/env python3
"""The include check's folder graph on small made-up trees: each case plants
one way folders come to lean on each other, or one that must not count."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import include_graph  # noqa: E402


def run_check(graph, files):
    """graph: lines "name|folder|deps|foreign"; files: path -> included
    headers. Returns (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                f.write(''.join(f'#include "{h}"\n' for h in includes))
        graph_path = os.path.join(root, 'library_graph.txt')
        with open(graph_path, 'w', encoding='utf-8') as f:
            f.write('\n'.join(graph) + '\n')
        output = io.StringIO()
        sys.argv = ['include_graph.py', graph_path, root]
        with contextlib.redirect_stdout(output):
            code = include_graph.main()
        return code, output.getvalue()


class FolderGraph(unittest.TestCase):
    def test_cases(self):
        cases = [
            # A library nested in another's folder: the outer folder leans on
            # what the inner one includes, which leans back on the outer.
            ('nested library', ['zd_low|low||', 'zd_mid|mid|zd_low|', 'zd_top|low/top|zd_low zd_mid|'],
             {'low/a.h': [], 'mid/b.h': ['low/a.h'], 'low/top/c.cpp': ['mid/b.h']}, 'folder cycle: low, mid'),
            # The same libraries with the nested one in a folder of its own.
            ('own folder', ['zd_low|low||', 'zd_mid|mid|zd_low|', 'zd_top|top|zd_low zd_mid|'],
             {'low/a.h': [], 'mid/b.h': ['low/a.h'], 'top/c.cpp': ['mid/b.h']}, None),
            # A library compiling sources kept in a folder that includes it.
            ('foreign sources', ['zd_view|view||', 'zd_tool|tool|zd_view|'],
             {'view/v.h': [], 'tool/t.cpp': ['view/v.h'], 'tool/panels/p.cpp': ['view/v.h']}, None),
            ('foreign sources', ['zd_view|view||tool/panels', 'zd_tool|tool|zd_view|'],
             {'view/v.h': [], 'tool/t.cpp': ['view/v.h'], 'tool/panels/p.cpp': ['view/v.h']},
             'folder cycle: tool, view'),
            # A records layer below its parent is a folder of its own: a
            # library the parent includes may include the records.
            ('records layer', ['zd_rec|tool/data||', 'zd_view|view|zd_rec|', 'zd_tool|tool|zd_rec zd_view|'],
             {'tool/data/r.h': [], 'view/v.h': ['tool/data/r.h'], 'tool/t.cpp': ['view/v.h']}, None),
            # ...but a parent and its own nested folder may not lean on each
            # other.
            ('parent and child', ['zd_rec|tool/data||', 'zd_tool|tool|zd_rec|'],
             {'tool/data/r.h': ['tool/t.h'], 'tool/t.h': ['tool/data/r.h']}, 'folder cycle: tool, tool/data'),
        ]
        for name, graph, files, cycle in cases:
            with self.subTest(name, cycle=cycle):
                code, output = run_check(graph, files)
                if cycle:
                    self.assertEqual(code, 1, output)
                    self.assertIn(cycle + '\n', output)
                else:
                    self.assertEqual(code, 0, output)
                    self.assertIn('the folders form no cycle', output)


if __name__ == '__main__':
    unittest.main()
