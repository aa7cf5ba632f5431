"""The Windows zip as a user unpacks it: its files, the licence that
packaging/copyright names, the README for Windows users, and manuals that
read as plain text on Windows.

    python3 tests/windows/zip_test.py build-windows/dvgen-VERSION-windows.zip
"""

import os
import re
import sys
import unicodedata
import unittest
import zipfile

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ZIP = None


def source(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def mojibake(text):
    """The runs of characters beyond ASCII that are UTF-8 read as Latin-1 or
    as Windows-1252 ("CafÃ©" for "Café")."""
    found = []
    for run in re.findall(r"[^\x00-\x7f]+", text):
        for code in ("latin-1", "cp1252"):
            try:
                run.encode(code).decode("utf-8")
            except (UnicodeEncodeError, UnicodeDecodeError):
                continue
            found.append(run)
            break
    return found


class TheZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(ZIP)
        cls.folder = os.path.basename(ZIP)[: -len(".zip")]

    def text(self, name):
        raw = self.zip.read(self.folder + "/" + name)
        self.assertEqual(raw.count(b"\n"), raw.count(b"\r\n"), "%s: a line end without CR" % name)
        return raw.decode("utf-8").replace("\r\n", "\n")

    def test_its_files(self):
        names = sorted(n[len(self.folder) + 1:] for n in self.zip.namelist()
                       if not n.endswith("/"))
        self.assertEqual(names, ["LICENSE.txt", "README.txt", "dvgen.exe", "dvgen.txt",
                                 "dvtool.exe", "dvtool.txt"])
        for program in ("dvgen.exe", "dvtool.exe"):
            self.assertEqual(self.zip.read(self.folder + "/" + program)[:2], b"MZ", program)

    def test_the_licence_is_the_one_the_copyright_file_names(self):
        copyright = source("packaging/copyright")
        self.assertIn("\nLicense: Expat\n", copyright)
        stanza = copyright.split("\nLicense: Expat\n")[-1]
        words = [line[1:] for line in stanza.split("\n") if line.startswith(" ")]
        notice = "\n".join("" if w == "." else w for w in words)
        licence = self.text("LICENSE.txt")
        self.assertIn(notice, licence)
        self.assertIn("Permission is hereby granted, free of charge", licence)
        holder = re.search(r"^Copyright: (.*)$", copyright, re.M).group(1)
        self.assertTrue(licence.startswith("Copyright " + holder + "\n"), licence[:80])

    def test_the_readme_is_for_windows_users(self):
        readme = self.text("README.txt")
        self.assertTrue(readme == source("packaging/windows-readme.txt"),
                        "README.txt is not packaging/windows-readme.txt")
        for shown in ("dvgen.exe", "dvtool.exe", "Alt-X", "Alt-Q", "dvgen.txt", "dvtool.txt",
                      "LICENSE.txt"):
            self.assertIn(shown, readme)
        for linux in ("```", "./dev.sh", "apt", "## "):
            self.assertFalse(linux in readme, linux)

    def test_the_manuals_are_plain_text(self):
        for page in ("dvgen", "dvtool"):
            text = self.text(page + ".txt")
            self.assertIn(page.upper() + "(1)", text)
            self.assertEqual(mojibake(text), [], page)
            self.assertFalse("\u2010" in text, "%s: a hyphen at a broken line's end" % page)
            self.assertIsNone(re.search(r"[\x00-\x08\x0b-\x1f\x7f]", text.replace("\r", "")),
                              "%s: a control character (bold or underline)" % page)
            # Beyond ASCII only letters: the page's own, none of groff's signs.
            others = {c for c in text if ord(c) > 0x7f and not unicodedata.category(c).startswith("L")}
            self.assertEqual(others, set(), page)
        dvtool = self.text("dvtool.txt")
        self.assertIn('"Caf\u00e9" -> "Cafe"', dvtool)


def main():
    global ZIP
    if len(sys.argv) < 2:
        sys.exit("usage: %s build-windows/dvgen-VERSION-windows.zip" % sys.argv[0])
    ZIP = sys.argv.pop(1)
    unittest.main()


if __name__ == "__main__":
    main()
