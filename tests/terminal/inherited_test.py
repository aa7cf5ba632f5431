"""The real binary under whatever its parent and its terminal left it: signals
blocked or ignored, output stopped (tcflow) or a terminal in O_NONBLOCK whose
reader stalls, a terminal that goes away, a stack too small to load terminfo,
and terminals without an alternate screen."""

import os
import signal
import tempfile
import termios
import time
import unittest

import harness

PAGE_DOWN = b"\x1b[6~"
SAVED_MODES = "modes.start"


def open_new_file(t):
    """Enter at both prompts: page 1 of a new dove1.dvl."""
    t.wait_for(b"DOS filename? ")
    t.send(b"\r")
    t.wait_for(b"Orvanta File name?")
    t.send(b"\r")
    t.wait_for(b"Field Title")


def keep_modes(folder):
    """A before_exec that writes the pty's modes, as the program finds them,
    into the folder."""
    def keep():
        with open(os.path.join(folder, SAVED_MODES), "w") as f:
            f.write(repr(termios.tcgetattr(0)))
    return keep


def modes_kept(folder):
    with open(os.path.join(folder, SAVED_MODES)) as f:
        return f.read()


def wait_running(test, t, seconds):
    """The program is still running after that many seconds of output."""
    test.assertIsNone(t.pump(seconds), "the program ended: %r" % t.out[-200:])


class InheritedSignals(unittest.TestCase):
    def test_signals_blocked_by_the_parent_still_come(self):
        def block():
            signal.pthread_sigmask(signal.SIG_BLOCK,
                                   {signal.SIGTERM, signal.SIGWINCH, signal.SIGTSTP})
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder, before_exec=block) as t:
                t.wait_for(b"DOS filename? ")
                t.resize(60, 20)
                os.kill(t.pid, signal.SIGWINCH)  # as a terminal's resize sends it
                t.wait_for(b"This one is 60 x 20.")
                mark = len(t.out)
                t.resize(80, 25)
                os.kill(t.pid, signal.SIGWINCH)
                t.wait_for(b"DOS filename? ", since=mark)
                os.kill(t.pid, signal.SIGTERM)
                self.assertEqual(t.end(), -signal.SIGTERM)
            self.assertIn(b"dvgen: stopped by SIGTERM; nothing was saved", t.out)
            self.assertEqual(os.listdir(folder), [])

    def test_ignored_signals_stay_ignored_and_a_lost_terminal_still_ends_it(self):
        def ignore():
            signal.signal(signal.SIGHUP, signal.SIG_IGN)  # as nohup leaves it
            signal.signal(signal.SIGTSTP, signal.SIG_IGN)
        with tempfile.TemporaryDirectory() as folder:
            t = harness.PtyTerminal(folder, before_exec=ignore)
            try:
                open_new_file(t)
                for sig in (signal.SIGHUP, signal.SIGTSTP):
                    os.kill(t.pid, sig)
                    wait_running(self, t, 0.3)
                    self.assertIn(harness.process_state(t.pid), {"S", "R"},
                                  "%s left ignored does nothing" % sig.name)
                # The terminal goes away: the program ends, saving nothing.
                os.close(t.fd)
                deadline = time.monotonic() + harness.WAIT_SECONDS
                while os.waitpid(t.pid, os.WNOHANG) == (0, 0):
                    self.assertLess(time.monotonic(), deadline, "ended with its terminal")
                    time.sleep(0.02)
            except BaseException:
                t.close()
                raise
            self.assertEqual(os.listdir(folder), ["dove1.dvl"])
            self.assertEqual(os.path.getsize(os.path.join(folder, "dove1.dvl")), 0,
                             "nothing was saved")


class StoppedOutput(unittest.TestCase):
    def test_sigterm_ends_it_while_its_output_is_stopped(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder, before_exec=keep_modes(folder)) as t:
                open_new_file(t)
                t.pump(0.1)
                slave = t.slave()
                try:
                    termios.tcflow(slave, termios.TCOOFF)
                    mark = len(t.out)
                    for _ in range(3):  # page 2, 3 and 4: more than any buffer holds at once
                        t.send(PAGE_DOWN)
                    wait_running(self, t, 0.3)
                    os.kill(t.pid, signal.SIGTERM)
                    began = time.monotonic()
                    self.assertEqual(t.end(), -signal.SIGTERM)
                    self.assertLess(time.monotonic() - began, 2.0,
                                    "the way out waits for the terminal only a little")
                    self.assertEqual(repr(termios.tcgetattr(slave)), modes_kept(folder),
                                     "the modes are given back, output stopped or not")
                    termios.tcflow(slave, termios.TCOON)
                finally:
                    os.close(slave)
                self.assertNotIn(b"Field Title", t.out[mark:], "nothing came while stopped")


