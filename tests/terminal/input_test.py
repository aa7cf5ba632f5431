"""The real binary in tmux: what reaches a field besides typed keys. A
terminal's replies and mouse reports type nothing; a bracketed paste types
its characters and no keys; the keypad's keys are what their caps say."""

import os
import tempfile
import time
import unittest

import harness

TITLES = 174  # 40 x (26-byte title, 16-bit length)

# Bytes a terminal sends of its own accord, or in answer to a query some
# other program made: none of them is a key.
REPLIES = [
    ("OSC colour reply ended by ST", b"\x1b]11;rgb:1234/5678\x1b\\"),
    ("OSC colour reply ended by BEL", b"\x1b]10;rgb:ffff/0000/8080\x07"),
    ("DCS version reply", b"\x1bP>|term(1.0)\x1b\\"),
    ("SGR mouse press", b"\x1b[<0;10;5M"),
    ("SGR mouse release", b"\x1b[<0;10;5m"),
]


class RepliesTypeNothing(unittest.TestCase):
    def test_a_reply_or_mouse_report_in_a_field_types_nothing(self):
        cases = [name for name, _ in REPLIES]
        for name, error in harness.run_parallel(cases, self.reply_session):
            with self.subTest(name):
                if error is not None:
                    raise error

    def reply_session(self, name):
        data = dict(REPLIES)[name]
        with tempfile.TemporaryDirectory() as folder:
            harness.write(os.path.join(folder, "club.dvl"),
                          harness.record_with_list_data(list_data=3000))
            with harness.Terminal(folder) as t:
                page = harness.open_page_1(t)
                t.tmux("send-keys", "-t", "t", "-H", *("%02x" % b for b in data))
                t.type("Typed")
                harness.wait_page(t, harness.with_title(page, "Typed"),
                                  "only the typed text in field 1, the rest of the page as it was")
                t.wait_cursor(11, 2)
                t.keys("M-q")
                self.assertEqual(t.status(), 0)


class AltWithShift(unittest.TestCase):
    """Alt-Shift-X saves as Alt-X does; Alt-Shift-P, which starts the same way
    as a terminal's DCS string, is only a refused key: nothing typed after it
    is lost."""

    def test_alt_shift_p_loses_no_key_and_alt_shift_x_saves(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "club.dvl")
            harness.write(path, harness.record_with_list_data(list_data=3000))
            with harness.Terminal(folder) as t:
                page = harness.open_page_1(t)
                t.keys("M-P")
                # A person's next key comes later than the Esc delay (25 ms);
                # bytes sooner than that would be the rest of a string.
                time.sleep(0.2)
                t.type("Kept")
                # A refused key leaves the field being edited: typing inserts.
                harness.wait_page(t, harness.with_title(page, "KeptField 1"),
                                  "every typed key in field 1")
                t.keys("M-X")
                t.wait_row(1, "Clear Data Base data? (Y/N)")
                t.keys("n")
                self.assertEqual(t.status(), 0)
            data = harness.read(path)
            self.assertEqual(data[TITLES:TITLES + 12], b"KeptField 1\0")


class TheKeypadInTmux(unittest.TestCase):
    """In keypad mode tmux sends its keypad keys as ESC O and a letter: minus
    and plus type their character, and 2 (as with Num Lock off) moves down."""

    def test_keypad_minus_and_plus_type_and_2_moves_down(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "club.dvl")
            harness.write(path, harness.record_with_list_data(list_data=3000))
            with harness.Terminal(folder) as t:
                page = harness.open_page_1(t)
                t.keys("A", "KP-", "KP+", "B")
                harness.wait_page(t, harness.with_title(page, "A-+B"), "A-+B in field 1")
                t.keys("KP2")
                t.wait_cursor(6, 3)
                t.keys("M-x")
                t.wait_row(1, "Clear Data Base data? (Y/N)")
                t.keys("n")
                self.assertEqual(t.status(), 0)
            self.assertEqual(harness.read(path)[TITLES:TITLES + 5], b"A-+B\0")


# Text pasted into field 1's title, and the title it gives.
PASTES = [
    ("a tab inside", "ab\tcd", "abcd"),
    ("two lines", "one\ntwo", "one"),
    ("a tab and a line end at the end", "last\t\n", "last"),
]


class BracketedPaste(unittest.TestCase):
    def test_a_paste_types_its_characters_into_the_field(self):
        cases = [name for name, _, _ in PASTES]
        for name, error in harness.run_parallel(cases, self.paste_session):
            with self.subTest(name):
                if error is not None:
                    raise error

    def paste_session(self, name):
        text, title = {n: (p, w) for n, p, w in PASTES}[name]
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            with harness.Terminal(folder) as t:
                page = harness.open_page_1(t)
                t.tmux("set-buffer", "-b", "paste", text)
                # -p brackets the text only if the program asked for that.
                t.tmux("paste-buffer", "-p", "-b", "paste", "-t", "t")
                want = harness.with_title(page, title)
                harness.wait_page(t, want, "the pasted title in field 1, nothing elsewhere")
                t.wait_cursor(6 + len(title), 2)

                # The paste is over: keys act as keys again.
                t.keys("Down")
                t.wait_cursor(6, 3)
                harness.wait_page(t, want, "page 1 with the cursor on field 2")
                harness.alt_x_n(t)
                self.assertEqual(t.status(), 0)

                # Back at the shell bracketed paste is off: the terminal
                # echoes a paste without the bracket codes around it.
                t.wait_text("shell: after dvgen")
                t.tmux("set-buffer", "-b", "paste", "shellpaste")
                t.tmux("paste-buffer", "-p", "-b", "paste", "-t", "t")
                rows = t.wait_text("shellpaste")
                self.assertFalse(any("200~" in r or "201~" in r for r in rows),
                                 "bracket codes around a paste at the shell:\n" + "\n".join(rows))
            saved = harness.read(path)
            self.assertEqual(saved[TITLES:TITLES + len(title) + 1], title.encode() + b"\0")
            rest = TITLES + 26
            self.assertEqual(saved[:TITLES], original[:TITLES], "nothing but field 1's title changed")
            self.assertEqual(saved[rest:], original[rest:], "nothing but field 1's title changed")


if __name__ == "__main__":
    harness.main()
