"""The real binary in tmux: what a save says is what the disk holds. One
table of cases, each a file, a way to run the program (as a user who is not
root, with no descriptor to spare), what happens to the file meanwhile, and
the keys from page 1 on; after every message the file is read back and held
against it."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

RECORD = harness.RECORD_SIZE
FIRST_REC = 34  # the two list pointers, 16-bit words
NOBODY = 65534
# A folder that can be written but not read keeps out every user but root:
# as root, the program runs as nobody.
AS_NOBODY = (["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
             if os.geteuid() == 0 else [])

WRITE_FAILED = "Can't write DOS file"
WRITTEN = "Data written to disk"
NOTHING_CHANGED = "Nothing was changed in the file"
QUIT_UNSAVED = "Quitting without saving file"
NO_JOURNAL = "No journal can be made: Alt-X again saves in place without one"
NEW_NAME = "Saved by me"
GONE = "The file was moved, replaced or deleted since it was opened"
MAKES_ANEW = "Alt-X again makes the file anew under this name, with your edits"


def renamed(record, cleared):
    """`record` with the name typed at the name prompt; on y, no list data."""
    r = bytearray(record[:RECORD])
    r[0:26] = NEW_NAME.encode().ljust(26, b"\0")
    if cleared:
        r[FIRST_REC:FIRST_REC + 4] = harness.le16(-1) + harness.le16(-1)
    return bytes(r)


def saved(old, cleared, record=None):
    """The file after a save of the new record over `old`."""
    new = renamed(record or old, cleared)
    return new if cleared else new + old[RECORD:]


def with_pointers(record, other):
    """`record` with the list pointers of `other`, whose list data it is to head."""
    r = bytearray(record[:RECORD])
    r[FIRST_REC:FIRST_REC + 4] = other[FIRST_REC:FIRST_REC + 4]
    return bytes(r)


def chattr(flag, path):
    subprocess.run(["chattr", flag, path], check=True, capture_output=True, timeout=10)


def append_only_base():
    """(a folder whose file system lets a file be made append-only, None) or
    (None, why none does): the temporary folder, the folder the test runs in,
    or /dev/shm."""
    if shutil.which("chattr") is None:
        return None, "chattr is not installed (e2fsprogs)"
    why = "no user but root may make a file append-only"
    for base in (tempfile.gettempdir(), os.getcwd(), "/dev/shm"):
        if not os.path.isdir(base):
            continue
        with tempfile.TemporaryDirectory(dir=base) as folder:
            probe = os.path.join(folder, "probe")
            harness.write(probe, b"")
            r = subprocess.run(["chattr", "+a", probe], capture_output=True, text=True,
                               timeout=10)
            if r.returncode == 0:
                chattr("-a", probe)
                return base, None
            why = "%s: %s" % (base, r.stderr.strip() or "status %d" % r.returncode)
    return None, why


class Case:
    """One session. `files` go into the folder first; `name` is typed at the
    file prompt; `prefix` runs in front of the program; `steps`, from page 1
    on, are tuples for Session.run; `at_prompt`, steps taken before the name
    is entered. A case that is not `sanitized` runs with the plain binary
    only."""

    def __init__(self, what, name, files, steps, prefix=(), folder_mode=None, needs=None,
                 file_mode=None, at_prompt=(), sanitized=True):
        self.what, self.name, self.files, self.steps = what, name, files, steps
        self.prefix, self.folder_mode, self.needs = list(prefix), folder_mode, needs
        self.file_mode, self.at_prompt, self.sanitized = file_mode, list(at_prompt), sanitized


CLUB = harness.record_with_list_data(list_data=5000)
# The head of a list file, shorter than the record: the defaults are used.
SHORT = CLUB[:28] + harness.le16(1376) + CLUB[30:105]
OTHER = harness.record_with_list_data(name=b"Other list", list_data=700, seed=9)

CASES = [
    # A new file whose folder cannot be opened for the flush: the record is
    # on disk, so the save is done, and standard error says why afterwards.
    Case("a folder that can be written but not read", "new.dvl", {},
         [("alt_x", "n"), ("ends", 0, [WRITTEN]),
          ("stderr", "dvgen: new.dvl: saved, but its folder could not be flushed: "
                     "Permission denied"),
          ("new_file", "new.dvl")],
         prefix=AS_NOBODY, folder_mode=0o333),
    # As under `ulimit -n 4`, but set once the program is on its pages, so
    # that a sanitizer's own start-up still has its descriptors.
    Case("no descriptor left for the folder", "new.dvl", {},
         [("descriptors_full",),
          # Nor for the save's journal: the first Alt-X says so, the second
          # saves in place.
          ("alt_x", "n"), ("failed", ["Too many open files", NO_JOURNAL]), ("back",),
          ("alt_x", "n"), ("ends", 0, [WRITTEN]),
          ("stderr", "dvgen: new.dvl: saved, but its folder could not be flushed: "
                     "Too many open files"),
          ("new_file", "new.dvl")]),
    # ... and none left even to look for a journal at the open, beside the
    # file itself: start-up finds none there, and the saves go as above.
    # The sanitizers need descriptors of their own (a pipe) for their first
    # check of a call through the file interface, which comes after the
    # limit here: the sanitized binary leaves this case to faults_test.
    Case("no descriptor left past the file's own", "new.dvl", {},
         [("alt_x", "n"), ("failed", ["Too many open files", NO_JOURNAL]), ("back",),
          ("alt_x", "n"), ("ends", 0, [WRITTEN]),
          ("stderr", "dvgen: new.dvl: saved, but its folder could not be flushed: "
                     "Too many open files"),
          ("new_file", "new.dvl")],
         at_prompt=[("descriptors_full", 1)], sanitized=False),
    # A file that may be written in a folder that may not: no journal can be
    # made beside it, the first Alt-X says so, the second saves in place.
    Case("a writable file in a folder that is not", "club.dvl", {"club.dvl": CLUB},
         [("alt_x", "n"), ("failed", ["Permission denied", NO_JOURNAL]),
          ("disk", "club.dvl", CLUB), ("back",),
          ("alt_x", "n"), ("ends", 0, [WRITTEN]), ("disk", "club.dvl", saved(CLUB, False))],
         prefix=AS_NOBODY, folder_mode=0o555, file_mode=0o666),
    # An append-only file refuses the cut and the undo's cut to its own
    # length: read back, the old record and length are there.
    Case("append-only, saved with y", "club.dvl", {"club.dvl": CLUB},
         [("chattr", "+a", "club.dvl"),
          ("alt_x", "y"), ("failed", ["Operation not permitted", NOTHING_CHANGED]),
          ("disk", "club.dvl", CLUB), ("back",),
          ("alt_x", "y"), ("failed", ["Operation not permitted", NOTHING_CHANGED]),
          ("disk", "club.dvl", CLUB), ("back",),
          ("quit", QUIT_UNSAVED), ("chattr", "-a", "club.dvl"), ("disk", "club.dvl", CLUB)],
         needs=append_only_base),
    # ... but a file shorter than the record is the record's length once it
    # is written: there is nothing to cut, and the save goes through.
    Case("append-only and short, saved with y", "short.dvl", {"short.dvl": SHORT},
         [("chattr", "+a", "short.dvl"),
          ("alt_x", "y"), ("ends", 0, [WRITTEN]),
          ("chattr", "-a", "short.dvl"), ("new_file", "short.dvl")],
         needs=append_only_base),
    # The name leads elsewhere: the first Alt-X says what the next will do.
    Case("moved", "club.dvl", {"club.dvl": CLUB},
         [("rename", "club.dvl", "moved.dvl"),
          ("alt_x", "n"), ("failed", [GONE, "Alt-X again writes your edits into it, under its "
                                            "new name"]),
          ("disk", "moved.dvl", CLUB), ("back",),
          ("alt_x", "n"), ("ends", 0, [WRITTEN, "The file has another name now"]),
          ("disk", "moved.dvl", saved(CLUB, False)), ("listing", ["moved.dvl"])]),
    Case("deleted", "club.dvl", {"club.dvl": CLUB},
         [("remove", "club.dvl"),
          ("alt_x", "n"), ("failed", [GONE, MAKES_ANEW]), ("listing", []), ("back",),
          ("alt_x", "n"), ("ends", 0, [WRITTEN]),
          ("disk", "club.dvl", saved(CLUB, False)), ("listing", ["club.dvl"])]),
    Case("deleted, saved with y", "club.dvl", {"club.dvl": CLUB},
         [("remove", "club.dvl"),
          ("alt_x", "y"), ("failed", [GONE, MAKES_ANEW]), ("back",),
          ("alt_x", "y"), ("ends", 0, [WRITTEN]),
          ("disk", "club.dvl", saved(CLUB, True)), ("listing", ["club.dvl"])]),
    Case("replaced", "club.dvl", {"club.dvl": CLUB, "other.dvl": OTHER},
         [("rename", "other.dvl", "club.dvl"),
          ("alt_x", "n"), ("failed", [GONE, "Alt-X again asks before it writes over the file "
                                            "that has this name now"]),
          ("disk", "club.dvl", OTHER), ("back",),
          ("alt_x", "n"), ("failed", ["Another file now has this name; Alt-X again writes your "
                                      "edits over it"]),
          ("disk", "club.dvl", OTHER), ("back",),
          ("alt_x", "n"), ("ends", 0, [WRITTEN]),
          ("disk", "club.dvl", saved(OTHER, False, record=with_pointers(CLUB, OTHER))),
          ("listing", ["club.dvl"])]),
    # Keys, not aborts, at the clearing question: each is a no.
    *[Case(key + " at the clearing question", "club.dvl", {"club.dvl": CLUB},
           [("alt_x", key), ("ends", 0, [WRITTEN]), ("disk", "club.dvl", saved(CLUB, False))])
      for key in ("C-c", "Escape", "C-z")],
]


class Session:
    def __init__(self, test, case, folder):
        self.test, self.case, self.folder = test, case, folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def check_disk(self, name, want):
        got = harness.read(self.path(name))
        self.test.assertEqual(len(got), len(want), "%s: %d bytes" % (name, len(got)))
        self.test.assertEqual(got, want, name)

    def run(self):
        case = self.case
        for name, data in case.files.items():
            harness.write(self.path(name), data)
            if case.file_mode is not None:
                os.chmod(self.path(name), case.file_mode)
        if case.folder_mode is not None:
            os.chmod(self.folder, case.folder_mode)
        program = NOBODYS_COPY if case.prefix == AS_NOBODY and AS_NOBODY else None
        t = harness.Terminal(self.folder, program=program, prefix=case.prefix)
        try:
            self.session(t)
        finally:
            t.close()
            os.chmod(self.folder, 0o700)
            if case.needs is not None:  # an append-only file could not be removed
                for name in os.listdir(self.folder):
                    subprocess.run(["chattr", "-a", self.path(name)], capture_output=True,
                                   timeout=10)

    def session(self, t):
        case = self.case
        t.wait_row(3, "DOS filename? dove1.dvl")
        t.type(case.name)  # the first character typed replaces the offered name
        t.wait_row(3, "DOS filename? " + case.name)
        self.steps(t, case.at_prompt, None)
        t.keys("Enter")
        t.wait_text("Orvanta File name? ")
        t.type(NEW_NAME)
        t.wait_text("Orvanta File name? " + NEW_NAME)
        t.keys("Enter")
        page = t.wait_for(harness.page_1_whole, "page 1 drawn whole")
        self.steps(t, case.steps, page)

    def steps(self, t, steps, page):
        for step in steps:
            how, *what = step
            if how == "alt_x":
                t.keys("M-x")
                t.wait_row(1, "Clear Data Base data? (Y/N)")
                t.keys(what[0])
            elif how == "failed":
                want = [WRITE_FAILED, *what[0]]
                rows = t.wait_for(lambda rows: rows[1:1 + len(want)] == want
                                  and rows[1 + len(want)] == "",
                                  "the failed save's message %r" % (want,))
                self.test.assertTrue(t.running(), "\n".join(rows))
            elif how == "back":
                t.keys("z")
                t.wait_for(lambda rows: rows == page, "page 1 back as it was")
            elif how == "descriptors_full":
                # As many descriptors as are open, and `what[0]` more.
                pid = t.program_pid()
                top = max(int(fd) for fd in os.listdir("/proc/%d/fd" % pid)) + 1
                self.test.assertEqual(len(os.listdir("/proc/%d/fd" % pid)), top, "no gap")
                top += what[0] if what else 0
                subprocess.run(["prlimit", "--pid", str(pid), "--nofile=%d:%d" % (top, top)],
                               check=True, capture_output=True, timeout=10)
            elif how == "rename":
                os.replace(self.path(what[0]), self.path(what[1]))
            elif how == "remove":
                os.unlink(self.path(what[0]))
            elif how == "listing":
                self.test.assertEqual(sorted(os.listdir(self.folder)), what[0])
            elif how == "chattr":
                chattr(what[0], self.path(what[1]))
            elif how == "disk":
                self.check_disk(what[0], what[1])
            elif how == "quit":
                t.keys("M-q")
                self.test.assertEqual(t.status(), 0)
                self.test.assertEqual(harness.left_on_shell(t)[0], what[0])
            elif how == "ends":
                self.test.assertEqual(t.status(), what[0])
                left = harness.left_on_shell(t)
                self.test.assertEqual(left[1:1 + len(what[1])], what[1], "\n".join(left))
                self.left = left
            elif how == "stderr":
                self.test.assertIn(what[0], self.left[2:], "one line after the screen")
            elif how == "new_file":
                data = harness.read(self.path(what[0]))
                self.test.assertEqual(len(data), RECORD)
                self.test.assertEqual(data[:26], NEW_NAME.encode().ljust(26, b"\0"))
            else:
                raise AssertionError("no such step: %r" % (step,))


# The copy of dvgen that the user nobody runs: the build folder may lie where
# nobody cannot reach it. It is made once, before the cases start: a copy
# written while another case forks would be held open for writing by that
# child until its exec, and starting the copy would then fail with "Text
# file busy".
NOBODYS_COPY = None


class SaveOutcomes(unittest.TestCase):
    def test_every_message_is_what_the_disk_holds(self):
        global NOBODYS_COPY
        with open(harness.DVGEN, "rb") as f:
            sanitized = b"__asan_init" in f.read()
        reachable = tempfile.mkdtemp(prefix="dvgen-nobody-")
        self.addCleanup(shutil.rmtree, reachable, ignore_errors=True)
        os.chmod(reachable, 0o755)
        NOBODYS_COPY = shutil.copy2(harness.DVGEN, reachable)
        ran = harness.run_parallel([c for c in CASES if c.sanitized or not sanitized], self.one)
        for case, error in ran:
            with self.subTest(case.what):
                if error is not None:
                    raise error

    def one(self, case):
        base = None
        if case.needs is not None:
            base, why = case.needs()
            if why:
                if os.environ.get("CI"):
                    raise AssertionError("CI is set, and this case cannot run: " + why)
                raise unittest.SkipTest(why)
        with tempfile.TemporaryDirectory(dir=base) as folder:
            Session(self, case, folder).run()


if __name__ == "__main__":
    harness.main()
