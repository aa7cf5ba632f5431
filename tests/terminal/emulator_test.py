"""The real binary in xterm, mlterm and kitty (with Num Lock on), and in
GNU screen and tmux inside xterm, each in its
default configuration at 80 x 25 on an X server of its own, driven by X key
events: a session that types titles and a length, moves with Tab, Shift-Tab,
the arrows and the paging keys, edits with Left and Del, and saves with Alt-X
and n; one that leaves with Alt-Q. The file is read back. Before the program
and after it, Alt-x sends what the emulator sends by itself: xterm's and
mlterm's 8-bit meta character, kitty's legacy ESC x. Then xterm in an
ISO-8859-1 locale: é typed is the record's é. Last rxvt-unicode's keypad
with Num Lock off, and the wheel in an xterm that turns it into arrows."""

import os
import shutil
import struct
import tempfile
import unittest

import emulators
import harness

TITLES = 174  # 40 x (26-byte title, 16-bit length)
ALT_X_BY_ITSELF = {
    "xterm": "\u00f8".encode(),  # the meta bit on x, in UTF-8
    "mlterm": "\u00f8".encode(),
    "kitty": b"\x1bx",
    "urxvt": b"\x1bx",
}


def field(data, number):
    """Field `number`'s title (up to its zero byte) and length."""
    at = TITLES + 28 * (number - 1)
    title = data[at:at + 26].split(b"\0")[0]
    return title, struct.unpack_from("<h", data, at + 26)[0]


class Sessions:
    """The two sessions, for the emulator in `name`."""

    name = None
    num_lock = False
    sent = []

    env = None  # added to the emulator's environment
    inside = None  # the multiplexer that runs the program, and its configuration
    conf = ""
    options = ()  # the emulator's own settings

    def start(self, folder):
        e = emulators.Emulator(self.name, folder, self.env, inside=self.inside, conf=self.conf,
                               options=self.options)
        self.addCleanup(e.close)
        self.assertEqual(e.note("size"), b"80x25", "the window opens at 80 x 25")
        if self.num_lock:
            e.keys("Num_Lock")
        e.note("key.before.ready")
        e.keys("alt+x")
        self.assertEqual(e.note("key.before"), self.alt_x_by_itself(),
                         "Alt-x before the program runs")
        at = e.wait_output(b"DOS filename? ")
        if self.inside == "tmux":
            self.assertEqual(e.pane_passthrough(), "on", "the program's pane passes through")
        e.type("club.dvl")
        e.keys("Return")
        at = e.wait_output(b"Club members", at)
        e.keys("Return")
        return e, e.wait_output(b"Field Title", at)

    def alt_x_by_itself(self):
        return ALT_X_BY_ITSELF[self.name]

    def end(self, e):
        self.assertEqual(e.note("status", harness.WAIT_SECONDS), b"0", "the exit status")
        if self.inside == "tmux":
            self.assertIsNone(e.pane_passthrough(), "the pane has no setting of its own again")
        e.note("key.after.ready")
        e.keys("alt+x")
        self.assertEqual(e.note("key.after"), self.alt_x_by_itself(),
                         "Alt-x once the program has ended: as before it")

    def test_edit_move_and_save_with_alt_x(self):
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            e, at = self.start(folder)
            e.type("Ab")
            e.keys("Tab")
            e.type("12")
            e.keys("shift+Tab", "Down")  # back to field 1's title, then field 2's
            e.type("Cd")
            e.keys("Down", "Up", "Down", "Down")  # field 4's title
            e.type("Xyz")
            e.keys("Left", "Delete", "Home", "End", "BackSpace")  # Xyz, Xy, X
            e.keys("Next")  # page 2
            at = e.wait_output(b"Type", at)
            e.keys("Prior")
            at = e.wait_output(b"Length", at)
            e.keys("alt+x")
            e.wait_output(b"Clear Data Base data? (Y/N)", at)
            e.keys("n")
            self.end(e)
            self.assertIn(b"Data written to disk", e.output())
            for sent in self.sent:
                self.assertIn(sent, e.output("in"), "what the emulator sent")
            saved = harness.read(path)
        self.assertEqual(len(saved), len(original), "the list data stays")
        self.assertEqual(field(saved, 1), (b"Ab", 12))
        self.assertEqual(field(saved, 2), (b"Cd", field(original, 2)[1]))
        self.assertEqual(field(saved, 3), field(original, 3))
        self.assertEqual(field(saved, 4), (b"X", field(original, 4)[1]))
        changed = set(range(TITLES, TITLES + 28 * 2)) | set(range(TITLES + 84, TITLES + 84 + 26))
        for i, (a, b) in enumerate(zip(original, saved)):
            if i not in changed:
                self.assertEqual(a, b, "byte %d changed" % i)

    def test_alt_q_leaves_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            e, at = self.start(folder)
            e.type("Qq")
            e.wait_output(b"q", e.wait_output(b"Q", at))
            e.keys("alt+q")
            self.end(e)
            self.assertEqual(harness.read(path), original)


# What each emulator sends for some of the session's keys: Alt-x as ESC x
# (xterm and mlterm once asked for it), and kitty's keys with Num Lock's bit.
class Xterm(Sessions, unittest.TestCase):
    name = "xterm"
    sent = [b"\x1bx", b"\x1b[Z"]


class Mlterm(Sessions, unittest.TestCase):
    name = "mlterm"
    sent = [b"\x1bx", b"\x1b[Z"]


