"""The real binary in tmux, killed in the middle of a save: a library put in
front of the C library (LD_PRELOAD; its path in DVGEN_CUT_SHORT) cuts the
first write of the record short and kills dvgen at its next flush. The next
dvgen on the file finishes the save from its journal and says so: the file
then holds exactly the new record, with its list data.

Another library (DVGEN_KILL_AT_LIB) kills dvgen before its first, second, ...
file call on the list file or its journal, in a session that renames the
record and saves it with its list data cleared, until a session ends by
itself: each kill leaves the old file or the saved one, `dvtool check` says
which, and the next `dvtool set` goes through."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

CUT = 4  # bytes of the new record that reach the file: "Rena" over "Club"


class KilledInTheSave(unittest.TestCase):
    def test_the_next_open_finishes_the_save(self):
        lib = need_library("DVGEN_CUT_SHORT")
        with tempfile.TemporaryDirectory() as folder:
            path, data = harness.club_file(folder)
            journal = path + "-journal"
            # The name prompt writes the typed characters and one zero byte.
            new = b"Renamed\0" + data[8:]
            asan = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
            prefix = ["env", "LD_PRELOAD=" + lib, "DVGEN_CUT_FILE=club.dvl",
                      "DVGEN_CUT_BYTES=%d" % CUT, "ASAN_OPTIONS=" + asan]
            with harness.Terminal(folder, prefix=prefix) as t:
                harness.open_and_rename(t)
                harness.alt_x_n(t)
                self.assertEqual(t.status(), 128 + 9, "killed at the flush")
            torn = harness.read(path)
            self.assertEqual(torn, new[:CUT] + data[CUT:], "the record is torn")
            self.assertNotEqual(torn[:harness.RECORD_SIZE], new[:harness.RECORD_SIZE])
            self.assertTrue(os.path.exists(journal))

            with harness.Terminal(folder) as t:
                t.wait_row(3, "DOS filename? dove1.dvl")
                t.type("club.dvl")
                t.keys("Enter")
                t.wait_text("A save cut short was finished from its journal")
                t.wait_text("Orvanta File name? Renamed")
                t.keys("Enter")
                t.wait_for(harness.page_1_whole, "page 1 drawn whole")
                t.keys("M-q")
                self.assertEqual(t.status(), 0)
                self.assertIn("dvgen: club.dvl: A save cut short was finished from its journal",
                              harness.left_on_shell(t))
            self.assertEqual(harness.read(path), new)
            self.assertFalse(os.path.exists(journal))



def need_library(variable):
    lib = os.environ.get(variable, "")
    if not os.path.exists(lib):
        why = "%s names no library: %r" % (variable, lib)
        if os.environ.get("CI"):
            raise AssertionError("CI is set, and this test cannot run: " + why)
        raise unittest.SkipTest(why)
    return lib


CUT_SHORT = "club.dvl: A save was cut short; its journal finishes it on the next open for writing"
FINISHED = "club.dvl: The last save had finished; the next open for writing removes its journal"
TITLE = "/field_data/0/field_name=Second"


def said(run):
    """A program's status and output, as one line of a message."""
    return "%d: %s" % (run.returncode, (run.stdout + run.stderr).rstrip("\n"))


def session(t):
    """Opens club.dvl, renames its record and saves it with its list data
    cleared, as far as the program gets."""
    def ended_or(check):
        return lambda rows: not t.running() or check(rows)
    t.wait_row(3, "DOS filename? dove1.dvl")
    t.type("club.dvl")
    t.keys("Enter")
    t.wait_for(ended_or(lambda rows: rows[3] == "Orvanta File name? Club members"), "the name")
    if not t.running():
        return
    t.type("Renamed")
    t.wait_for(ended_or(lambda rows: rows[3] == "Orvanta File name? Renamed"), "the new name")
    t.keys("Enter")
    t.wait_for(ended_or(harness.page_1_whole), "page 1 drawn whole")
    if not t.running():
        return
    t.keys("M-x")
    t.wait_row(1, "Clear Data Base data? (Y/N)")
    t.keys("y")


