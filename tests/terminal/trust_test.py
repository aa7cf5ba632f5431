"""The real binary in tmux, with files and a system that do not play along:
a save the disk refuses (file size limit, full disk), a file another dvgen
holds, a file moved, replaced or rewritten behind the program's back, a FIFO
given as the file name, and names beyond ASCII."""

import os
import shlex
import struct
import subprocess
import tempfile
import unittest

import harness

RECORD = harness.RECORD_SIZE
NAME_SIZE = 26  # the Orvanta name, ended by a zero byte
FIRST_REC = 34  # 16-bit word: where the list data starts
FIRST_AVAIL = 36  # 16-bit word: the first free list slot
TITLES = 174  # 40 x (26-byte title, 16-bit length)

WRITE_FAILED = "Can't write DOS file"
OPEN_FAILED = "Can't open DOS file"
CLEAR_ASKED = "Clear Data Base data? (Y/N) n"

# Pages to press Alt-X on: keys after the name prompt that reach the page and
# make an edit there, and the row and text that show the edit.
PAGES = [
    ("page 1", [("keys", "Down"), ("type", "Phone")], 3, "2    Phone                     1"),
    ("page 2", [("keys", "PageDown", "Down", "Down", "Tab"), ("type", "7")], 4,
     "3    Field 3                   7"),
    ("page 3", [("keys", "PageDown", "PageDown", "Tab", "Tab"), ("type", "40")], 23,
     "0  7  40 21"),
]


def ov_name(data):
    """The Orvanta name in a record, up to its zero byte."""
    field = data[:NAME_SIZE]
    assert b"\0" in field, "the name has its zero byte: %r" % field
    return field[:field.index(b"\0")]


def send(t, steps):
    for how, *what in steps:
        t.keys(*what) if how == "keys" else t.type(*what)


def open_existing(t, name, shown_name):
    """Types the file name; the loaded record's name prompt follows on row 4."""
    t.wait_row(3, "DOS filename? dove1.dvl")
    t.type(name)
    t.wait_for(lambda rows: rows[2] == "DOS filename? " + name, "%r typed" % name)
    t.keys("Enter")
    t.wait_row(4, "Orvanta File name? " + shown_name)


HELP_LINE = "PgUp and PgDn to move between entry sections     Alt-X to Exit    Alt-Q to Quit"


def to_page_1(t):
    """Enter at the name prompt; returns page 1 once it is drawn whole."""
    t.keys("Enter")
    return t.wait_for(lambda rows: rows[0].startswith("Field Title")
                      and rows[20].startswith("20 ") and rows[24] == HELP_LINE,
                      "page 1 drawn whole")


alt_x_n = harness.alt_x_n


def shell_is_back(test, t):
    """After the program: the shell's screen, the cursor and the modes as before.
    Returns what the program left on the shell's screen: its last screen,
    printed again, then its standard error, row 1 first."""
    rows = t.wait_text("shell: after dvgen")
    alt, visible, _, _ = t.flags()
    test.assertFalse(alt, "the alternate screen is left")
    test.assertTrue(visible, "the cursor is visible")
    before, after = t.modes()
    test.assertEqual(before, after, "the terminal modes are restored")
    return rows[rows.index("shell: before dvgen") + 1:rows.index("shell: after dvgen")]


def ends_with(test, t, status, *rows):
    """The program ends by itself with `status`, its last screen's rows
    starting with `rows`. Returns all it left on the shell's screen."""
    test.assertEqual(t.status(), status)
    left = shell_is_back(test, t)
    test.assertEqual(left[:len(rows)], list(rows), "\n".join(left))
    return left


def quits(test, t):
    """The program ends after Alt-Q."""
    ends_with(test, t, 0, "Quitting without saving file")


def ends_saved(test, t):
    """The program ends after a save that worked."""
    ends_with(test, t, 0, CLEAR_ASKED, "Data written to disk")


class FailedSave:
    """Checks shared by the tests of a save that does not happen."""

    def assert_save_failed(self, t, *reason):
        """The message of a failed save: the question, then why, row by row."""
        want = [CLEAR_ASKED, WRITE_FAILED, *reason]
        rows = t.wait_for(lambda rows: rows[:len(want)] == want,
                          "the failed save's message %r" % (want,))
        self.assertTrue(t.running(), "a failed save does not end the program")
        return rows

    def assert_page_back(self, t, page, key="z"):
        """Any key brings back the page as it was when Alt-X was pressed; the
        key itself goes nowhere."""
        t.keys(key)
        t.wait_for(lambda rows: rows == page, "the page as it was before Alt-X:\n%s"
                   % "\n".join(page))
        self.assertTrue(t.running())


