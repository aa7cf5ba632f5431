"""The real binary in tmux, sent a signal while its save flushes the file: a
library put in front of the C library (LD_PRELOAD; its path in
DVGEN_SLOW_FLUSH) holds the first flush of the record for 1.5 s and makes a
mark file as it begins, and the signal comes then. A resize changes nothing
of the save: the program ends as after any save. An ending signal waits for
the save's file steps: the file is saved whole, the last screen stays on
the shell's screen, and the program then ends as the signal ends it, with
one line that says the file was saved."""

import os
import signal
import tempfile
import time
import unittest

import harness

# (signal sent in the middle of the flush, or None for a save left alone)
SIGNALS = [None, signal.SIGWINCH, signal.SIGTERM, signal.SIGHUP, signal.SIGINT]
ENDING = {signal.SIGTERM, signal.SIGHUP, signal.SIGINT}


def slow_flush_library(test):
    lib = os.environ.get("DVGEN_SLOW_FLUSH", "")
    if not os.path.exists(lib):
        why = "DVGEN_SLOW_FLUSH names no library: %r" % lib
        if os.environ.get("CI"):
            raise AssertionError("CI is set, and this test cannot run: " + why)
        raise unittest.SkipTest(why)
    return lib


def wait_file(path, what):
    deadline = time.monotonic() + harness.WAIT_SECONDS
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.01)


class Outcome:
    """What one session left: the exit status, the lines on the shell's
    screen, the terminal's state, the file's bytes and the folder's names."""


class SignalInTheFlush(unittest.TestCase):
    def test_a_resize_changes_nothing_and_an_ending_signal_waits_for_the_save(self):
        lib = slow_flush_library(self)
        outcomes = {}

        def session(sig):
            outcomes[sig] = self.flush_session(lib, sig)

        for sig, error in harness.run_parallel(SIGNALS, session):
            if error is not None:
                with self.subTest(signal=sig and sig.name):
                    raise error
        alone = outcomes.get(None)
        if alone is None:
            self.fail("the save without a signal did not run")
        self.assertEqual(alone.status, 0)
        self.assertIn("Clear Data Base data? (Y/N) n", alone.lines)
        self.assertIn("Data written to disk", alone.lines)
        for sig in SIGNALS[1:]:
            if sig not in outcomes:
                continue
            with self.subTest(signal=sig.name):
                got = outcomes[sig]
                self.assertEqual(got.data, alone.data, "the file saved byte for byte")
                self.assertEqual(got.names, ["club.dvl"], "no journal left")
                self.assertEqual(got.restored, (False, True, True),
                                 "alternate screen left, cursor visible, modes restored")
                if sig in ENDING:
                    self.assertEqual(got.status, 128 + sig, "ended as the signal ends it")
                    self.assertEqual(
                        got.lines,
                        alone.lines + ["dvgen: stopped by %s after the file was saved" % sig.name],
                        "the last screen, then the one line")
                else:
                    self.assertEqual(got.status, 0, "no stop")
                    self.assertEqual(got.lines, alone.lines, "as after a save left alone")

    def flush_session(self, lib, sig):
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as marks:
            path, data = harness.club_file(folder)
            mark = os.path.join(marks, "flushing")
            asan = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
            prefix = ["env", "LD_PRELOAD=" + lib, "DVGEN_SLOW_FILE=club.dvl",
                      "DVGEN_SLOW_MARK=" + mark, "DVGEN_SLOW_MS=1500", "ASAN_OPTIONS=" + asan]
            out = Outcome()
            with harness.Terminal(folder, prefix=prefix) as t:
                harness.open_and_rename(t)
                harness.alt_x_n(t)
                wait_file(mark, "the flush of the record to begin")
                if sig is not None:
                    os.kill(t.program_pid(), sig)
                out.status = t.status()
                out.lines = self.program_lines(t, sig)
                alt, visible, _, _ = t.flags()
                before, after = t.modes()
                out.restored = (alt, visible, before == after)
            self.assertEqual(data[:8], b"Club mem")
            self.assertEqual(harness.read(path), b"Renamed\0" + data[8:])
            out.data = harness.read(path)
            out.names = sorted(os.listdir(folder))
            return out

    @staticmethod
    def program_lines(t, sig):
        """The lines left on the shell's screen, without the one in which the
        shell may report the signal itself ("Terminated", "Hangup")."""
        lines = harness.left_on_shell(t)
        if sig is None or sig not in ENDING:
            return lines
        told = signal.strsignal(sig) or "no description"
        return [r for r in lines if r.startswith("dvgen") or told not in r]


if __name__ == "__main__":
    harness.main()
