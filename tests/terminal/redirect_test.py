"""Standard input or output that is not a terminal: a message on standard
error, a non-zero status, and nothing opened or created. The other stream
is a real terminal (a pty), so each check is met on its own."""

import os
import pty
import subprocess
import tempfile
import unittest

import harness


class NotATerminal(unittest.TestCase):
    def run_with(self, stdin, stdout):
        with tempfile.TemporaryDirectory() as folder:
            r = subprocess.run([harness.DVGEN], cwd=folder, stdin=stdin, stdout=stdout,
                               stderr=subprocess.PIPE, timeout=10)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn(b"must be a terminal", r.stderr)
            self.assertEqual(os.listdir(folder), [], "no file is created")

    def test_input_or_output_not_a_terminal(self):
        master, slave = pty.openpty()
        try:
            cases = [("stdin /dev/null", "null", slave), ("stdout /dev/null", slave, "null"),
                     ("stdin a pipe", subprocess.PIPE, slave), ("both /dev/null", "null", "null")]
            for name, stdin, stdout in cases:
                with self.subTest(name), open(os.devnull, "r+b") as null:
                    self.run_with(null if stdin == "null" else stdin,
                                  null if stdout == "null" else stdout)
        finally:
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    harness.main(needs_tmux=False)
