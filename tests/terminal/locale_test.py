"""The real binary on a pty in a single-byte locale (ISO-8859-1, made with
localedef into a private LOCPATH): typed é is stored as the record's é, glyphs
and names are drawn and reported in the set, a glyph it lacks as one
stand-in; a multi-byte set other than UTF-8 is refused with one line; the C
locale keeps UTF-8."""

import os
import subprocess
import sys
import tempfile
import unittest

import harness

TITLES = 174
LOCPATH = None  # made once by main()


def title(data, number):
    at = TITLES + 28 * (number - 1)
    return data[at:at + 26].split(b"\0")[0]


def in_locale(name):
    return {"LOCPATH": LOCPATH, "LC_ALL": name, "LANG": name}


def open_page_1(t, name):
    t.wait_for(b"DOS filename? ")
    t.send(name + b"\r")
    t.wait_for(b"Orvanta File name? ")
    t.send(b"\r")
    t.wait_for(b"Field Title")


class Latin1(unittest.TestCase):
    def test_typed_drawn_and_saved_in_the_set(self):
        with tempfile.TemporaryDirectory() as folder:
            record = bytearray(harness.record_with_list_data(list_data=0))
            record[TITLES:TITLES + 26] = b"\x01\xb0\x82".ljust(26, b"\0")  # ☺░é
            path = os.path.join(folder.encode(), b"caf\xe9.dvl")
            harness.write(path, bytes(record))
            with harness.PtyTerminal(folder, env=in_locale("en_US.ISO-8859-1")) as t:
                open_page_1(t, b"caf\xe9.dvl")
                self.assertIn(b"caf\xe9.dvl", t.out, "the name echoed in the set")
                t.wait_for(b"??\xe9")  # field 1's title: two stand-ins and é
                t.send(b"\x1b[B")  # Down: field 2's title
                t.send("ñé".encode("latin-1"))
                t.wait_for(b"\xf1\xe9")
                t.send(b"\x1bx")
                t.wait_for(b"Clear Data Base data? (Y/N)")
                t.send(b"n")
                self.assertEqual(t.end(), 0)
            high = {b for b in t.out if b >= 0x80}
            self.assertEqual(high, {0xE9, 0xF1}, "nothing but the set's own bytes")
            saved = harness.read(path)
        self.assertEqual(title(saved, 1), b"\x01\xb0\x82", "the title not typed in stays")
        self.assertEqual(title(saved, 2), b"\xa4\x82", "ñé as the record holds them")

    def test_a_name_that_cannot_be_opened_is_reported_in_the_set(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder.encode(), b"caf\xe9.dvl"))
            with harness.PtyTerminal(folder, env=in_locale("en_US.ISO-8859-1")) as t:
                t.wait_for(b"DOS filename? ")
                t.send(b"caf\xe9.dvl\r")
                t.end()
        self.assertIn(b"dvgen: caf\xe9.dvl: ", t.out)

    def test_the_file_named_on_the_command_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder.encode(), b"\xe9.dvl")
            harness.write(path, harness.record_with_list_data(list_data=0))
            with harness.PtyTerminal(folder, env=in_locale("en_US.ISO-8859-1"),
                                     args=[b"\xe9.dvl"]) as t:
                t.wait_for(b"DOS filename? \xe9.dvl")
                t.send(b"\r")
                t.wait_for(b"Orvanta File name? Club members")
                t.send(b"\r")
                t.wait_for(b"Field Title")
                t.send(b"\x1bq")  # Alt-Q
                self.assertEqual(t.end(), 0)


class OtherLocales(unittest.TestCase):
    def test_a_multi_byte_set_other_than_utf8_is_refused_with_one_line(self):
        with tempfile.TemporaryDirectory() as folder:
            run = subprocess.run([harness.DVGEN], cwd=folder, capture_output=True,
                                 env=dict(os.environ, **in_locale("ja_JP.EUC-JP")), timeout=10)
            self.assertEqual(run.returncode, 2)
            self.assertEqual(run.stdout, b"")
            self.assertEqual(run.stderr.count(b"\n"), 1)
            self.assertIn(b"EUC-JP", run.stderr)
            self.assertEqual(os.listdir(folder), [])

    def test_c_and_posix_keep_utf8(self):
        for name in ("C", "POSIX"):
            with self.subTest(locale=name), tempfile.TemporaryDirectory() as folder:
                harness.club_file(folder)
                with harness.PtyTerminal(folder, env={"LC_ALL": name}) as t:
                    open_page_1(t, b"club.dvl")
                    t.send("é".encode())
                    t.wait_for("é".encode())
                    t.send(b"\x1bx")
                    t.wait_for(b"Clear Data Base data? (Y/N)")
                    t.send(b"n")
                    self.assertEqual(t.end(), 0)
                self.assertEqual(title(harness.read(os.path.join(folder, "club.dvl")), 1),
                                 b"\x82")


def make_locales(folder):
    """The locales the tests use, made into `folder`; None, or why not."""
    for source, charset in (("en_US", "ISO-8859-1"), ("ja_JP", "EUC-JP")):
        why = harness.make_locale(folder, source, charset)
        if why is not None:
            return why
    return None


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as locales:
        LOCPATH = locales
        why = make_locales(locales)
        if why is not None:
            if os.environ.get("CI"):
                print(why + ", and CI is set: failing instead of skipping", file=sys.stderr)
                sys.exit(1)
            print(why + "; skipping", file=sys.stderr)
            sys.exit(harness.SKIP)
        try:
            harness.main(needs_tmux=False)
        except SystemExit as e:
            status = e.code
        sys.exit(status)