class FileSizeLimit(FailedSave, unittest.TestCase):
    """Under `ulimit -f 1` a write past 1 KiB would raise SIGXFSZ and end the
    program; it has to see the limit first and say so."""

    def test_the_limit_is_reported_and_the_program_goes_on(self):
        for page, steps, row, text in PAGES:
            with self.subTest(page), tempfile.TemporaryDirectory() as folder:
                self.limited_session(folder, steps, row, text)

    def limited_session(self, folder, steps, row, text):
        path, original = harness.club_file(folder)
        with harness.Terminal(folder, prefix=harness.in_shell("ulimit -f 1")) as t:
            open_existing(t, "club.dvl", "Club members")
            to_page_1(t)
            send(t, steps)
            page = t.wait_row(row, text)

            alt_x_n(t)
            self.assert_save_failed(t, "File too large")
            self.assertEqual(harness.read(path), original, "the file is unchanged")
            self.assert_page_back(t, page)

            # Alt-X again tries again, and meets the same limit.
            alt_x_n(t)
            self.assert_save_failed(t, "File too large")
            self.assert_page_back(t, page, key="Enter")

            t.keys("M-q")
            quits(self, t)
        self.assertEqual(harness.read(path), original, "the file is unchanged")
        self.assertEqual(os.listdir(folder), ["club.dvl"])

    def test_a_new_file_stays_empty(self):
        with tempfile.TemporaryDirectory() as folder, \
                harness.Terminal(folder, prefix=harness.in_shell("ulimit -f 1")) as t:
            t.wait_row(3, "DOS filename? dove1.dvl")
            t.keys("Enter")
            t.wait_row(8, "Orvanta File name? Address List")
            page = to_page_1(t)
            alt_x_n(t)
            self.assert_save_failed(t, "File too large")
            self.assertEqual(harness.read(os.path.join(folder, "dove1.dvl")), b"")
            self.assert_page_back(t, page)
            t.keys("M-q")
            quits(self, t)