class KittyWithNumLock(Sessions, unittest.TestCase):
    name = "kitty"
    num_lock = True
    sent = [b"\x1b[9;130u", b"\x1b[1;129B", b"\x1b[1;129A", b"\x1b[1;129H", b"\x1b[3;129~",
            b"\x1b[6;129~", b"\x1b[120;131u"]


class XtermInScreen(Sessions, unittest.TestCase):
    """GNU screen keeps the meta mode to itself: it reaches xterm in screen's
    DCS passthrough, and Alt-x comes as ESC x; afterwards xterm's ø again."""

    name = "xterm"
    inside = "screen"
    sent = [b"\x1bx"]


class XtermInTmux(Sessions, unittest.TestCase):
    """tmux passes the meta mode on to xterm where allow-passthrough is on:
    here for every pane (the pane itself has no setting of its own)."""

    name = "xterm"
    inside = "tmux"
    conf = "set -g allow-passthrough on\n"
    sent = [b"\x1bx"]


class XtermInTmuxAsItComes(Sessions, unittest.TestCase):
    """tmux as it comes passes nothing on, but the program turns
    allow-passthrough on for its own pane while it runs: Alt-x comes as
    ESC x, and afterwards xterm's ø again and the pane as it was."""

    name = "xterm"
    inside = "tmux"
    sent = [b"\x1bx"]


class KeysOfTheirOwn(unittest.TestCase):
    def start(self, name, folder, options=()):
        e = emulators.Emulator(name, folder, options=options)
        self.addCleanup(e.close)
        self.assertEqual(e.note("size"), b"80x25", "the window opens at 80 x 25")
        e.note("key.before.ready")
        e.keys("Escape")
        at = e.wait_output(b"DOS filename? ")
        e.type("club.dvl")
        e.keys("Return")
        at = e.wait_output(b"Club members", at)
        e.keys("Return")
        return e, e.wait_output(b"Field Title", at)

    def save(self, e, at, path):
        e.keys("alt+x")
        e.wait_output(b"Clear Data Base data? (Y/N)", at)
        e.keys("n")
        self.assertEqual(e.note("status", harness.WAIT_SECONDS), b"0", "the exit status")
        return harness.read(path)

    def test_rxvt_unicodes_keypad_without_num_lock(self):
        """In keypad mode rxvt-unicode sends ESC O r, ESC O x and ESC O q for
        the keypad's Down, Up and End with Num Lock off."""
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            e, at = self.start("urxvt", folder)
            e.type("AB")
            e.keys("KP_Down")
            e.type("CD")
            e.keys("KP_Up", "KP_End")
            e.type("X")
            at = e.wait_output(b"X", at)
            saved = self.save(e, at, path)
            self.assertIn(b"\x1bOr", e.output("in"), "what rxvt-unicode sent")
        self.assertEqual(field(saved, 1), (b"ABX", field(original, 1)[1]))
        self.assertEqual(field(saved, 2), (b"CD", field(original, 2)[1]))

    def test_the_wheel_in_xterm_moves_nothing(self):
        """xterm set to turn the wheel into arrow keys in the alternate
        screen (alternateScroll) is told not to while the program runs."""
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            e, at = self.start("xterm", folder, ["-xrm", "XTerm*alternateScroll: true"])
            e.keys("Down")
            at = e.wait_output(b"\x1b[", at)
            e.wheel(5, 2)
            e.wheel(4, 1)
            e.type("W")
            at = e.wait_output(b"W", at)
            saved = self.save(e, at, path)
            typed = e.output("in")
            self.assertEqual(typed.count(b"\x1bOB"), 1, "only Down: no arrow key from the wheel")
            self.assertNotIn(b"\x1bOA", typed, "no arrow key from the wheel")
        self.assertEqual(field(saved, 2), (b"W", field(original, 2)[1]))
        for number in (1, 3, 4, 5):
            self.assertEqual(field(saved, number), field(original, number))


class XtermInLatin1(Sessions, unittest.TestCase):
    """xterm started under an ISO-8859-1 locale sends é as the byte 0xE9."""

    name = "xterm"
    test_edit_move_and_save_with_alt_x = None
    test_alt_q_leaves_and_writes_nothing = None

    @classmethod
    def setUpClass(cls):
        cls.locales = tempfile.mkdtemp(prefix="dvgen-locales-")
        why = harness.make_locale(cls.locales, "en_US", "ISO-8859-1")
        if why is not None:
            shutil.rmtree(cls.locales)
            raise unittest.SkipTest(why)
        cls.env = {"LOCPATH": cls.locales, "LANG": "en_US.ISO-8859-1"}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)

    def alt_x_by_itself(self):
        return b"\xf8"  # the meta bit on x, one byte in ISO-8859-1

    def test_e_acute_typed_is_stored_as_the_records(self):
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            e, at = self.start(folder)
            e.keys("eacute", "t", "eacute")
            at = e.wait_output(b"t\xe9", at)
            e.keys("alt+x")
            e.wait_output(b"Clear Data Base data? (Y/N)", at)
            e.keys("n")
            self.end(e)
            self.assertIn(b"\xe9t\xe9", e.output("in"), "été as xterm sends it in ISO-8859-1")
            self.assertNotIn(b"\xc3", e.output(), "nothing drawn in UTF-8")
            saved = harness.read(path)
        self.assertEqual(field(saved, 1), (b"\x82t\x82", field(original, 1)[1]))


if __name__ == "__main__":
    emulators.main()
