#!/usr/bin/env python3
"""scripts/check-layers on small trees: what it must reject and what it must let pass."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")


def run_check(files, allowed=""):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        os.makedirs(os.path.join(root, "scripts"), exist_ok=True)
        with open(os.path.join(root, "scripts", "layers-allowed.txt"), "w") as f:
            f.write(allowed)
        r = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


class CheckLayersTest(unittest.TestCase):
    def test_rejects_each_upward_include(self):
        cases = [
            ("core/parser/P.cpp", '#include "module/base/X.h"\n', "core includes module"),
            ("runtime/thread/T.cpp", '#include "core/libevent/L.h"\n', "runtime includes core"),
            ("platform/fd/F.h", '  #  include "runtime/utils/U.h"\n', "platform includes runtime"),
            ("module/og/O.cpp", '#include "productTypeConfig/Q/Q.h"\n', "module includes productTypeConfig"),
            ("module/base/B.cpp", '#include "module/og/O.h"\n', "module/base includes module/og"),
            ("module/base/simulator/CDeviceSimulator.h", '#include "module/subBoard/S.h"\n',
             "module/base includes module/subBoard"),
            ("sim/Peer.cpp", '#include "core/interface/X.h"\n', "the simulator includes the service"),
            ("core/C.cpp", '#include "sim/Peer.h"\n', "the service includes the simulator"),
        ]
        for path, text, why in cases:
            with self.subTest(path=path):
                rc, out = run_check({path: text})
                self.assertEqual(rc, 1, out)
                self.assertIn(path, out)
                self.assertIn(why, out)

    def test_lets_the_order_and_the_composition_roots_pass(self):
        rc, out = run_check({
            "runtime/app/CCenterManager.cpp": '#include "module/comm/CommManager.h"\n#include "core/x.h"\n',
            "app/main.cpp": '#include "module/base/simulator/CDeviceSimulator.h"\n',
            "module/base/simulator/CDeviceSimulatorHelperVsync.cpp": '#include "module/og/O.h"\n',
            "module/og/O.cpp": '#include "module/base/B.h"\n#include "module/subBoard/S.h"\n#include "core/c.h"\n',
            "productTypeConfig/Q/Q.cpp": '#include "module/base/B.h"\n',
            "core/C.cpp": '#include "runtime/r.h"\n#include "platform/p.h"\n#include <module/x.h>\n'
                          '// #include "module/in/a/comment.h" is not an include\n',
            "sim/Peer.cpp": '#include "sim/Other.h"\n',
        })
        self.assertEqual(rc, 0, out)

    def test_listed_module_room_includes_pass_and_the_list_only_shrinks(self):
        files = {"module/base/B.cpp": '#include "module/subBoard/S.h"\n'}
        rc, out = run_check(files, "module/base/B.cpp module/subBoard/S.h\n")
        self.assertEqual(rc, 0, out)
        # An entry whose include is gone must be taken off the list.
        rc, out = run_check({"module/base/B.cpp": "\n"}, "module/base/B.cpp module/subBoard/S.h\n")
        self.assertEqual(rc, 1, out)
        self.assertIn("are gone", out)
        # The list cannot excuse an area crossing.
        rc, out = run_check({"core/C.cpp": '#include "module/base/B.h"\n'}, "core/C.cpp module/base/B.h\n")
        self.assertEqual(rc, 1, out)


if __name__ == "__main__":
    unittest.main()
