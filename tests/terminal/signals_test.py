"""The real binary in tmux: stopped by a signal while a page waits for a key,
and a window resized in the middle of an edit."""

import os
import signal
import tempfile
import unittest

import harness

# (signal, keys after the name prompt that reach the page and start an edit,
#  row and text that show the page is waiting)
STOPS = [
    (signal.SIGTERM, [("keys", "Down"), ("type", "Half a tit")], 3, "2    Half a tit"),
    (signal.SIGHUP, [("keys", "PageDown")] * 4 + [("type", "3")], 22,
     "First voice phone number field: 3"),
    (signal.SIGINT, [("keys", "PageDown")] * 2 + [("keys", "Tab"), ("type", "9")], 23,
     "0  9"),
]


class StoppedBySignal(unittest.TestCase):
    def test_a_signal_at_a_page_leaves_file_and_terminal_as_they_were(self):
        for sig, keys, row, text in STOPS:
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as folder:
                self.stop_session(folder, sig, keys, row, text)

    def stop_session(self, folder, sig, keys, row, text):
        original = harness.record_with_list_data(list_data=3000)
        path = os.path.join(folder, "club.dvl")
        harness.write(path, original)
        with harness.Terminal(folder) as t:
            t.wait_row(3, "DOS filename?")
            t.type("club.dvl")
            t.keys("Enter", "Enter")
            t.wait_row(1, "Field Title")
            for how, what in keys:
                t.keys(what) if how == "keys" else t.type(what)
            t.wait_row(row, text)
            os.kill(t.program_pid(), sig)

            self.assertEqual(t.status(), 128 + sig)
            rows = t.wait_text("shell: after dvgen")
            self.assertIn("shell: before dvgen", rows, "the shell's screen is back")
            self.assertIn("dvgen: stopped by %s; nothing was saved" % sig.name, rows)
            self.assertFalse(any("Field Title" in r for r in rows), "\n".join(rows))
            alt, visible, _, _ = t.flags()
            self.assertFalse(alt, "the alternate screen is left")
            self.assertTrue(visible, "the cursor is visible")
            before, after = t.modes()
            self.assertEqual(before, after, "the terminal modes are restored")
        self.assertEqual(harness.read(path), original, "the file is unchanged")
        self.assertEqual(os.listdir(folder), ["club.dvl"])


class TerminalGoesAway(unittest.TestCase):
    def test_closing_the_terminal_ends_the_program_and_saves_nothing(self):
        # As when an ssh connection drops: the pty closes under the program.
        original = harness.record_with_list_data(list_data=3000)
        with tempfile.TemporaryDirectory() as folder, harness.Terminal(folder) as t:
            path = os.path.join(folder, "club.dvl")
            harness.write(path, original)
            t.wait_row(3, "DOS filename?")
            t.type("club.dvl")
            t.keys("Enter", "Enter")
            t.wait_row(1, "Field Title")
            t.type("Lost edit")
            t.wait_row(2, "1    Lost edit")
            pid = t.program_pid()
            t.tmux("kill-session", "-t", "t")
            harness.wait_ended(pid)
            self.assertEqual(harness.read(path), original, "the file is unchanged")
            self.assertEqual(os.listdir(folder), ["club.dvl"])


HELP_LINE = "PgUp and PgDn to move between entry sections     Alt-X to Exit    Alt-Q to Quit"


class Resize(unittest.TestCase):
    def wait_page_1(self, t, title):
        """Page 1 drawn whole, with the title being typed and the cursor after it."""
        t.wait_for(lambda rows: rows[0].startswith("Field Title")
                   and rows[1].startswith("1    " + title + " ")
                   and rows[20].startswith("20 ") and rows[24] == HELP_LINE
                   and all(r == "" for r in rows[25:]),
                   "page 1 with %r in field 1" % title)
        t.wait_cursor(6 + len(title), 2)

    def test_resizes_redraw_the_page_and_keep_the_edit(self):
        with tempfile.TemporaryDirectory() as folder, harness.Terminal(folder) as t:
            t.wait_row(3, "DOS filename?")
            t.keys("Enter", "Enter")
            t.wait_row(1, "Field Title")
            t.type("Post")
            self.wait_page_1(t, "Post")

            t.resize(100, 30)
            self.assertEqual(t.size(), (100, 30))
            self.wait_page_1(t, "Post")
            t.resize(80, 25)
            self.wait_page_1(t, "Post")

            # Too small: a notice instead of the page, until it is large enough.
            t.resize(60, 20)
            t.wait_for(lambda rows: rows[0].startswith("dvgen needs")
                       and "80 x 25" in " ".join(rows) and "60 x 20" in " ".join(rows)
                       and "enlarge it." in " ".join(rows),
                       "the whole notice within 60 columns")
            t.type("al")  # typed while the notice shows
            t.resize(80, 25)
            self.wait_page_1(t, "Postal")
            t.type(" code")
            self.wait_page_1(t, "Postal code")

            t.keys("M-x")
            t.wait_row(1, "Clear Data Base data? (Y/N)")
            t.keys("n")
            self.assertEqual(t.status(), 0)
            data = harness.read(os.path.join(folder, "dove1.dvl"))
            self.assertEqual(data[174:174 + 12], b"Postal code\0")


if __name__ == "__main__":
    harness.main()