def private_tmpfs_refused(folder):
    """Why a tmpfs cannot be mounted in a private mount namespace here, or None."""
    try:
        r = subprocess.run(["unshare", "-m", "--propagation", "private",
                            "mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                           capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.SubprocessError) as e:
        return str(e)
    return None if r.returncode == 0 else (r.stderr.strip() or "status %d" % r.returncode)


class FullDisk(FailedSave, unittest.TestCase):
    """A 64 KiB tmpfs of its own, filled up before the save; the program runs
    in a private mount namespace, which this test reaches through
    /proc/<pid>/root."""

    def test_no_room_is_reported_and_a_retry_after_freeing_room_saves(self):
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as out:
            why = private_tmpfs_refused(folder)
            if why:
                self.skipTest("cannot mount a tmpfs in a private namespace: " + why)
            # The filler takes every page; the empty new file needs none. When
            # the program has ended, the file and the folder's listing are
            # copied out, before the namespace goes away with the shell.
            snippet = ('mount -t tmpfs -o size=64k tmpfs {dir} && cd {dir} || exit 99\n'
                       'dd if=/dev/zero of=filler bs=4096 2>/dev/null\n'
                       '"$0" "$@"\n'
                       's=$?\n'
                       'ls -A >{out}/listing\n'
                       'cp new.dvl {out}/ 2>/dev/null\n'
                       'exit $s').format(dir=shlex.quote(folder), out=shlex.quote(out))
            prefix = ["unshare", "-m", "--propagation", "private", "sh", "-c", snippet]
            with harness.Terminal(folder, prefix=prefix) as t:
                t.wait_row(3, "DOS filename? dove1.dvl")
                t.type("new.dvl")
                t.keys("Enter")
                t.wait_row(8, "Orvanta File name? Address List")
                self.assertEqual(t.row(4), "Creating new file")
                inside = "/proc/%d/root%s" % (t.program_pid(), folder)
                room = os.statvfs(inside)
                self.assertLess(room.f_bavail * room.f_frsize, 4096, "the tmpfs is full")
                self.assertEqual(os.path.getsize(os.path.join(inside, "new.dvl")), 0)

                t.type("Full disk")
                t.wait_row(8, "Orvanta File name? Full disk")
                to_page_1(t)
                t.type("Member")
                page = t.wait_row(2, "1    Member ")

                alt_x_n(t)
                self.assert_save_failed(t, "No space left on device")
                self.assertEqual(os.path.getsize(os.path.join(inside, "new.dvl")), 0)

                os.unlink(os.path.join(inside, "filler"))
                self.assert_page_back(t, page)
                alt_x_n(t)
                ends_saved(self, t)

            self.assertEqual(harness.read(os.path.join(out, "listing")), b"new.dvl\n")
            data = harness.read(os.path.join(out, "new.dvl"))
            self.assertEqual(len(data), RECORD)
            self.assertEqual(ov_name(data), b"Full disk")
            self.assertEqual(data[TITLES:TITLES + 7], b"Member\0")
            self.assertEqual(os.listdir(folder), [], "nothing reached the folder under the tmpfs")


class TwoPrograms(unittest.TestCase):
    def test_a_second_dvgen_cannot_open_a_file_the_first_one_holds(self):
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder)
            with harness.Terminal(folder) as first:
                open_existing(first, "club.dvl", "Club members")
                to_page_1(first)
                first.keys("Down")
                first.type("Phone")
                first.wait_row(3, "2    Phone ")

                with harness.Terminal(folder) as second:
                    second.wait_row(3, "DOS filename? dove1.dvl")
                    second.type("club.dvl")
                    second.keys("Enter")
                    left = ends_with(self, second, 1, "Dovelin File Generator", "",
                                     "DOS filename? club.dvl", OPEN_FAILED)
                    self.assertIn("dvgen: club.dvl: the file is being edited by another program",
                                  left)
                self.assertEqual(harness.read(path), original, "the file is unchanged")

                self.assertTrue(first.running())
                alt_x_n(first)
                ends_saved(self, first)
            saved = harness.read(path)
            self.assertEqual(saved[TITLES + 28:TITLES + 28 + 6], b"Phone\0")
            self.assertEqual(saved[RECORD:], original[RECORD:], "the list data stays")
            self.assertEqual(os.listdir(folder), ["club.dvl"])


# What happens to club.dvl while the program has it open: the names the
# folder then holds, with the content each must still have at the end
# ("original" or "other").
GONE = [
    ("replaced", lambda folder: os.replace(os.path.join(folder, "other.dvl"),
                                           os.path.join(folder, "club.dvl")),
     {"club.dvl": "other"}),
    ("moved", lambda folder: os.rename(os.path.join(folder, "club.dvl"),
                                       os.path.join(folder, "moved.dvl")),
     {"moved.dvl": "original", "other.dvl": "other"}),
    ("deleted", lambda folder: os.unlink(os.path.join(folder, "club.dvl")),
     {"other.dvl": "other"}),
]


class FileGoneUnderneath(FailedSave, unittest.TestCase):
    def test_a_file_moved_replaced_or_deleted_since_loading_is_not_written(self):
        for how, change, left in GONE:
            with self.subTest(how), tempfile.TemporaryDirectory() as folder:
                self.gone_session(folder, change, left)

    def gone_session(self, folder, change, left):
        content = {"original": harness.record_with_list_data(list_data=3000),
                   "other": harness.record_with_list_data(name=b"Other list", seed=9)}
        path = os.path.join(folder, "club.dvl")
        harness.write(path, content["original"])
        harness.write(os.path.join(folder, "other.dvl"), content["other"])
        with harness.Terminal(folder) as t, open(path, "rb") as loaded:
            open_existing(t, "club.dvl", "Club members")
            t.type("Renamed")
            t.wait_row(4, "Orvanta File name? Renamed")
            page = to_page_1(t)
            change(folder)

            alt_x_n(t)
            self.assert_save_failed(
                t, "The file was moved, replaced or deleted since it was opened")
            # The file that was loaded, whatever its name is now, or none.
            self.assertEqual(os.pread(loaded.fileno(), len(content["original"]) + 1, 0),
                             content["original"], "the loaded file is not written")
            self.assert_page_back(t, page)
            t.keys("M-q")
            quits(self, t)
        self.assertEqual(sorted(os.listdir(folder)), sorted(left))
        for name, which in left.items():
            self.assertEqual(harness.read(os.path.join(folder, name)), content[which], name)


# Bytes another program rewrites in place while dvgen has the file open:
# offset and new bytes.
# The save looks at the record and the file's length, never the list data's
# bytes (its cost does not grow with them): each change touches one of those.
REWRITES = [
    ("a record appended", [(RECORD + 3000, b"\x5a" * 40)]),
    ("first_rec", [(FIRST_REC, harness.le16(77))]),
    ("first_rec, first_avail and the list data",
     [(FIRST_REC, harness.le16(3)), (FIRST_AVAIL, harness.le16(12)),
      (RECORD, b"other program" * 20)]),
]


class FileChangedUnderneath(FailedSave, unittest.TestCase):
    def test_a_changed_file_is_kept_until_alt_x_again(self):
        for what, changes in REWRITES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                self.changed_session(folder, changes)

    def changed_session(self, folder, changes):
        path, original = harness.club_file(folder)
        theirs = bytearray(original)
        for offset, new in changes:
            theirs[offset:offset + len(new)] = new
            # Each change really changes the file.
            self.assertNotEqual(bytes(theirs[offset:offset + len(new)]),
                                original[offset:offset + len(new)])
        theirs = bytes(theirs)
        inode = os.stat(path).st_ino

        with harness.Terminal(folder) as t:
            open_existing(t, "club.dvl", "Club members")
            t.type("Mine now")
            t.wait_row(4, "Orvanta File name? Mine now")
            page = to_page_1(t)
            with open(path, "r+b") as f:
                for offset, new in changes:
                    f.seek(offset)
                    f.write(new)
            self.assertEqual(os.stat(path).st_ino, inode, "rewritten in place")

            alt_x_n(t)
            self.assert_save_failed(t, "The file was changed by another program",
                                    "Alt-X again writes your edits over it")
            self.assertEqual(harness.read(path), theirs, "the other program's bytes stay")
            self.assert_page_back(t, page)

            alt_x_n(t)
            ends_saved(self, t)

        saved = harness.read(path)
        self.assertEqual(ov_name(saved), b"Mine now")
        mine = bytearray(original[:RECORD])
        mine[FIRST_REC:FIRST_AVAIL + 2] = theirs[FIRST_REC:FIRST_AVAIL + 2]
        self.assertEqual(saved[NAME_SIZE:RECORD], bytes(mine[NAME_SIZE:]),
                         "the user's record, with the other program's list pointers")
        self.assertEqual(struct.unpack_from("<hh", saved, FIRST_REC),
                         struct.unpack_from("<hh", theirs, FIRST_REC))
        self.assertEqual(saved[RECORD:], theirs[RECORD:], "the other program's list data")
        self.assertEqual(os.stat(path).st_ino, inode)
        self.assertEqual(os.listdir(folder), ["club.dvl"])


class Fifo(unittest.TestCase):
    def test_a_fifo_is_neither_read_nor_written(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "fifo.dvl")
            os.mkfifo(path)
            # Both ends held here, without waiting, with bytes in the pipe:
            # at the end exactly those bytes must still be there, no fewer
            # (the program read) and no more (it wrote).
            reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            try:
                os.write(writer, b"sentinel")
                with harness.Terminal(folder) as t:
                    t.wait_row(3, "DOS filename? dove1.dvl")
                    t.type("fifo.dvl")
                    t.keys("Enter")
                    # A guard against a hang only: the program ends at once.
                    self.assertEqual(t.status(timeout=10), 0)
                    left = ends_with(self, t, 0, "Dovelin File Generator", "",
                                     "DOS filename? fifo.dvl", OPEN_FAILED)
                    self.assertIn("dvgen: fifo.dvl: Not a regular file", left)
                self.assertEqual(os.read(reader, 4096), b"sentinel")
                with self.assertRaises(BlockingIOError, msg="nothing more in the pipe"):
                    os.read(reader, 4096)
            finally:
                os.close(writer)
                os.close(reader)
            self.assertEqual(os.listdir(folder), ["fifo.dvl"], "no file is created")


NAMES = [("café.dvl", b"Cafe list", "Cafe club"),
         ("Zürich.dvl", b"Zurich list", "Zurich club")]


class NamesBeyondAscii(unittest.TestCase):
    def test_the_file_opened_and_saved_is_the_one_named(self):
        for name, old_name, new_name in NAMES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                self.named_session(folder, name, old_name, new_name)

    def named_session(self, folder, name, old_name, new_name):
        original = harness.record_with_list_data(name=old_name, list_data=3000)
        on_disk = name.encode("utf-8")
        path = os.path.join(os.fsencode(folder), on_disk)
        harness.write(path, original)
        with harness.Terminal(folder) as t:
            open_existing(t, name, old_name.decode())
            t.type(new_name)
            t.wait_row(4, "Orvanta File name? " + new_name)
            to_page_1(t)
            alt_x_n(t)
            ends_saved(self, t)
        self.assertEqual(os.listdir(os.fsencode(folder)), [on_disk],
                         "no file of another name, such as one in code page 437 bytes")
        saved = harness.read(path)
        self.assertEqual(ov_name(saved), new_name.encode())
        self.assertEqual(saved[NAME_SIZE:], original[NAME_SIZE:], "everything else stays")


if __name__ == "__main__":
    harness.main()
