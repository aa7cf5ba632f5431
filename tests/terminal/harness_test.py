"""The harness's own rule for a machine without tmux: a skip on a developer's
machine, a failure on CI, where tmux belongs to the set-up. A test that skips
itself for a reason of its own fails on CI too."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))

# A test file as the others are: harness.main() with one test in it.
CHILD = """
import sys
import unittest
sys.path.insert(0, sys.argv.pop(1))
import harness

class Child(unittest.TestCase):
    def test_child(self):
        if sys.argv.pop(2) == "skip":
            self.skipTest("a reason of its own")

harness.main()
"""

# tmux on the PATH: none, one that fails, and one that starts (as far as the
# harness can tell).
TMUX = {"missing": None, "failing": "#!/bin/sh\nexit 1\n", "working": "#!/bin/sh\nexit 0\n"}

# (tmux, CI, what the test itself does, exit status, text on standard error)
CASES = [
    ("missing", None, "pass", harness.SKIP, "skipping"),
    ("missing", "", "pass", harness.SKIP, "skipping"),
    ("missing", "1", "pass", 1, "CI is set"),
    ("missing", "true", "pass", 1, "CI is set"),
    ("failing", None, "pass", harness.SKIP, "skipping"),
    ("failing", "yes", "pass", 1, "CI is set"),
    ("working", "1", "pass", 0, "OK"),
    ("working", "1", "skip", 1, "skipped, and CI is set: a reason of its own"),
    ("working", None, "skip", 0, "skipped=1"),
]


class NoTmux(unittest.TestCase):
    def test_skip_or_fail_by_ci(self):
        for tmux, ci, does, status, said in CASES:
            with self.subTest(tmux=tmux, ci=ci, test=does), \
                    tempfile.TemporaryDirectory() as bin_dir:
                if TMUX[tmux] is not None:
                    script = os.path.join(bin_dir, "tmux")
                    with open(script, "w") as f:
                        f.write(TMUX[tmux])
                    os.chmod(script, stat.S_IRWXU)
                env = {k: v for k, v in os.environ.items() if k != "CI"}
                env["PATH"] = bin_dir
                if ci is not None:
                    env["CI"] = ci
                r = subprocess.run([sys.executable, "-c", CHILD, HERE, harness.DVGEN, does],
                                   env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(said, r.stderr)


if __name__ == "__main__":
    harness.main(needs_tmux=False)
