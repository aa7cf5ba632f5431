"""The real binary in tmux: ended by a signal while a page waits for a key,
suspended and continued, and a window resized in the middle of an edit or
made too small for the page."""

import os
import re
import signal
import subprocess
import tempfile
import unittest

import harness

HELP_LINE = harness.HELP_LINE
TITLES = 174  # 40 x (26-byte title, 16-bit length)
open_club = harness.open_page_1
with_title = harness.with_title
wait_page = harness.wait_page
shell_lines = harness.left_on_shell


def files_left(folder):
    """The folder's names, less a core dump that the system may have been set
    to write for the signals whose default action dumps one."""
    return sorted(n for n in os.listdir(folder) if not re.fullmatch(r"core(\.\d+)?", n))


def signal_names(sig):
    """The names the program may give signal `sig` in its message."""
    if sig < signal.SIGRTMIN:
        # SIGIO and SIGPOLL are one signal.
        return {"SIGIO", "SIGPOLL"} if sig == signal.SIGIO else {signal.Signals(sig).name}
    above, below = sig - signal.SIGRTMIN, signal.SIGRTMAX - sig
    names = {"SIGRTMIN+%d" % above, "SIGRTMAX-%d" % below}
    if above == 0:
        names.add("SIGRTMIN")
    if below == 0:
        names.add("SIGRTMAX")
    return names


def program_lines(t, sig):
    """What the program left on the shell's screen after signal `sig` ended
    it, without the line in which the shell may report the signal itself
    ("Terminated", "Quit (core dumped)")."""
    told = signal.strsignal(sig) or "no description"
    return [r for r in shell_lines(t) if r.startswith("dvgen") or told not in r]


def signal_label(sig):
    return min(signal_names(sig), key=len)


def assert_terminal_restored(test, t):
    alt, visible, _, _ = t.flags()
    test.assertFalse(alt, "the alternate screen is left")
    test.assertTrue(visible, "the cursor is visible")
    before, after = t.modes()
    test.assertEqual(before, after, "the terminal modes are restored")


def assert_stopped_by(test, t, sig):
    """The program ended as signal `sig` ends it: the shell sees the signal,
    the terminal is as it was, and standard error has one line naming it."""
    test.assertEqual(t.status(), 128 + sig)
    left = program_lines(t, sig)
    test.assertEqual(len(left), 1, "one line and no more: %r" % left)
    test.assertIn(left[0], {"dvgen: stopped by %s; nothing was saved" % n
                            for n in signal_names(sig)})
    test.assertFalse(any("Field Title" in r for r in t.screen()), "no page on the shell's screen")
    assert_terminal_restored(test, t)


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
        path, original = harness.club_file(folder)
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


# Every signal whose default action ends a process, other than those the
# program meets only by its own faults, and a few real-time ones.
ENDING = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE,
          signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGVTALRM, signal.SIGPROF,
          signal.SIGIO, signal.SIGPWR, signal.SIGSTKFLT, signal.SIGSYS, signal.SIGTRAP,
          signal.SIGXCPU, signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMIN + 5,
          signal.SIGRTMAX - 1, signal.SIGRTMAX]


class EveryEndingSignal(unittest.TestCase):
    def test_each_ends_the_program_restores_the_terminal_and_saves_nothing(self):
        for sig, error in harness.run_parallel(ENDING, self.signal_session):
            with self.subTest(signal=signal_label(sig)):
                if error is not None:
                    raise error

    def signal_session(self, sig):
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            with harness.Terminal(folder) as t:
                open_club(t)
                t.type("Lost")
                t.wait_row(2, "1    Lost ")
                os.kill(t.program_pid(), sig)
                assert_stopped_by(self, t, sig)
            self.assertEqual(harness.read(path), original, "the file is unchanged")
            self.assertEqual(files_left(folder), ["club.dvl"])


class FileSizeSignal(unittest.TestCase):
    def test_sigxfsz_from_kill_is_ignored_and_the_edit_is_saved(self):
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            with harness.Terminal(folder) as t:
                open_club(t)
                t.type("Kept")
                t.wait_row(2, "1    Kept ")
                pid = t.program_pid()
                os.kill(pid, signal.SIGXFSZ)
                # A key typed after the signal still reaches the field.
                t.type("!")
                t.wait_row(2, "1    Kept! ")
                self.assertTrue(t.running())
                self.assertEqual(t.program_pid(), pid)
                harness.alt_x_n(t)
                self.assertEqual(t.status(), 0)
                t.wait_text("Data written to disk")
            saved = harness.read(path)
            self.assertEqual(saved[TITLES:TITLES + 6], b"Kept!\0")
            self.assertEqual(saved[harness.RECORD_SIZE:], original[harness.RECORD_SIZE:])
            self.assertEqual(files_left(folder), ["club.dvl"])


