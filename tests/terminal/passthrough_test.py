"""The real binary in a tmux pane: tmux passes the modes for the terminal
behind it on only where the pane's allow-passthrough option is on. The
program turns it on for its own pane while it runs and gives the pane its
own setting back on every way out that runs the program's code and before
a stop: none of its own (the window's, the session's or the default then
holds), or the value it had."""

import os
import shlex
import signal
import tempfile
import time
import unittest

import harness

OPEN_FAILED = "Can't open DOS file"


def pane_setting(t):
    """The pane's own allow-passthrough value; None where it has none."""
    pane = t.tmux("display", "-p", "-t", "t", "#{pane_id}").strip()
    shown = t.tmux("show-options", "-p", "-t", pane, "allow-passthrough").split()
    return shown[1] if shown else None


def set_pane(t, value):
    pane = t.tmux("display", "-p", "-t", "t", "#{pane_id}").strip()
    t.tmux("set-option", "-p", "-t", pane, "allow-passthrough", value)


def wait_setting(test, t, want, what):
    deadline = time.monotonic() + harness.WAIT_SECONDS
    while pane_setting(t) != want:
        if time.monotonic() > deadline:
            test.fail("%s: the pane's allow-passthrough is %r, not %r"
                      % (what, pane_setting(t), want))
        time.sleep(0.01)


def gated(folder):
    """A prefix that holds the program back until the file `go` is in the
    folder: the pane's own setting is given first."""
    go = shlex.quote(os.path.join(folder, "go"))
    return harness.in_shell("while [ ! -e %s ]; do sleep 0.01; done" % go)


def open_page_1(t):
    t.wait_row(3, "DOS filename? dove1.dvl")
    t.keys("Enter")
    t.wait_row(8, "Orvanta File name? ")
    t.keys("Enter")
    t.wait_row(1, "Field Title")


def quit_with_alt_q(t):
    open_page_1(t)
    t.keys("M-q")


def save_with_alt_x(t):
    open_page_1(t)
    harness.alt_x_n(t)


def esc_at_the_prompt(t):
    t.wait_row(3, "DOS filename? dove1.dvl")
    t.keys("Escape")


def open_error(t):
    t.wait_row(3, "DOS filename? dove1.dvl")
    t.type("folder.dvl")  # a folder: it cannot be opened as a file
    t.keys("Enter")
    t.wait_text(OPEN_FAILED)


def sigterm(t):
    open_page_1(t)
    os.kill(t.program_pid(), signal.SIGTERM)


class ThePanesAllowPassthrough(unittest.TestCase):
    WAYS_OUT = [
        # (what, the way out, the exit status)
        ("Alt-Q", quit_with_alt_q, 0),
        ("Alt-X and n", save_with_alt_x, 0),
        ("Esc at the file prompt", esc_at_the_prompt, 0),
        ("a file that cannot be opened", open_error, 0),
        ("SIGTERM", sigterm, 128 + signal.SIGTERM),
    ]

    def test_on_while_the_program_runs_and_none_of_its_own_after(self):
        def session(case):
            _, way_out, status = case
            with tempfile.TemporaryDirectory() as folder:
                os.mkdir(os.path.join(folder, "folder.dvl"))
                with harness.Terminal(folder) as t:
                    t.wait_row(3, "DOS filename? dove1.dvl")
                    self.assertEqual(pane_setting(t), "on", "on while the program runs")
                    way_out(t)
                    self.assertEqual(t.status(), status)
                    self.assertIsNone(pane_setting(t), "the pane has no value of its own again")
        for case, error in harness.run_parallel(self.WAYS_OUT, session):
            with self.subTest(case[0]):
                if error is not None:
                    raise error

    def test_a_value_of_the_panes_own_is_given_back(self):
        for before in ("on", "off"):
            with self.subTest(before=before), tempfile.TemporaryDirectory() as folder:
                with harness.Terminal(folder, prefix=gated(folder)) as t:
                    set_pane(t, before)
                    harness.write(os.path.join(folder, "go"), b"")
                    t.wait_row(3, "DOS filename? dove1.dvl")
                    self.assertEqual(pane_setting(t), "on", "on while the program runs")
                    quit_with_alt_q(t)
                    self.assertEqual(t.status(), 0)
                    self.assertEqual(pane_setting(t), before, "the pane's own value again")

    def test_given_back_while_stopped_and_taken_again_after(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.Terminal(folder) as t:
                open_page_1(t)
                self.assertEqual(pane_setting(t), "on")
                pid = t.program_pid()
                os.kill(pid, signal.SIGTSTP)
                harness.wait_state(pid, "T", "the program to stop")
                self.assertIsNone(pane_setting(t), "given back while stopped")
                os.kill(pid, signal.SIGCONT)
                wait_setting(self, t, "on", "after SIGCONT")
                t.wait_flags(True, "the alternate screen again")
                t.keys("M-q")
                self.assertEqual(t.status(), 0)
                self.assertIsNone(pane_setting(t))


class WithoutATmuxThatAnswers(unittest.TestCase):
    """Where tmux cannot be run, fails or does not answer, the program goes
    on as it would without the passthrough, says nothing, and leaves the
    pane as it was; a tmux that does not answer is ended."""

    CASES = [
        # (what, the tmux on the PATH: a shell script, or None for none there)
        ("no tmux on the PATH", None),
        ("a tmux that fails", 'echo "tmux: no server running" >&2\necho off\nexit 1'),
        ("a tmux that never answers", 'echo $$ >>"$PIDS"\nexec sleep 30'),
    ]

    def test_the_program_goes_on_and_the_pane_is_untouched(self):
        def session(case):
            _, script = case
            with tempfile.TemporaryDirectory() as folder:
                programs = os.path.join(folder, "bin")
                os.mkdir(programs)
                pids = os.path.join(folder, "pids")
                path = programs
                if script is not None:
                    tmux = os.path.join(programs, "tmux")
                    harness.write(tmux, ("#!/bin/sh\n" + script + "\n").encode())
                    os.chmod(tmux, 0o755)
                    path += ":" + os.environ.get("PATH", "/usr/bin:/bin")
                prefix = harness.in_shell("PATH=%s PIDS=%s; export PATH PIDS"
                                          % (shlex.quote(path), shlex.quote(pids)))
                with harness.Terminal(folder, prefix=prefix) as t:
                    rows = t.wait_row(3, "DOS filename? dove1.dvl")
                    self.assertEqual(rows[0], "Dovelin File Generator")
                    self.assertFalse(any("tmux" in row for row in rows), "nothing said")
                    self.assertIsNone(pane_setting(t))
                    quit_with_alt_q(t)
                    self.assertEqual(t.status(), 0)
                    self.assertIsNone(pane_setting(t))
                if "PIDS" in (script or ""):
                    with open(pids) as f:
                        for pid in f.read().split():
                            harness.wait_ended(int(pid), timeout=2)
        for case, error in harness.run_parallel(self.CASES, session):
            with self.subTest(case[0]):
                if error is not None:
                    raise error


if __name__ == "__main__":
    harness.main()
