"""The real binary's command line: --help and --version need no terminal,
bad usage is one line and status 2 before the terminal is touched, and a
FILE given is the file prompt's starting text."""

import os
import subprocess
import tempfile
import unittest

import harness

USAGE = "usage: dvgen [--help | --version] [--] [FILE]"

# (arguments, status, what standard output starts with, standard error)
RUNS = [
    (["--help"], 0, "Usage: dvgen [FILE]", ""),
    (["--version"], 0, "dvgen ", ""),
    (["-x"], 2, "", "dvgen: unknown option '-x'; " + USAGE + "\n"),
    (["a.dvl", "b.dvl"], 2, "", "dvgen: one FILE at most; " + USAGE + "\n"),
    ([b"caf\xe9.dvl"], 2, "", "dvgen: caf\\xE9.dvl: not valid UTF-8\n"),
    (["\u65e5.dvl"], 2, "", "dvgen: \u65e5.dvl: a character that code page 437 lacks\n"),
    (["n" * 81], 2, "", "dvgen: " + "n" * 81 + ": longer than 80 characters\n"),
]


class CommandLine(unittest.TestCase):
    def test_without_a_terminal(self):
        for args, status, out, err in RUNS:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as folder:
                r = subprocess.run([harness.DVGEN, *args], cwd=folder, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=10)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(r.stdout.decode().startswith(out), r.stdout)
                self.assertEqual(r.stderr.decode(), err)
                self.assertEqual(os.listdir(folder), [], "nothing is created")

    def test_a_file_given_is_offered_and_opened(self):
        with tempfile.TemporaryDirectory() as folder:
            record = harness.record_with_list_data(name=b"Cafe list", list_data=100)
            harness.write(os.path.join(folder, "caf\u00e9.dvl"), record)
            prefix = ["sh", "-c", 'exec "$0" -- "caf\u00e9.dvl"']
            with harness.Terminal(folder, prefix=prefix) as t:
                t.wait_row(3, "DOS filename? caf\u00e9.dvl")
                t.keys("End")
                t.type("x")
                t.keys("M-q")  # Alt-Q at the prompt opens FILE, whatever was typed
                t.wait_row(4, "Orvanta File name? Cafe list")
                t.keys("Enter")
                t.wait_row(1, "Field Title")
                t.keys("M-q")
                self.assertEqual(t.status(), 0)
            self.assertEqual(sorted(os.listdir(folder)), ["caf\u00e9.dvl"])


if __name__ == "__main__":
    harness.main()
