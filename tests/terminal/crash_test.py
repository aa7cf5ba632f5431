"""The real binary in tmux, killed in the middle of a save: a library put in
front of the C library (LD_PRELOAD; its path in DVGEN_CUT_SHORT) cuts the
first write of the record short and kills dvgen at its next flush. The next
dvgen on the file finishes the save from its journal and says so: the file
then holds exactly the new record, with its list data."""

import os
import tempfile
import unittest

import harness

CUT = 4  # bytes of the new record that reach the file: "Rena" over "Club"


class KilledInTheSave(unittest.TestCase):
    def test_the_next_open_finishes_the_save(self):
        lib = os.environ.get("DVGEN_CUT_SHORT", "")
        if not os.path.exists(lib):
            why = "DVGEN_CUT_SHORT names no library: %r" % lib
            if os.environ.get("CI"):
                raise AssertionError("CI is set, and this test cannot run: " + why)
            raise unittest.SkipTest(why)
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


if __name__ == "__main__":
    harness.main()
