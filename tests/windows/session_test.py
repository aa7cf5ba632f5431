"""dvgen.exe under Wine in tmux against the Linux build: the same key script
gives the same screens while the program runs, and the same file bytes.

    python3 tests/windows/session_test.py build/dvgen build-windows/dvgen.exe

The Linux program goes first: each step's screen, once it has settled, is
what dvgen.exe must show after the same keys. Wine runs from the
environment that ./dev.sh windows sets (its own WINEPREFIX, WINEDEBUG=-all).

Wine in a terminal shows a console program in that terminal, through its own
terminal parser: Esc followed quickly by a key reads as Alt and that key, so
no script here types Esc. Ctrl-C there is the terminal's signal, which ends
Wine itself; and End is sent as the xterm sends it. A tmux resize sends Wine no buffer-size event: the
too-small notice is pinned by tests/windows_console_test.cpp instead.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminal"))
import harness  # noqa: E402

LINUX = None
WINDOWS = None
SETTLE_SECONDS = 0.3


def settled(t, what):
    """The screen once it has not changed for SETTLE_SECONDS."""
    deadline = time.monotonic() + harness.WAIT_SECONDS
    last = t.screen()
    since = time.monotonic()
    while time.monotonic() - since < SETTLE_SECONDS:
        if time.monotonic() > deadline:
            raise AssertionError("the screen did not settle after %s" % what)
        time.sleep(0.02)
        now = t.screen()
        if now != last:
            last, since = now, time.monotonic()
    return last


def ready(t):
    """Waits for the file prompt and for the terminal's raw modes: Wine shows
    the console before it takes the terminal out of its line mode, and keys
    typed in between would be the terminal's own to echo and hold."""
    t.wait_row(3, "DOS filename?")
    tty = t.pane_tty()
    deadline = time.monotonic() + harness.WAIT_SECONDS
    while True:
        modes = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True,
                               timeout=10).stdout.split()
        if "-icanon" in modes and "-echo" in modes:
            return
        if time.monotonic() > deadline:
            raise AssertionError("the terminal stayed in its line mode: %s" % " ".join(modes))
        time.sleep(0.02)


class KeysLost(Exception):
    """Wine lost the first keys: under load it can still be setting itself up
    in the terminal after the program's screen shows and the terminal is raw."""


def type_name(t, name):
    """Types the file's name at the prompt; KeysLost when it does not show."""
    ready(t)
    t.type(name)
    try:
        t.wait_for(lambda rows: len(rows) > 2 and rows[2] == "DOS filename? " + name,
                   "the name typed", timeout=8)
    except AssertionError as e:
        raise KeysLost("%s: %s" % (t.program, e)) from None


def retried(run):
    """run() again, up to three times in all, while Wine loses the first keys."""
    for attempt in range(3):
        try:
            return run()
        except KeysLost:
            if attempt == 2:
                raise


def windows_terminal(folder):
    t = harness.Terminal(folder, program=WINDOWS, prefix=("wine",))
    t.program = "dvgen.exe"
    return t


def linux_terminal(folder):
    t = harness.Terminal(folder, program=LINUX)
    t.program = "dvgen"
    return t


# Wine's terminal parser knows End as the xterm sends it, not as tmux does
# (ESC [ 4 ~); the terminal's decoder knows both.
END = "\x1b[F"


# A step: (what, keys to send: ("type", text) or ("keys", names...)).
def typed(text):
    return ("type", text)


def keys(*names):
    return ("keys",) + names


def pause(seconds):
    """Nothing sent for a while: what the screen shows then must still match."""
    return ("pause", seconds)


def done(what):
    """what(folder) is done to the program's folder while it runs."""
    return ("do", what)


def pasted(text):
    """tmux pastes the text, bracketed only where the program asked for that
    (dvgen does; Wine's console passes it no such request, so dvgen.exe gets
    the paste as key events, all at once)."""
    return ("paste", text)


def whole_session():
    """File prompt, name, every page there and back, an edit on page 1, and
    Alt-X to the clearing question."""
    steps = [
        ("the file's name", [keys("Enter")]),
        ("a new Orvanta name", [typed(END), typed(" 2")]),
        ("page 1", [keys("Enter")]),
        ("a title on page 1", [keys("Down"), typed("Phone")]),
    ]
    for page in range(2, 12):
        steps.append(("PgDn to page %d" % page, [keys("PageDown")]))
    for page in range(10, 0, -1):
        steps.append(("PgUp to page %d" % page, [keys("PageUp")]))
    steps.append(("Alt-X", [keys("M-x")]))
    return steps