# Sets O_NONBLOCK on the terminal that the program shares with the shell,
# as another program may leave it, then starts the program.
NONBLOCK = ("python3", "-c",
            "import fcntl, os, sys\n"
            "flags = fcntl.fcntl(1, fcntl.F_GETFL)\n"
            "fcntl.fcntl(1, fcntl.F_SETFL, flags | os.O_NONBLOCK)\n"
            "os.execv(sys.argv[1], sys.argv[1:])")


class NonBlockingTerminal(unittest.TestCase):
    def test_a_stalled_reader_loses_no_row(self):
        with tempfile.TemporaryDirectory() as folder:
            harness.club_file(folder)
            with harness.Terminal(folder, prefix=NONBLOCK) as t:
                harness.open_page_1(t)
                t.keys("PageDown", "PageDown")
                t.wait_row(22, "Field sort order")
                page_3 = t.wait_for(lambda rows: rows[24] == harness.HELP_LINE, "page 3 whole")
                t.keys("PageUp", "PageUp")
                t.wait_for(harness.page_1_whole, "page 1 drawn whole")
                tty = os.open(t.pane_tty(), os.O_RDWR | os.O_NOCTTY)
                try:
                    termios.tcflow(tty, termios.TCOOFF)
                    t.keys("PageDown", "PageDown")
                    time.sleep(0.3)  # the program meets the stopped output meanwhile
                    termios.tcflow(tty, termios.TCOON)
                finally:
                    os.close(tty)
                harness.wait_page(t, page_3, "page 3 whole, its help line included")


class SmallStack(unittest.TestCase):
    def test_a_stack_overflow_says_so_in_one_line_and_ends_by_the_signal(self):
        with tempfile.TemporaryDirectory() as folder:
            argv = ("sh", "-c", 'ulimit -s 96 && exec "$0"')
            with harness.PtyTerminal(folder, argv=argv) as t:
                status = t.end()
            line = b"dvgen: crashed by SIGSEGV; nothing was saved\r\n"
            with open(harness.DVGEN, "rb") as f:
                sanitized = b"__asan_init" in f.read()
            if sanitized:
                # The sanitizer's own report follows the line, and its status.
                self.assertTrue(t.out.startswith(line), t.out[:300])
                self.assertNotEqual(status, 0)
            else:
                self.assertEqual(t.out, line)
                self.assertEqual(status, -signal.SIGSEGV)


class NoAlternateScreen(unittest.TestCase):
    """Where the terminal has no alternate screen, the page is cleared before
    the last screen is written, which then reads as it does elsewhere."""

    def test_the_last_screen_is_written_on_a_clear_page(self):
        cases = [
            ("vt100, Alt-Q", "vt100", ["M-q"], ["Quitting without saving file"]),
            ("vt100, Alt-X", "vt100", ["M-x", "n"],
             ["Clear Data Base data? (Y/N) n", "Data written to disk"]),
            # TERM names an alternate screen, which the terminal ignores.
            ("alternate screen off, Alt-Q", None, ["M-q"], ["Quitting without saving file"]),
        ]
        for what, term, keys, last in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                harness.club_file(folder)
                go = os.path.join(folder, "go")
                # The program starts once the window is set up.
                prefix = ("sh", "-c", 'while [ ! -e go ]; do sleep 0.02; done; exec "$@"', "-",
                          "env", "TERM=" + (term or "screen"))
                with harness.Terminal(folder, prefix=prefix) as t:
                    if term is None:
                        t.tmux("set-option", "-g", "alternate-screen", "off")
                    open(go, "w").close()
                    harness.open_page_1(t)
                    t.keys(*keys)
                    rows = t.wait_text("shell: after dvgen")
                    self.assertEqual([r for r in rows if r], last + ["shell: after dvgen"])


if __name__ == "__main__":
    harness.main()
