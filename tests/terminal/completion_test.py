"""dvtool's bash completion in an interactive bash in tmux, as a user
presses Tab: a name with a blank completes whole and escaped, a folder gets
its slash and no blank, and Tab Tab lists whole names."""

import os
import shutil
import tempfile
import unittest

import harness

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dvtool",
                      "dvtool.bash-completion")

RC = """PS1='$ '
PATH={build}:$PATH
source {bash_completion}
source {script}
"""


class Completion(unittest.TestCase):
    def setUp(self):
        harness.need_programs("bash")
        if not os.path.exists(BASH_COMPLETION):
            self.skipTest("needs bash-completion, " + BASH_COMPLETION)
        self.folder = tempfile.mkdtemp(prefix="dvtool-complete-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        for name in ("my list.dvl", "list.dvl"):
            harness.write(os.path.join(self.folder, name), b"")
        os.mkdir(os.path.join(self.folder, "sub"))
        harness.write(os.path.join(self.folder, "sub", "in.dvl"), b"")
        rc = os.path.join(self.folder, "sub", "rc")
        with open(rc, "w") as f:
            f.write(RC.format(build=os.path.dirname(harness.DVGEN), bash_completion=BASH_COMPLETION,
                              script=os.path.abspath(SCRIPT)))
        shell = os.path.join(self.folder, "sub", "shell.sh")
        with open(shell, "w") as f:
            f.write("exec env INPUTRC=/dev/null bash --noprofile --rcfile '%s' -i\n" % rc)
        os.chmod(shell, 0o755)
        self.t = harness.Terminal(self.folder, program=shell).__enter__()
        self.addCleanup(self.t.close)
        self.t.wait_row(2, "$")

    def line(self, typed, tabs, then):
        """Types `typed` and Tab `tabs` times; waits for the shell to show `then`."""
        self.t.type(typed)
        self.t.keys(*(["Tab"] * tabs))
        return self.t.wait_text(then)

    def test_a_name_with_a_blank_completes_whole(self):
        # Escaped, and a blank after it: the X typed next is a word of its own.
        self.t.type("dvtool show my")
        self.t.keys("Tab")
        self.t.type("X")
        self.t.wait_text("$ dvtool show my\\ list.dvl X")

    def test_a_folder_gets_its_slash_and_no_blank(self):
        self.t.type("dvtool check su")
        self.t.keys("Tab")
        self.t.type("i")
        self.t.keys("Tab")
        self.t.type("X")
        self.t.wait_text("$ dvtool check sub/in.dvl X")

    def test_tab_tab_lists_whole_names(self):
        rows = self.line("dvtool apply list.dvl ", 2, "my list.dvl")
        listing = [r for r in rows if "my list.dvl" in r]
        self.assertTrue(listing)
        self.assertNotIn("$", listing[0])
        words = listing[0].split("  ")
        self.assertIn("list.dvl", [w.strip() for w in words])
        self.assertNotIn("my", [w.strip() for w in words])


if __name__ == "__main__":
    harness.main()
