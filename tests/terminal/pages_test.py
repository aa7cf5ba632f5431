"""The real binary in tmux: a title on page 1, a type code on page 2 and a
sort entry on page 3 of a loaded file reach the file, and nothing else does."""

import os
import struct
import tempfile
import unittest

import harness

TITLES = 174  # 40 x (26-byte title, 16-bit length)
SORT_ORDER = 1294  # 40 x 16-bit field number
FIELD_TYPES = 1680  # 40 type bytes


class EditThreePages(unittest.TestCase):
    def test_edits_on_pages_1_2_3_reach_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path, original = harness.club_file(folder, list_data=5000)
            with harness.Terminal(folder) as t:
                t.wait_row(3, "DOS filename?")
                t.type("club.dvl")
                t.keys("Enter")
                t.wait_row(4, "Orvanta File name? Club members")
                t.keys("Enter")

                # Page 1: field 2's title.
                t.wait_row(1, "Field Title                      Length")
                self.assertEqual(t.row(3)[:40].rstrip(), "2    Field 2                   1")
                t.keys("Down")
                t.wait_cursor(6, 3)
                t.type("Phone")
                t.wait_row(3, "2    Phone                     1")

                # Page 2: the type code of field 3; the new title shows here too.
                t.keys("PageDown")
                t.wait_row(1, "Field Title                      Type")
                self.assertTrue(t.row(3).startswith("2    Phone "))
                t.keys("Down", "Down", "Tab")
                t.wait_cursor(32, 4)
                t.type("7")
                t.wait_row(4, "3    Field 3                   7")

                # Page 3: the third sort entry.
                t.keys("PageDown")
                t.wait_row(22, "Field sort order")
                t.wait_row(23, "0  7  14 21")
                t.keys("Tab", "Tab")
                t.wait_cursor(7, 23)
                t.type("40")
                t.wait_row(23, "0  7  40 21")

                harness.alt_x_n(t)
                self.assertEqual(t.status(), 0)
                t.wait_text("Data written to disk")
            saved = harness.read(path)

        self.assertEqual(len(saved), len(original), "the list data stays")
        title2 = TITLES + 28
        self.assertEqual(saved[title2:title2 + 6], b"Phone\0")
        self.assertEqual(saved[FIELD_TYPES + 2], 7)
        self.assertEqual(struct.unpack_from("<h", saved, SORT_ORDER + 4)[0], 40)
        # Every other byte is as it was: the rest of the record and the list data.
        changed = set(range(title2, title2 + 26)) | {FIELD_TYPES + 2, SORT_ORDER + 4,
                                                     SORT_ORDER + 5}
        for i, (a, b) in enumerate(zip(original, saved)):
            if i not in changed:
                self.assertEqual(a, b, "byte %d changed" % i)


if __name__ == "__main__":
    harness.main()