class KilledBeforeEachCall(unittest.TestCase):
    def setUp(self):
        self.lib = need_library("DVGEN_KILL_AT_LIB")
        self.dvtool = os.path.join(os.path.dirname(harness.DVGEN), "dvtool")
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)

    def dvtool_run(self, folder, *args):
        return subprocess.run([*harness.EMULATOR, self.dvtool, *args], cwd=folder,
                              capture_output=True, text=True, timeout=10)

    def killed_at(self, n):
        """A session killed before call n (none: 0); its folder, status and log."""
        folder = tempfile.mkdtemp(dir=self.work)
        path, data = harness.club_file(folder)
        log = os.path.join(self.work, "calls-%d" % n)
        asan = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        prefix = ["env", "LD_PRELOAD=" + self.lib, "DVGEN_KILL_FILE=club.dvl",
                  "DVGEN_KILL_AT=%d" % n, "DVGEN_KILL_LOG=" + log, "ASAN_OPTIONS=" + asan]
        with harness.Terminal(folder, prefix=prefix) as t:
            session(t)
            status = t.status()
        calls = harness.read(log).decode().splitlines() if os.path.exists(log) else []
        return folder, data, status, calls

    def titled(self, data):
        """The file that the set after a kill makes of `data`."""
        folder = tempfile.mkdtemp(dir=self.work)
        harness.write(os.path.join(folder, "club.dvl"), data)
        self.assertEqual(self.dvtool_run(folder, "set", "club.dvl", TITLE).returncode, 0)
        return harness.read(os.path.join(folder, "club.dvl"))

    def after_kill(self, folder, before, after):
        """Each break of the rule, as one line."""
        broken = []
        path = os.path.join(folder, "club.dvl")
        raw = harness.read(path)
        pending = os.path.exists(path + "-journal")
        if not pending and raw not in (before, after):
            broken.append("no journal, and the file is neither the old nor the saved one "
                          "(%d bytes)" % len(raw))
        checked = self.dvtool_run(folder, "check", "club.dvl")
        # check only looks: it says what the next open for writing does.
        looked = FINISHED if raw == after else CUT_SHORT
        if pending and (checked.returncode != 1 or looked not in checked.stdout):
            broken.append("check, with a journal: " + said(checked))
        if not pending and (checked.returncode != 0 or checked.stdout):
            broken.append("check, without a journal: " + said(checked))
        told = ""
        if pending:
            told = "dvtool: warning: 'club.dvl': " + (
                "The last save had finished; its journal was removed\n" if raw == after
                else "A save cut short was finished from its journal\n")
        nxt = self.dvtool_run(folder, "set", "club.dvl", TITLE)
        if nxt.returncode != 0 or nxt.stderr != told:
            broken.append("the next set: " + said(nxt))
        elif harness.read(path) != self.titled(after if pending or raw == after else before):
            broken.append("after the next set the file is neither the old nor the saved one")
        if os.path.exists(path + "-journal"):
            broken.append("a journal is left after the next set")
        return broken

    def test_every_kill_leaves_the_old_file_or_the_saved_one(self):
        folder, before, status, calls = self.killed_at(0)
        self.assertEqual(status, 0, "the session without a kill saves")
        after = harness.read(os.path.join(folder, "club.dvl"))
        self.assertEqual(len(after), harness.RECORD_SIZE, "saved with its list data cleared")
        self.assertGreater(len(calls), 5, "the save makes its calls through the C library")
        for n in range(1, len(calls) + 2):
            folder, _, status, calls = self.killed_at(n)
            if status != 128 + 9:
                self.assertEqual(status, 0)
                self.assertEqual(len(calls), n - 1)
                self.assertEqual(harness.read(os.path.join(folder, "club.dvl")), after)
                break
            self.assertEqual(len(calls), n, "killed at call %d" % n)
            step = calls[-1]
            broken = self.after_kill(folder, before, after)
            where = "killed before call %d, %s" % (n, step)
            self.assertEqual(broken, [], where)
        else:
            self.fail("every session was killed")


if __name__ == "__main__":
    harness.main()
