"""The real binary on a pty whose other side plays the terminal: one that
speaks the keyboard protocol which tells Esc from the start of a sequence,
and one that answers only the device attributes."""

import os
import signal
import tempfile
import time
import unittest

import harness

PUSH = b"\x1b[>1u"
POP = b"\x1b[<u"
LEAVE_ALTERNATE = b"\x1b[?1049l"
SAVE_META = b"\x1b[?1036s"
SET_META = b"\x1b[?1036h"
RESTORE_META = b"\x1b[?1036r"
RESET_META = b"\x1b[?1036l"
SAVE_SCROLL = b"\x1b[?1007s"
OFF_SCROLL = b"\x1b[?1007l"
RESTORE_SCROLL = b"\x1b[?1007h\x1b[?1036r\x1b[?1007r"
QUESTION = b"Clear Data Base data? (Y/N)"


class SpeaksTheProtocol(unittest.TestCase):
    def test_the_flag_is_pushed_esc_is_at_once_and_the_flag_popped(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder, speaks_protocol=True) as t:
                t.wait_for(b"DOS filename? ")
                t.wait_for(PUSH)
                self.assertLess(t.out.index(b"\x1b[?1049h"), t.out.index(PUSH),
                                "pushed on the alternate screen")
                t.send(b"\x1b[27u")  # Esc, as the protocol sends it
                self.assertEqual(t.end(), 0)
            self.assertIn(POP, t.out)
            self.assertLess(t.out.rindex(POP), t.out.rindex(LEAVE_ALTERNATE),
                            "popped before the alternate screen is left")
            self.assertEqual(os.listdir(folder), [], "Esc at the file prompt opens nothing")

    def test_alt_x_as_the_protocol_sends_it_saves(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder, speaks_protocol=True) as t:
                t.wait_for(PUSH)
                t.send(b"\r")
                t.wait_for(b"Orvanta File name?")
                t.send(b"\r")
                t.wait_for(b"Field Title")
                t.send(b"\x1b[120;3u")  # Alt-X
                t.wait_for(b"Clear Data Base data? (Y/N)")
                t.send(b"n")
                self.assertEqual(t.end(), 0)
            self.assertIn(b"Data written to disk", t.out)
            self.assertEqual(len(harness.read(os.path.join(folder, "dove1.dvl"))),
                             harness.RECORD_SIZE)
            self.assertLess(t.out.rindex(POP), t.out.rindex(LEAVE_ALTERNATE))


class AnswersOnlyTheAttributes(unittest.TestCase):
    def test_nothing_is_pushed_and_a_lone_esc_still_ends_the_prompt(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder) as t:
                t.wait_for(b"DOS filename? ")
                t.pump(0.2)  # the answer is read, and nothing comes of it
                t.send(b"\x1b")  # alone: Esc once the escape delay has passed
                self.assertEqual(t.end(), 0)
            self.assertNotIn(PUSH, t.out)
            self.assertNotIn(POP, t.out)
            self.assertEqual(os.listdir(folder), [])