def play(terminal, steps, want=None):
    """Sends each step's keys and reads the screen after it. With `want`
    (the screens of another run), waits for each of those instead."""
    type_name(terminal, "club.dvl")
    shown = [settled(terminal, "the name typed") if want is None
             else terminal.wait_for(lambda rows: rows == want[0], "the name typed")]
    for i, (what, actions) in enumerate(steps, start=1):
        for action in actions:
            if action[0] == "type":
                terminal.type(action[1])
            elif action[0] == "pause":
                time.sleep(action[1])
            elif action[0] == "do":
                action[1](terminal.cwd)
            elif action[0] == "paste":
                terminal.tmux("set-buffer", "-b", "paste", action[1])
                terminal.tmux("paste-buffer", "-p", "-b", "paste", "-t", "t")
            else:
                terminal.keys(*action[1:])
        if want is None:
            shown.append(settled(terminal, what))
        else:
            target = want[i]
            shown.append(terminal.wait_for(
                lambda rows, target=target: rows == target,
                "%s as on Linux:\n%s" % (what, "\n".join(target))))
    return shown


def chattr(flag, path):
    subprocess.run(["chattr", flag, path], check=True, capture_output=True, timeout=10)


def why_no_immutable_folder():
    """None where a folder here can be made immutable (chattr +i, which
    keeps even root from making a file in it), or why it cannot."""
    if shutil.which("chattr") is None:
        return "chattr is not installed (e2fsprogs)"
    folder = tempfile.mkdtemp(prefix="dvgen-wine-")
    try:
        r = subprocess.run(["chattr", "+i", folder], capture_output=True, text=True, timeout=10)
        if r.returncode != 0:
            return "chattr +i on a folder in %s: %s" % (
                tempfile.gettempdir(), r.stderr.strip() or "status %d" % r.returncode)
        try:
            with open(os.path.join(folder, "probe"), "xb"):
                pass
            return "a file can still be made in a folder after chattr +i"
        except PermissionError:
            return None
        finally:
            chattr("-i", folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class SameAsLinux(unittest.TestCase):
    def run_both(self, steps, make_file, answer, undo=None, on_windows=None):
        """Runs `steps` on the Linux build, then on dvgen.exe, and answers the
        clearing question; returns the files' bytes, exit statuses and
        screens, (linux, windows). The save ends the program: what either
        leaves on the shell's screen is not compared (Wine in a terminal does
        not draw the console's first buffer again). `undo(folder)` runs before the
        folder is removed; `on_windows(rows)` gives, from a Linux screen,
        the one that dvgen.exe must show, where a reason is the host's."""
        results = []
        screens = None
        for make in (linux_terminal, windows_terminal):
            def one():
                folder = tempfile.mkdtemp(prefix="dvgen-wine-")
                try:
                    path = make_file(folder)
                    with make(folder) as t:
                        shown = play(t, steps, want=screens)
                        t.type(answer)
                        status = t.status()
                    return shown, (harness.read(path), status, shown)
                finally:
                    try:
                        if undo is not None:
                            undo(folder)
                    finally:
                        shutil.rmtree(folder, ignore_errors=True)

            screens, result = retried(one)
            results.append(result)
            if on_windows is not None:
                screens = [on_windows(rows) for rows in screens]
        return results

    def test_a_whole_session_with_n_keeps_the_list_data(self):
        linux, windows = self.run_both(
            whole_session(), lambda folder: harness.club_file(folder)[0], "n")
        self.assertEqual(linux[1], 0)
        self.assertEqual(windows[1], 0)
        self.assertEqual(len(windows[0]), len(linux[0]))
        self.assertTrue(windows[0] == linux[0], "the files differ")
        self.assertEqual(len(windows[0]), harness.RECORD_SIZE + 3000)

    def test_a_whole_session_with_y_cuts_the_file(self):
        linux, windows = self.run_both(
            whole_session(), lambda folder: harness.club_file(folder)[0], "y")
        self.assertEqual((linux[1], windows[1]), (0, 0))
        self.assertTrue(windows[0] == linux[0], "the files differ")
        self.assertEqual(len(windows[0]), harness.RECORD_SIZE)

    def test_a_paste_of_several_lines_stays_in_its_cell(self):
        """Lines, a Tab and a number pasted into field 1's title: only the
        first line goes in, and no other cell changes."""
        steps = [
            ("the file's name", [keys("Enter")]),
            ("page 1", [keys("Enter")]),
            ("the paste", [pasted("Name\nPhone\t12\nFax")]),
            ("Alt-X", [keys("M-x")]),
        ]
        linux, windows = self.run_both(steps, lambda folder: harness.club_file(folder)[0], "n")
        self.assertEqual((linux[1], windows[1]), (0, 0))
        self.assertTrue(windows[0] == linux[0], "the files differ")
        titles = 174  # field 1's title in the record
        self.assertEqual(linux[0][titles:titles + 5], b"Name\0")

    def test_keys_typed_ahead_of_a_failed_saves_message_are_dropped(self):
        """The folder made immutable once page 1 is up: no journal can be
        made, so the save fails and says so. n and Enter come in one batch
        at the clearing question; the Enter, read before the message was
        drawn, is dropped, and the message stays until a key pressed after
        it. The second Alt-X saves in place."""
        why = why_no_immutable_folder()
        if why is not None:
            raise unittest.SkipTest("needs a folder that chattr +i makes immutable: " + why)
        steps = [
            ("the file's name", [keys("Enter")]),
            ("page 1", [keys("Enter")]),
            ("the folder made immutable", [done(lambda folder: chattr("+i", folder))]),
            ("Alt-X", [keys("M-x")]),
            ("n and Enter in one batch", [keys("n", "Enter")]),
            ("the message still there", [pause(1.0)]),
            ("a key after the message", [typed("z")]),
            ("Alt-X again", [keys("M-x")]),
        ]
        # Wine gives the immutable folder's EPERM as access denied, the reason
        # Windows gives for a folder that may not be written.
        def on_windows(rows):
            return ["Permission denied" if r == "Operation not permitted" else r for r in rows]

        linux, windows = self.run_both(
            steps, lambda folder: harness.club_file(folder)[0], "n",
            undo=lambda folder: subprocess.run(["chattr", "-i", folder], capture_output=True,
                                               timeout=10),
            on_windows=on_windows)
        self.assertEqual((linux[1], windows[1]), (0, 0))
        self.assertTrue(windows[0] == linux[0], "the files differ")
        self.assertEqual(len(linux[0]), harness.RECORD_SIZE + 3000)
        message = linux[2][6]  # after the batch, and a second later
        self.assertEqual(message[1:4], ["Can't write DOS file", "Operation not permitted",
                                        "No journal can be made: Alt-X again saves in place "
                                        "without one"])
        self.assertEqual(linux[2][5], message)

    def test_a_second_program_is_refused_by_the_lock(self):
        """A second program on the file that the first holds is refused at
        once, with the same words and status; the file is left alone."""
        statuses = []
        for make in (linux_terminal, windows_terminal):
            def one():
                folder = tempfile.mkdtemp(prefix="dvgen-wine-")
                try:
                    path, before = harness.club_file(folder)
                    with make(folder) as first:
                        type_name(first, "club.dvl")
                        first.keys("Enter")
                        first.wait_row(4, "Orvanta File name? Club members")
                        first.keys("Enter")
                        first.wait_for(harness.page_1_whole, "page 1 drawn whole")
                        with make(folder) as second:
                            type_name(second, "club.dvl")
                            second.keys("Enter")
                            second.wait_text("dvgen: club.dvl: the file is being edited by "
                                             "another program")
                            status = second.status()
                        first.keys("M-q")
                        self.assertEqual(first.status(), 0)
                    self.assertEqual(harness.read(path), before)
                    return status
                finally:
                    shutil.rmtree(folder, ignore_errors=True)

            statuses.append(retried(one))
        self.assertEqual(statuses[1], statuses[0])
        self.assertNotEqual(statuses[0], 0)


class DvtoolSameAsLinux(unittest.TestCase):
    """dvtool.exe into a pipe: the same bytes as the Linux dvtool, and a set
    that writes the same file."""

    def run_tool(self, program, args, folder):
        argv = (["wine", program] if program.endswith(".exe") else [program]) + args
        r = subprocess.run(argv, cwd=folder, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        return r.returncode, r.stdout, r.stderr

    def test_show_check_and_set(self):
        linux_tool = os.path.join(os.path.dirname(LINUX), "dvtool")
        windows_tool = os.path.join(os.path.dirname(WINDOWS), "dvtool.exe")
        results = []
        for tool in (linux_tool, windows_tool):
            folder = tempfile.mkdtemp(prefix="dvgen-wine-")
            try:
                path, _ = harness.club_file(folder)
                out = [self.run_tool(tool, args, folder) for args in (
                    ["show", "club.dvl"], ["show", "--json", "club.dvl"], ["check", "club.dvl"],
                    ["set", "club.dvl", "/ov_name=Caf\u00e9 list"], ["show", "missing.dvl"])]
                results.append((out, harness.read(path)))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        (linux_out, linux_file), (windows_out, windows_file) = results
        for l, w in zip(linux_out, windows_out):
            self.assertEqual(w[0], l[0])
            self.assertEqual(w[1], l[1])
            self.assertEqual(w[2], l[2])
        self.assertTrue(windows_file == linux_file, "the files differ")

    def test_standard_input_from_a_linux_pipe_and_a_redirect(self):
        """`cat club.dvl | wine dvtool.exe show -` and `... show - <club.dvl`:
        the Linux dvtool's bytes."""
        linux_tool = os.path.join(os.path.dirname(LINUX), "dvtool")
        windows_tool = os.path.join(os.path.dirname(WINDOWS), "dvtool.exe")
        results = []
        for tool in (linux_tool, windows_tool):
            folder = tempfile.mkdtemp(prefix="dvgen-wine-")
            try:
                path, _ = harness.club_file(folder)
                shutil.copyfile(path, os.path.join(folder, "other.dvl"))
                subprocess.run(([tool] if tool == linux_tool else ["wine", tool]) +
                               ["set", "other.dvl", "/ov_name=Other"], cwd=folder,
                               capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
                record = harness.read(path)
                out = []
                for args in (["show", "-"], ["show", "--json", "-"], ["check", "-"],
                             ["diff", "other.dvl", "-"]):
                    argv = (["wine", tool] if tool.endswith(".exe") else [tool]) + args
                    piped = subprocess.run(argv, cwd=folder, input=record, capture_output=True,
                                           timeout=60)
                    with open(path, "rb") as redirect:
                        redirected = subprocess.run(argv, cwd=folder, stdin=redirect,
                                                    capture_output=True, timeout=60)
                    out += [(r.returncode, r.stdout, r.stderr) for r in (piped, redirected)]
                results.append(out)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        linux_out, windows_out = results
        self.assertEqual(linux_out[0][0], 0)
        self.assertNotEqual(linux_out[-1][1], b"", "diff shows the changed title")
        for l, w in zip(linux_out, windows_out):
            self.assertEqual(w, l)


class ConsoleWords(unittest.TestCase):
    """What the programs write on the console before any screen of their own
    (a usage error, the help, a file that cannot be read): characters, as
    the console shows them, whatever its code page, and paths as Windows
    writes them."""

    def test_words_on_the_console(self):
        dvtool = os.path.join(os.path.dirname(WINDOWS), "dvtool.exe")
        cases = [
            (WINDOWS, "--b\u00f6gus", 2,
             ["dvgen: unknown option '--b\u00f6gus'; usage: dvgen [--help | --version] [--] [FILE]"]),
            (WINDOWS, "caf\u0105.dvl", 2,
             ["dvgen: caf\u0105.dvl: a character that code page 437 lacks"]),
            (WINDOWS, "--help", 0,
             ["Usage: dvgen [FILE]", "2 bad usage or no terminal. See dvgen.txt."]),
            (dvtool, "C:\\no\\caf\u00e9.dvl", 1,
             ["dvtool: 'C:\\no\\caf\u00e9.dvl': No such file or directory"]),
        ]
        for program, arg, status, lines in cases:
            with self.subTest(arg=arg):
                folder = tempfile.mkdtemp(prefix="dvgen-wine-")
                try:
                    # The argument stands last, where the harness puts the program.
                    command = "show" if program == dvtool else None
                    prefix = ("wine", program) + ((command,) if command else ())
                    with harness.Terminal(folder, program=arg, prefix=prefix) as t:
                        self.assertEqual(t.status(), status)
                        for line in lines:
                            t.wait_text(line)
                finally:
                    shutil.rmtree(folder, ignore_errors=True)


def main():
    global LINUX, WINDOWS
    if len(sys.argv) < 3:
        sys.exit("usage: %s <Linux dvgen> <dvgen.exe>" % sys.argv[0])
    LINUX = os.path.abspath(sys.argv[1])
    WINDOWS = os.path.abspath(sys.argv[2])
    sys.argv[1:2] = []  # harness.main reads the Linux program as argv[1]
    harness.main()


if __name__ == "__main__":
    main()
