"""The real binary on a pty, with input as a hostile user or a slow terminal
sends it, each case a fixed script: pastes whose markers come behind the
too-small notice, a paste whose end never comes or is cut by a pause, a
sequence split by a read while the output is stopped, keys typed ahead
of a failed save's message, and refused keys that come in one read."""

import os
import re
import tempfile
import termios
import time
import unittest

import harness

BEGIN = b"\x1b[200~"
END = b"\x1b[201~"
ALT_X = b"\x1bx"
ALT_Q = b"\x1bq"
QUESTION = b"Clear Data Base data? (Y/N)"
NOTICE_79 = b"This one is 79 x 25."


def send_all(t, data):
    """Sends a long input as the program takes it, reading what it writes
    meanwhile, so that neither side waits for the other for good."""
    deadline = time.monotonic() + harness.WAIT_SECONDS
    os.set_blocking(t.fd, False)
    try:
        while data:
            try:
                data = data[os.write(t.fd, data[:4096]):]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise AssertionError("the program stopped reading its input")
                t.pump(0.01)
    finally:
        os.set_blocking(t.fd, True)


def page_1(t, name=b""):
    """Through both prompts to page 1 (a new dove1.dvl when no name)."""
    t.wait_for(b"DOS filename? ")
    t.send(name + b"\r")
    t.wait_for(b"Orvanta File name?")
    t.send(b"\r")
    t.wait_for(b"Field Title")


def resize(t, cols, rows, shown):
    """Resizes the window (the kernel sends SIGWINCH) and waits for `shown`."""
    mark = len(t.out)
    t.resize(cols, rows)
    t.wait_for(shown, since=mark)


def running(t, seconds):
    return t.pump(seconds) is None


class PasteMarkers(unittest.TestCase):
    def test_a_paste_ended_behind_the_notice_leaves_the_keys_working(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder) as t:
                page_1(t)
                # 100 KB pasted while the window is made smaller: the end
                # marker comes behind the notice.
                send_all(t, BEGIN + b"x" * 50000)
                resize(t, 79, 25, NOTICE_79)
                send_all(t, b"x" * 50000 + END)
                resize(t, 80, 25, b"Field Title")
                t.send(ALT_X)
                t.wait_for(QUESTION)
                t.send(b"n")
                self.assertEqual(t.end(), 0)
            self.assertIn(b"Data written to disk", t.out)

    def test_a_paste_begun_behind_the_notice_never_answers_the_question(self):
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            with harness.PtyTerminal(folder) as t:
                page_1(t, b"club.dvl")
                t.send(ALT_X)
                t.wait_for(QUESTION)
                resize(t, 79, 25, NOTICE_79)
                send_all(t, BEGIN + b"y" * 300)
                resize(t, 80, 25, QUESTION)
                send_all(t, b"y" * 300 + END)
                self.assertTrue(running(t, 0.2), "no pasted y answered")
                t.send(b"n")
                self.assertEqual(t.end(), 0)
            self.assertIn(b"Data written to disk", t.out)
            self.assertEqual(len(harness.read(path)), len(original), "the list data stays")

    def test_a_paste_whose_end_never_comes_ends_after_500_ms(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder) as t:
                page_1(t)
                mark = len(t.out)
                # A pasted ESC q and ESC x are text: no quit, no question.
                t.send(BEGIN + b"a" + ALT_Q + b"b" + ALT_X)
                self.assertTrue(running(t, 0.3))
                self.assertNotIn(QUESTION, t.out[mark:])
                t.pump(0.4)  # more than 500 ms without a byte: the paste is over
                t.send(ALT_Q)
                self.assertEqual(t.end(), 0)
            self.assertIn(b"Quitting without saving file", t.out)

    def test_an_end_marker_cut_by_a_pause_still_ends_the_paste(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder) as t:
                page_1(t)
                t.send(BEGIN + b"ab" + END[:4])
                t.pump(0.1)  # well beyond the escape delay
                t.send(END[4:])
                t.send(ALT_X)
                t.wait_for(QUESTION)
                t.send(b"n")
                self.assertEqual(t.end(), 0)


class OnlySilenceTimesOut(unittest.TestCase):
    def test_a_sequence_split_by_a_read_is_one_key_however_late_it_is_read(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder) as t:
                page_1(t)
                t.pump(0.1)
                slave = t.slave()
                try:
                    # 256 bytes for the first read, ending inside ESC [ A (Up);
                    # the frame after them waits for the stopped output, so
                    # the A is read long after the escape delay.
                    termios.tcflow(slave, termios.TCOOFF)
                    mark = len(t.out)
                    t.send(b"\t" * 254 + b"\x1b[A")
                    time.sleep(0.2)
                    termios.tcflow(slave, termios.TCOON)
                finally:
                    os.close(slave)
                t.pump(0.3)
                after = t.out[mark:]
                self.assertNotIn(b"\x07", after, "no refused key, no bell")
                self.assertEqual(re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", after), b"",
                                 "only the cursor moved: nothing typed")
                t.send(ALT_Q)
                self.assertEqual(t.end(), 0)


class FailedSaveMessage(unittest.TestCase):
    def test_a_key_typed_ahead_never_takes_the_message_away(self):
        with tempfile.TemporaryDirectory() as folder:
            # One block of file size: the record's write fails.
            argv = ("sh", "-c", 'ulimit -f 1 && exec "$0"')
            with harness.PtyTerminal(folder, argv=argv) as t:
                page_1(t)
                t.send(ALT_X + b"n\r")  # Enter typed with the answer
                t.wait_for(b"Can't write DOS file")
                mark = len(t.out)
                self.assertTrue(running(t, 0.3))
                self.assertNotIn(b"Field Title", t.out[mark:], "the message stays")
                t.send(b"\r")
                t.wait_for(b"Field Title", since=mark)
                t.send(ALT_Q)
                self.assertEqual(t.end(), 0)


# Three refused keys sent in one write, which the program reads at once and
# answers with one frame: (what they are, keys that lead from page 1 to the
# field and what then shows, the three keys).
REFUSED = [
    ("Ctrl-C three times at a title", None, b"\x03" * 3),
    ("Ctrl-A, F12 and Ctrl-F1 at a title", None, b"\x01\x1b[24~\x1b[1;5P"),
    ("Up three times at the first field", None, b"\x1b[A" * 3),
    ("three letters in a number field", (b"\x1b[6~" * 2, b"Field sort order"), b"abc"),
]


class RefusedKeysInOneRead(unittest.TestCase):
    def test_each_refused_key_rings_its_own_bell(self):
        for what, lead, keys in REFUSED:
            with self.subTest(keys=what), tempfile.TemporaryDirectory() as folder:
                with harness.PtyTerminal(folder) as t:
                    page_1(t)
                    if lead:
                        mark = len(t.out)
                        t.send(lead[0])
                        t.wait_for(lead[1], since=mark)
                    mark = len(t.out)
                    t.send(keys)
                    # The first bell is the frame that answers them; Alt-Q
                    # comes only after it, in a read of its own.
                    t.wait_for(b"\x07", since=mark)
                    t.send(ALT_Q)
                    self.assertEqual(t.end(), 0)
                    self.assertEqual(t.out[mark:].count(b"\x07"), 3,
                                     "three bells: %r" % t.out[mark:])


if __name__ == "__main__":
    harness.main(needs_tmux=False)