class SuspendAndContinue(unittest.TestCase):
    """The program stopped and continued while page 1 waits, with "Post" typed
    into field 1's title."""

    def start(self, folder):
        harness.write(os.path.join(folder, "club.dvl"),
                      harness.record_with_list_data(list_data=3000))
        t = harness.Terminal(folder)
        try:
            page = open_club(t)
            t.type("Post")
            page = with_title(page, "Post")
            wait_page(t, page, "page 1 with Post in field 1")
            t.wait_cursor(10, 2)
        except BaseException:
            t.close()
            raise
        return t, page

    def saves(self, t, folder, title):
        harness.alt_x_n(t)
        self.assertEqual(t.status(), 0)
        assert_terminal_restored(self, t)
        saved = harness.read(os.path.join(folder, "club.dvl"))
        self.assertEqual(saved[TITLES:TITLES + len(title) + 1], title.encode() + b"\0")

    def test_sigtstp_gives_the_terminal_back_and_sigcont_takes_it_again(self):
        with tempfile.TemporaryDirectory() as folder:
            t, page = self.start(folder)
            with t:
                tty = t.pane_tty()
                raw = harness.tty_modes(tty)
                self.assertNotEqual(raw, t.modes_before(), "the program sets modes of its own")
                pid = t.program_pid()

                os.kill(pid, signal.SIGTSTP)
                harness.wait_state(pid, "T", "the program to stop")
                t.wait_flags(False, "the alternate screen to be left")
                self.assertTrue(t.flags()[1], "the cursor is visible")
                self.assertEqual(harness.tty_modes(tty), t.modes_before(),
                                 "the shell's modes while the program is stopped")
                t.wait_text("shell: before dvgen")
                self.assertTrue(t.running())

                # Keys typed at once after the continue are kept.
                os.kill(pid, signal.SIGCONT)
                t.type("abc")
                harness.wait_state(pid, "RS", "the program to run again")
                wait_page(t, with_title(page, "Postabc"), "page 1 drawn again, with abc typed")
                t.wait_cursor(13, 2)
                self.assertTrue(t.flags()[0], "the alternate screen is on again")
                harness.wait_tty_modes(tty, raw, "the program's own modes again")

                self.saves(t, folder, "Postabc")

    def test_after_sigstop_sigcont_sets_modes_and_screen_again(self):
        with tempfile.TemporaryDirectory() as folder:
            t, page = self.start(folder)
            with t:
                tty = t.pane_tty()
                raw = harness.tty_modes(tty)
                pid = t.program_pid()

                # SIGSTOP cannot be caught: the terminal stays as the program
                # left it, and is then meddled with from outside.
                os.kill(pid, signal.SIGSTOP)
                harness.wait_state(pid, "T", "the program to stop")
                subprocess.run(["stty", "-F", tty, "sane"], check=True, timeout=10)
                self.assertNotEqual(harness.tty_modes(tty), raw, "the modes were changed")
                fd = os.open(tty, os.O_WRONLY | os.O_NOCTTY)
                try:
                    os.write(fd, b"\x1b[?1049l\x1b[2J\x1b[Hsomebody else's text\r\n")
                finally:
                    os.close(fd)
                t.wait_text("somebody else's text")
                self.assertFalse(t.flags()[0], "the alternate screen was left")

                os.kill(pid, signal.SIGCONT)
                harness.wait_state(pid, "RS", "the program to run again")
                wait_page(t, page, "page 1 drawn again")
                t.wait_cursor(10, 2)
                self.assertTrue(t.flags()[0], "the alternate screen is on again")
                harness.wait_tty_modes(tty, raw, "the program's own modes again")

                t.type("er")
                wait_page(t, with_title(page, "Poster"), "the edit going on")
                self.saves(t, folder, "Poster")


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

            # Too small: a notice instead of the page, until it is large
            # enough; what is typed meanwhile goes nowhere.
            t.resize(60, 20)
            t.wait_for(lambda rows: rows[0].startswith("dvgen needs")
                       and "80 x 25" in " ".join(rows) and "60 x 20" in " ".join(rows)
                       and "enlarge it." in " ".join(rows),
                       "the whole notice within 60 columns")
            t.type("al")
            t.wait_input_read()
            self.assertTrue(t.row(1).startswith("dvgen needs"), "the notice stays")
            t.resize(80, 25)
            self.wait_page_1(t, "Post")
            t.type("al code")
            self.wait_page_1(t, "Postal code")

            harness.alt_x_n(t)
            self.assertEqual(t.status(), 0)
            data = harness.read(os.path.join(folder, "dove1.dvl"))
            self.assertEqual(data[174:174 + 12], b"Postal code\0")


