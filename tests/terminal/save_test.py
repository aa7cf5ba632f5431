"""The real binary in tmux: start in an empty folder, accept the file name,
type the Orvanta name, save with Alt-X and n."""

import os
import struct
import tempfile
import unittest

import harness


class SaveANewFile(unittest.TestCase):
    # Alt-X as tmux sends a meta key, and as the two keys Esc and x sent
    # right after each other (within the program's Esc delay).
    ALT_X = [("meta", [["M-x"]]), ("esc then x", [["Escape", "x"]])]

    def test_save_with_alt_x_and_n(self):
        for how, sends in self.ALT_X:
            with self.subTest(alt_x=how), tempfile.TemporaryDirectory() as folder:
                self.save_session(folder, sends)

    def save_session(self, folder, alt_x_sends):
        with harness.Terminal(folder) as t:
            t.wait_row(3, "DOS filename? dove1.dvl")
            alt, _, col, row = t.flags()
            self.assertTrue(alt, "the program draws on the alternate screen")
            self.assertEqual((col, row), (15, 3), "the cursor starts on the file name")
            t.keys("Enter")
            t.wait_row(8, "Orvanta File name? Address List")
            self.assertEqual(t.row(4), "Creating new file")
            self.assertEqual(t.row(6), "Using default values")
            t.type("Club members")
            t.wait_row(8, "Orvanta File name? Club members")
            t.keys("Enter")
            t.wait_row(1, "Field Title")
            for keys in alt_x_sends:
                t.keys(*keys)
            t.wait_row(1, "Clear Data Base data? (Y/N)")
            t.keys("n")
            self.assertEqual(t.status(), 0)
            # The last screen stays readable on the shell's screen.
            rows = t.wait_text("shell: after dvgen")
            self.assertIn("Clear Data Base data? (Y/N) n", rows)
            self.assertIn("Data written to disk", rows)
            alt, visible, _, _ = t.flags()
            self.assertFalse(alt, "the alternate screen is left")
            self.assertTrue(visible, "the cursor is visible")
            before, after = t.modes()
            self.assertEqual(before, after, "the terminal modes are restored")

        self.assertEqual(os.listdir(folder), ["dove1.dvl"])
        data = harness.read(os.path.join(folder, "dove1.dvl"))
        self.assertEqual(len(data), harness.RECORD_SIZE)
        self.assertEqual(data[0:26], b"Club members".ljust(26, b"\0"))
        self.assertEqual(data[26], 0x1A)
        self.assertEqual(struct.unpack_from("<hh", data, 28)[0], 1376)
        self.assertEqual(struct.unpack_from("<h", data, 32)[0], 6)


if __name__ == "__main__":
    harness.main()
