"""The real binary on a pty whose terminal type cannot do what the program
needs: no entry at all, no cursor addressing, no way to clear, or paper. The
program says so in one line on standard error and ends with status 2 before
it writes a byte to the terminal, changes its modes or makes a file.

Made-up entries are compiled with tic into a folder of their own, with one
that can do it all beside them: that one starts, so a refusal is the
entry's doing and not the folder's.
"""

import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import harness

STATUS_REFUSED = 2

# Entries to compile: each lacks one thing, or is a hardcopy terminal that
# has everything else.
ENTRIES = """\
nocup|test terminal without cursor addressing,
\tam, cols#80, lines#25,
\tclear=\\E[H\\E[2J, el=\\E[K,
noclear|test terminal that cannot clear,
\tam, cols#80, lines#25,
\tcup=\\E[%i%p1%d;%p2%dH, el=\\E[K,
paper|test hardcopy terminal,
\tam, hc, cols#80, lines#25,
\tclear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K,
able|test terminal with addressing and clear,
\tam, cols#80, lines#25,
\tclear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K,
"""

UNSET = None

# (what, TERM or UNSET, whether it comes from the compiled folder, what the
#  line has to say of the terminal)
REFUSED = [
    ("dumb", "dumb", False, '"dumb"'),
    ("no entry of that name", "no-such-terminal-xyz", False, '"no-such-terminal-xyz"'),
    ("TERM unset", UNSET, False, "TERM"),
    ("TERM empty", "", False, "TERM"),
    ("clear but no cursor addressing", "nocup", True, '"nocup"'),
    ("cursor addressing but no clear", "noclear", True, '"noclear"'),
    ("hardcopy", "paper", True, '"paper"'),
]


def compile_entries(folder):
    source = os.path.join(folder, "entries.src")
    with open(source, "w") as f:
        f.write(ENTRIES)
    out = os.path.join(folder, "terminfo")
    os.mkdir(out)
    subprocess.run(["tic", "-o", out, source], check=True, capture_output=True, timeout=30)
    return out


def child_env(term, terminfo):
    env = {k: v for k, v in os.environ.items()
           if k not in ("TERM", "TERMINFO", "TERMINFO_DIRS", "TERMCAP", "ESCDELAY")}
    if term is not UNSET:
        env["TERM"] = term
    if terminfo is not None:
        env["TERMINFO"] = terminfo
    return env


class PtyRun:
    """dvgen on a fresh 80 x 25 pty in `cwd`, standard error to a pipe of
    its own, so that what reaches the terminal and what reaches standard
    error are told apart."""

    def __init__(self, cwd, env):
        err_read, err_write = os.pipe()
        pid, master = pty.fork()
        if pid == 0:  # the child: only calls that cannot fail
            try:
                os.dup2(err_write, 2)
                os.close(err_read)
                os.chdir(cwd)
                os.execve(harness.DVGEN, [harness.DVGEN], env)
            finally:
                os._exit(127)
        os.close(err_write)
        self.pid, self.master, self.err = pid, master, err_read
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.modes_at_start = termios.tcgetattr(master)
        self.output = b""
        self.errors = b""

    def read_until(self, done, timeout=harness.WAIT_SECONDS):
        """Reads the terminal and standard error until done(output) holds,
        or both have ended when done is None."""
        deadline = time.monotonic() + timeout
        open_fds = {self.master, self.err}
        while open_fds and not (done is not None and done(self.output)):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out; the terminal got %r, standard error %r"
                                     % (self.output, self.errors))
            ready, _, _ = select.select(list(open_fds), [], [], left)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:  # EIO: the pty's other end is closed
                    data = b""
                if not data:
                    open_fds.discard(fd)
                elif fd == self.master:
                    self.output += data
                else:
                    self.errors += data

    def write(self, data):
        os.write(self.master, data)

    def status(self, timeout=harness.WAIT_SECONDS):
        """The exit status once the program has ended and its output is read."""
        self.read_until(None, timeout)
        deadline = time.monotonic() + timeout
        while True:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.pid = None
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end")
            time.sleep(0.01)

    def close(self):
        if self.pid is not None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.err)


class RefusedTerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.need_programs("tic")
        cls.folder = tempfile.TemporaryDirectory()
        cls.terminfo = compile_entries(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_on_pty(self, term, compiled):
        env = child_env(term, self.terminfo if compiled else None)
        with tempfile.TemporaryDirectory() as cwd:
            run = PtyRun(cwd, env)
            try:
                status = run.status()
                modes_at_end = termios.tcgetattr(run.master)
            finally:
                run.close()
            return status, run, modes_at_end, sorted(os.listdir(cwd))

    def test_a_terminal_that_cannot_do_it_is_refused_in_one_line(self):
        for what, term, compiled, named in REFUSED:
            with self.subTest(what):
                status, run, modes_at_end, files = self.run_on_pty(term, compiled)
                self.assertEqual(run.output, b"", "nothing at all reaches the terminal")
                lines = run.errors.decode("utf-8", "replace").split("\n")
                self.assertEqual(len(lines), 2, "one line on standard error: %r" % run.errors)
                self.assertEqual(lines[1], "", "the line ends with a line feed")
                line = lines[0]
                self.assertTrue(line.startswith("dvgen: "), line)
                self.assertIn(named, line, "the line names the terminal")
                self.assertNotIn("\x1b", line, "no escape sequence")
                self.assertEqual(status, STATUS_REFUSED, line)
                self.assertEqual(modes_at_end, run.modes_at_start, "the modes are untouched")
                self.assertEqual(files, [], "no file is made")

    def test_a_made_up_entry_that_can_do_it_is_taken(self):
        env = child_env("able", self.terminfo)
        with tempfile.TemporaryDirectory() as cwd:
            run = PtyRun(cwd, env)
            try:
                run.read_until(lambda out: b"DOS filename?" in out)
                # Its clear and its cursor addressing drew the prompt.
                self.assertIn(b"\x1b[H\x1b[2J", run.output)
                self.assertIn(b"\x1b[3;1H", run.output)
                run.write(b"\x1b")  # Esc at the file prompt leaves
                status = run.status()
            finally:
                run.close()
            self.assertEqual(status, 0, run.errors)
            self.assertEqual(run.errors, b"")
            self.assertEqual(os.listdir(cwd), [], "leaving at the prompt makes no file")


if __name__ == "__main__":
    harness.main(needs_tmux=False)