class MetaSendsEscape(unittest.TestCase):
    """xterm's mode 1036: saved and set with the first frame, restored on every
    way out and before a stop, set again after it, never reset."""

    def test_saved_set_restored_around_a_stop_and_at_the_end(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder) as t:
                t.wait_for(b"DOS filename? ")
                first = t.out
                self.assertEqual(first.count(SAVE_META), 1)
                self.assertEqual(first.count(SET_META), 1)
                self.assertLess(first.index(SAVE_META), first.index(SET_META))
                self.assertNotIn(RESTORE_META, first)
                os.kill(t.pid, signal.SIGTSTP)
                t.wait_for(RESTORE_META)
                stopped_at = len(t.out)
                os.kill(t.pid, signal.SIGCONT)
                deadline = time.monotonic() + harness.WAIT_SECONDS
                while SET_META not in t.out[stopped_at:]:
                    self.assertLess(time.monotonic(), deadline, "not set again after SIGCONT")
                    t.pump(0.02)
                t.send(b"\x1b")  # Esc at the file prompt: leave
                self.assertEqual(t.end(), 0)
            self.assertEqual(t.out.count(SAVE_META), 1, "saved once: the user's own setting")
            self.assertNotIn(RESET_META, t.out)
            self.assertGreater(t.out.rindex(RESTORE_META), t.out.rindex(SET_META),
                               "restored at the end")
            self.assertLess(t.out.rindex(RESTORE_META), t.out.rindex(LEAVE_ALTERNATE))
            # Alternate scroll, the same way: off while the program runs.
            self.assertEqual(first.count(SAVE_SCROLL), 1)
            self.assertLess(first.index(SAVE_SCROLL), first.index(OFF_SCROLL))
            self.assertEqual(t.out.count(SAVE_SCROLL), 1)
            self.assertEqual(t.out.count(RESTORE_SCROLL), 2, "before the stop and at the end")
            self.assertGreater(t.out.rindex(RESTORE_SCROLL), t.out.rindex(OFF_SCROLL))

    def test_restored_when_a_signal_ends_the_program(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.PtyTerminal(folder, speaks_protocol=True) as t:
                t.wait_for(PUSH)
                os.kill(t.pid, signal.SIGTERM)
                t.end()
            self.assertGreater(t.out.rindex(RESTORE_META), t.out.rindex(SET_META))


class ThroughAMultiplexer(unittest.TestCase):
    """Under GNU screen and tmux the modes go to the multiplexer and, through
    it, to the terminal it runs in: in screen's DCS string, and in tmux's
    (ESC doubled), which it passes on where allow-passthrough is on."""

    SCREEN = (b"\x1bP\x1b[?1036s\x1b[?1007s\x1b\\", b"\x1bP\x1b[?1036h\x1b[?1007l\x1b\\",
              b"\x1bP\x1b[?1007h\x1b[?1036r\x1b[?1007r\x1b\\")
    TMUX = (b"\x1bPtmux;\x1b\x1b[?1036s\x1b\x1b[?1007s\x1b\\",
            b"\x1bPtmux;\x1b\x1b[?1036h\x1b\x1b[?1007l\x1b\\",
            b"\x1bPtmux;\x1b\x1b[?1007h\x1b\x1b[?1036r\x1b\x1b[?1007r\x1b\\")
    CASES = [
        # (what, TERM, environment, the strings for the outer terminal or None)
        ("GNU screen", "screen", {"STY": "1.pts-0.host", "TMUX": ""}, SCREEN),
        ("tmux", "screen", {"TMUX": "/tmp/tmux-0/default,1,0", "STY": ""}, TMUX),
        ("tmux with its own TERM", "tmux-256color", {"TMUX": "/tmp/t,1,0", "STY": ""}, TMUX),
        ("a stale STY in xterm", "xterm-256color", {"STY": "1.pts-0.host", "TMUX": ""}, None),
        ("TERM=screen alone", "screen", {"STY": "", "TMUX": ""}, None),
    ]

    def test_the_modes_reach_the_outer_terminal(self):
        for what, term, env, outer in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                with harness.PtyTerminal(folder, term=term, env=env) as t:
                    t.wait_for(b"DOS filename? ")
                    first = t.out
                    t.send(b"\x1b")
                    self.assertEqual(t.end(), 0)
                # The multiplexer's own, as ever.
                self.assertIn(SAVE_META + SAVE_SCROLL, first)
                self.assertIn(SET_META + OFF_SCROLL, first)
                self.assertIn(RESTORE_SCROLL, t.out)
                if outer is None:
                    self.assertNotIn(b"\x1bP", t.out)
                    continue
                save, on, restore = outer
                self.assertLess(first.index(save), first.index(on))
                self.assertEqual(t.out.count(save), 1)
                self.assertGreater(t.out.rindex(restore), t.out.rindex(on))
                self.assertLess(t.out.rindex(restore), t.out.rindex(LEAVE_ALTERNATE))


class EscThenALetter(unittest.TestCase):
    """Esc and then x is Alt-X only when x comes within the escape delay: 25 ms,
    or ESCDELAY (a whole number, 1 to 9999 ms; anything else leaves 25); never where the
    keyboard protocol sends Esc. Each x comes 150 ms after its Esc, far from
    both delays, so that a loaded machine decides nothing."""

    CASES = [
        # (what, ESCDELAY, speaks the protocol, seconds between, Alt-X)
        ("in one read", None, False, 0, True),
        ("after the 25 ms", None, False, 0.15, False),
        ("within ESCDELAY=1000", "1000", False, 0.15, True),
        ("ESCDELAY=10000 is out of range: 25 ms", "10000", False, 0.15, False),
        ("ESCDELAY=0 is out of range: 25 ms", "0", False, 0.15, False),
        ("ESCDELAY=1000x is no number: 25 ms", "1000x", False, 0.15, False),
        ("ESCDELAY='1000 ms' is no number: 25 ms", "1000 ms", False, 0.15, False),
        ("ESCDELAY=0001000 is 1000", "0001000", False, 0.15, True),
        ("the protocol's Esc, whatever ESCDELAY says", "1000", True, 0.15, False),
    ]

    def test_esc_then_x_is_alt_x_only_within_the_delay(self):
        for what, delay, speaks, gap, alt_x in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                env = {"ESCDELAY": delay} if delay is not None else None
                with harness.PtyTerminal(folder, speaks_protocol=speaks, env=env) as t:
                    t.wait_for(b"DOS filename? ")
                    t.pump(0.2)  # the answer to the query is read
                    t.send(b"\r")
                    t.wait_for(b"Orvanta File name?")
                    t.send(b"\r")
                    t.wait_for(b"Field Title")
                    at = len(t.out)
                    esc = b"\x1b[27u" if speaks else b"\x1b"
                    if gap:
                        t.send(esc)
                        t.pump(gap)
                        t.send(b"x")
                    else:
                        t.send(esc + b"x")
                    if alt_x:
                        t.wait_for(QUESTION, since=at)
                        t.send(b"n")
                    else:
                        # Alt-Q in one piece: read after the x, it leaves
                        # without asking, where an Alt-X would have asked.
                        t.send(b"\x1b[113;3u" if speaks else b"\x1bq")
                    self.assertEqual(t.end(), 0)
                self.assertEqual(QUESTION in t.out[at:], alt_x)
                saved = harness.read(os.path.join(folder, "dove1.dvl"))
                self.assertEqual(len(saved), harness.RECORD_SIZE if alt_x else 0)


if __name__ == "__main__":
    harness.main(needs_tmux=False)
