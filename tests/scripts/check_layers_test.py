#!/usr/bin/env python3
"""Tests of scripts/check_layers.py on small trees built for each case."""

import contextlib
import importlib.util
import io
import pathlib
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"
_spec = importlib.util.spec_from_file_location("check_layers", CHECKER)
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

TABLE = """\
base   base/        ->
types  types/       -> base
core   core/        -> types base
inner  core/inner/  -> types base
api    zarn.h       ->
"""


def run_checker(files):
    """Writes files (path under src/ -> text) beside the table and runs the checker."""
    with tempfile.TemporaryDirectory() as root:
        src = pathlib.Path(root) / "src"
        (src).mkdir()
        (src / "layers.txt").write_text(TABLE)
        for name, text in files.items():
            path = src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            code = check_layers.main(["check_layers.py", root])
        return code, out.getvalue()


class CheckLayersTest(unittest.TestCase):
    def test_downward_and_own_layer_includes_pass(self):
        code, out = run_checker({
            "base/error.h": "#pragma once\n",
            "types/value.h": '#include "base/error.h"\n#include <vector>\n',
            "core/handle.cpp": '#include "core/handle.h"\n#include "types/value.h"\n',
            "core/handle.h": "#pragma once\n",
        })
        self.assertEqual((code, out), (0, ""))

    def test_upward_include_fails_naming_file_line_and_edge(self):
        code, out = run_checker({
            "core/handle.h": "#pragma once\n",
            "types/value.cpp": '#include "base/error.h"\n#include "core/handle.h"\n',
            "base/error.h": "#pragma once\n",
        })
        self.assertEqual(code, 1)
        self.assertEqual(out, 'src/types/value.cpp:2: types -> core: "core/handle.h"\n')

    def test_longest_prefix_decides_so_a_sublayer_cannot_reach_its_parent(self):
        code, out = run_checker({
            "core/handle.h": "#pragma once\n",
            "core/inner/step.cpp": '#include "core/handle.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('src/core/inner/step.cpp:1: inner -> core: "core/handle.h"', out)

    def test_public_header_and_unknown_paths_are_refused(self):
        code, out = run_checker({
            "core/c_reader.cpp": '#include "zarn.h"\n',
            "misc/loose.h": "#pragma once\n",
            "types/odd.h": '#include "vendor/thing.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines(), [
            'src/core/c_reader.cpp:1: core -> api: "zarn.h"',
            "src/misc/loose.h: file belongs to no layer",
            'src/types/odd.h:1: types -> ?: "vendor/thing.h" belongs to no layer',
        ])


if __name__ == "__main__":
    unittest.main()