def notice(width, height):
    """The rows of the too-small notice, and nothing under them."""
    text = ["dvgen needs a terminal of 80 x 25.", "This one is %d x %d." % (width, height),
            "Please enlarge it.", "Ctrl-C leaves without saving."]
    return text + [""] * (height - len(text))


# Sizes too small by a row, by a column, and by much; the keys typed at each.
SMALL = [
    ((80, 24), [("type", "xyz"), ("keys", "Enter"), ("keys", "M-x"), ("type", "y")]),
    ((79, 25), [("keys", "M-x"), ("type", "Y"), ("keys", "Tab"), ("type", "7")]),
    ((60, 20), [("keys", "Enter"), ("keys", "PageDown"), ("keys", "M-x"), ("keys", "Enter")]),
]


class TooSmall(unittest.TestCase):
    def start(self, folder):
        self.original = harness.record_with_list_data(list_data=3000)
        self.path = os.path.join(folder, "club.dvl")
        harness.write(self.path, self.original)
        t = harness.Terminal(folder)
        try:
            page = open_club(t)
        except BaseException:
            t.close()
            raise
        return t, page

    def wait_notice(self, t, width, height):
        want = notice(width, height)
        t.wait_for(lambda rows: rows[:height] == want,
                   "the notice for %d x %d:\n%s" % (width, height, "\n".join(want)))

    def test_keys_behind_the_notice_are_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            t, page = self.start(folder)
            with t:
                t.type("Post")
                page = with_title(page, "Post")
                wait_page(t, page, "page 1 with Post in field 1")
                for (width, height), keys in SMALL:
                    t.resize(width, height)
                    self.wait_notice(t, width, height)
                    for how, what in keys:
                        t.keys(what) if how == "keys" else t.type(what)
                    t.wait_input_read()
                    self.assertEqual(t.screen()[:height], notice(width, height),
                                     "the notice stays, with no save question behind it")
                    self.assertTrue(t.running())

                t.resize(80, 25)
                wait_page(t, page, "page 1 as it was before the notice")
                t.wait_cursor(10, 2)
                t.type("!")
                wait_page(t, with_title(page, "Post!"), "keys going to the page again")
                t.keys("M-q")
                self.assertEqual(t.status(), 0)
                self.assertIn("Quitting without saving file", shell_lines(t))
                assert_terminal_restored(self, t)
            self.assertEqual(harness.read(self.path), self.original, "the file is unchanged")
            self.assertEqual(os.listdir(folder), ["club.dvl"])

    def test_ctrl_c_at_the_notice_ends_the_program_as_sigint(self):
        with tempfile.TemporaryDirectory() as folder:
            t, page = self.start(folder)
            with t:
                t.type("Lost")
                t.wait_row(2, "1    Lost ")
                t.resize(80, 24)
                self.wait_notice(t, 80, 24)
                t.keys("C-c")
                assert_stopped_by(self, t, signal.SIGINT)
            self.assertEqual(harness.read(self.path), self.original, "the file is unchanged")
            self.assertEqual(os.listdir(folder), ["club.dvl"])

    def test_ctrl_c_at_a_page_is_a_refused_key(self):
        with tempfile.TemporaryDirectory() as folder:
            t, page = self.start(folder)
            with t:
                # Like any refused key it ends the field's untouched state, so
                # what is typed next goes in front of the old title.
                t.keys("C-c")
                t.type("Q")
                wait_page(t, with_title(page, "QField 1"), "Q typed in front of the title")
                t.wait_cursor(7, 2)
                self.assertTrue(t.running())
                t.keys("Down", "C-c")
                t.type("R")
                t.wait_row(3, "2    RField 2 ")
                self.assertTrue(t.running())
                t.keys("M-q")
                self.assertEqual(t.status(), 0)
            self.assertEqual(harness.read(self.path), self.original, "the file is unchanged")


if __name__ == "__main__":
    harness.main()
