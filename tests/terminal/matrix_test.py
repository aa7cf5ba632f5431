"""The real binary in tmux under several terminal types: one session of
moves, edits and page changes, with every key sent as the string that the
terminal type's own entry gives it, ends as the same screen after every step
and as the same file, whichever entry the program drew with.

The frame writer takes its strings from the entry of $TERM (cursor
addressing, counted and one-step moves, clearing, padding, the alternate
screen or none), so each entry makes other bytes: the pane, which tmux
draws whatever the entry says, has to come out the same.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import harness

# The session under xterm-256color is the one the others are held to.
REFERENCE = "xterm-256color"
OTHERS = ["screen", "tmux-256color", "vt100", "linux"]

TITLES = 174  # 40 x (26-byte title, 16-bit length)
SORT_ORDER = 1294
FIELD_TYPES = 1680
ANNOUNCE = 1982
SETTINGS = 2062  # 7 words: voice 1, voice 2, data, fax, Dialtor flag, e-mail service, address

# Titles worth telling apart: glyphs beyond ASCII (code page 437 bytes), a
# title of 25 characters, an empty one, leading blanks, and titles in the
# right half of the page.
SPECIAL_TITLES = {
    1: b"Member number",
    2: b"Surname \x81ber",  # u with diaeresis
    3: b"Stra\xe1e und Nummer",  # sharp s
    4: b"ABCDEFGHIJKLMNOPQRSTUVWXY",
    5: b"\xc9\xcd\xcd Box \xcd\xcd\xbb",  # double box corners and bars
    6: b"\x9c Fee paid",  # pound sign
    7: b"",
    8: b"   three blanks first",
    20: b"Twentieth",
    21: b"Right half, 25 characters",
    33: b"\xb0\xb1\xb2 shades",
    40: b"Last of forty",
}
SETTINGS_VALUES = [12, 3, 40, 7, 1, 33, 21]


def distinctive_record():
    """A valid record with the titles above, lengths, type codes and orders
    that differ from field to field, and list data after it."""
    r = bytearray(harness.record_with_list_data(name=b"Matrix club", list_data=6000, seed=11))
    for i in range(40):
        title = SPECIAL_TITLES.get(i + 1, b"Title %d" % (i + 1))
        at = TITLES + 28 * i
        r[at:at + 28] = title.ljust(26, b"\0") + harness.le16((i * 13 + 7) % 51)
        r[FIELD_TYPES + i] = (i * 7 + 3) % 11
        r[SORT_ORDER + 2 * i:SORT_ORDER + 2 * i + 2] = harness.le16((i * 17 + 5) % 41)
        r[ANNOUNCE + 2 * i:ANNOUNCE + 2 * i + 2] = harness.le16((40 - i) % 41)
    for i, v in enumerate(SETTINGS_VALUES):
        r[SETTINGS + 2 * i:SETTINGS + 2 * i + 2] = harness.le16(v)
    return bytes(r)


# The keys of the session, by the entry's name for the string each sends,
# and tmux's name for the key, sent where the entry has no string for it
# (vt100 has no Home, End, PgUp, PgDn, Del or Shift-Tab): the program then
# knows the common strings of those keys.
KEYS = {
    "Up": ("kcuu1", "Up"),
    "Down": ("kcud1", "Down"),
    "Left": ("kcub1", "Left"),
    "Right": ("kcuf1", "Right"),
    "Home": ("khome", "Home"),
    "End": ("kend", "End"),
    "PgUp": ("kpp", "PPage"),
    "PgDn": ("knp", "NPage"),
    "Shift-Tab": ("kcbt", "BTab"),
    "Del": ("kdch1", "DC"),
    "Backspace": ("kbs", "BSpace"),
}
# Keys whose bytes are the same on every terminal.
FIXED = {"Tab": b"\t", "Enter": b"\r", "Alt-X": b"\x1bx"}


def entry_string(term, capname):
    """The string of capability `capname` in the entry of `term`, or None."""
    r = subprocess.run(["tput", "-T", term, capname], capture_output=True, timeout=10)
    return r.stdout if r.returncode == 0 and r.stdout else None


def entry_exists(term):
    return subprocess.run(["infocmp", term], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=10).returncode == 0


def has_alternate_screen(term):
    return entry_string(term, "smcup") is not None


class KeySender:
    """Sends the session's keys as the terminal type `term` sends them."""

    def __init__(self, term):
        self.strings = {name: entry_string(term, cap) for name, (cap, _) in KEYS.items()}

    def send(self, t, key, times=1):
        if key in FIXED:
            data = FIXED[key]
        elif self.strings[key] is not None:
            data = self.strings[key]
        else:
            t.keys(*[KEYS[key][1]] * times)
            return
        t.tmux("send-keys", "-t", "t", "-H", *("%02x" % b for b in data * times))

    def told(self, keys):
        """How the keys of a step were sent, for a failure's message."""
        said = []
        for key in keys:
            name = key[0] if isinstance(key, tuple) else key
            if name == "type":
                continue
            if name in FIXED:
                said.append("%s as %r" % (name, FIXED[name]))
            elif self.strings[name] is not None:
                said.append("%s as %r (%s)" % (name, self.strings[name], KEYS[name][0]))
            else:
                said.append("%s as tmux's %s (the entry has no %s)"
                            % (name, KEYS[name][1], KEYS[name][0]))
        return "; ".join(dict.fromkeys(said)) or "no keys"


# The session: (what the step does, its keys, and what shows it is done: a
# row that starts with a text, or is that text when EXACT follows, and
# where the cursor is, as (column, row)).
# A key is a name in KEYS or FIXED, (name, times), or ("type", text).
EXACT = True
LONG_NAME = "club.dvl" + "-" * 62  # 70 characters: the prompt runs into row 4
STEPS = [
    ("the file prompt", [], (3, "DOS filename? dove1.dvl"), (15, 3)),
    ("a name that runs past column 80", [("type", LONG_NAME)], (4, "----", EXACT), (80, 3)),
    ("Home in the name", ["Home"], (4, "----", EXACT), (15, 3)),
    ("Right three times", [("Right", 3)], (4, "----", EXACT), (18, 3)),
    ("End", ["End"], (4, "----", EXACT), (80, 3)),
    ("Left twice", [("Left", 2)], (4, "----", EXACT), (80, 3)),
    ("Backspace near the end", ["Backspace"], (4, "---", EXACT), (80, 3)),
    ("Home, past club.dvl, Del to the end", ["Home", ("Right", 8), ("Del", 61)],
     (3, "DOS filename? club.dvl"), (23, 3)),
    ("Enter opens the file", ["Enter"], (4, "Orvanta File name? Matrix club"), None),
    ("Enter shows page 1", ["Enter"], (1, "Field Title"), (6, 2)),
    ("Down", ["Down"], (3, "2    Surname"), (6, 3)),
    ("Down twice and Up", [("Down", 2), "Up"], (4, "3    Stra"), (6, 4)),
    ("Tab to the length", ["Tab"], (4, "3    Stra"), (32, 4)),
    ("Tab to the next title", ["Tab"], (5, "4    ABCDEFGH"), (6, 5)),
    ("Shift-Tab back to the length", ["Shift-Tab"], (4, "3    Stra"), (32, 4)),
    ("Shift-Tab back to the title", ["Shift-Tab"], (4, "3    Stra"), (6, 4)),
    ("typing replaces the title", [("type", "Postcode")], (4, "3    Postcode    "), (14, 4)),
    ("Backspace twice", [("Backspace", 2)], (4, "3    Postco    "), (12, 4)),
    ("Home", ["Home"], (4, "3    Postco    "), (6, 4)),
    ("Right twice, typing inserts", [("Right", 2), ("type", "#")], (4, "3    Po#stco"), (9, 4)),
    ("End, then Left", ["End", "Left"], (4, "3    Po#stco"), (12, 4)),
    ("Del", ["Del"], (4, "3    Po#stc "), (12, 4)),
    ("Down keeps the title", ["Down"], (4, "3    Po#stc "), (6, 5)),
    ("a new length", ["Tab", ("type", "44")], (5, "4    ABCDEFGH"), (34, 5)),
    ("Down keeps the length", ["Down"], (5, "4    ABCDEFGHIJKLMNOPQRSTUVWXY 44"), (32, 6)),
]
# Each page as it shows up: a row that tells it, and where the cursor is.
PAGES = {
    1: ((1, "Field Title                      Length"), (6, 2)),
    2: ((23, "General: 0  Spell: 1"), (6, 2)),
    3: ((22, "Field sort order"), (1, 23)),
    4: ((22, "Field announce order"), (1, 23)),
    5: ((22, "First voice phone number field: "), (33, 22)),
    6: ((22, "Second voice phone number field: 3", EXACT), (34, 22)),
    7: ((22, "Data phone number field: 40", EXACT), (26, 22)),
    8: ((22, "Fax phone number field: 7", EXACT), (25, 22)),
    9: ((22, "Include DT parameters? (0 = No, 1 = Yes) 1", EXACT), (42, 22)),
    10: ((22, "Email service field: 33", EXACT), (22, 22)),
    11: ((22, "Email address field: 21", EXACT), (22, 22)),
}
STEPS += [
    ("PgDn to page 2", ["PgDn"], *PAGES[2]),
    ("a type code on page 2", [("Down", 2), "Tab", ("type", "9")],
     (4, "3    Po#stc                    9 "), (33, 4)),
    ("PgDn to page 3", ["PgDn"], *PAGES[3]),
    ("a sort entry on page 3", [("Tab", 2), ("type", "40")], (23, "5  22 40 15"), (9, 23)),
    ("PgDn to page 4", ["PgDn"], *PAGES[4]),
    ("Tab twice and Shift-Tab on page 4", [("Tab", 2), "Shift-Tab"], PAGES[4][0], (4, 23)),
    ("PgDn to page 5", ["PgDn"], (22, "First voice phone number field: 12", EXACT), PAGES[5][1]),
    ("a voice field on page 5", ["End", "Backspace", ("type", "9")],
     (22, "First voice phone number field: 19", EXACT), (35, 22)),
]
STEPS += [("PgDn to page %d" % p, ["PgDn"], *PAGES[p]) for p in range(6, 12)]
STEPS += [("PgDn on the last page", ["PgDn"], *PAGES[11])]
STEPS += [("PgUp to page %d" % p, ["PgUp"], *PAGES[p]) for p in range(10, 0, -1)]
STEPS += [
    ("Alt-X asks", ["Alt-X"], (1, "Clear Data Base data? (Y/N)"), (29, 1)),
]


def start(folder, term):
    """dvgen under TERM=term in `folder`, holding the record."""
    harness.write(os.path.join(folder, "club.dvl"), distinctive_record())
    return harness.Terminal(folder, prefix=harness.in_shell('TERM=%s; export TERM' % term))


def send_step(t, sender, keys):
    for key in keys:
        if isinstance(key, tuple) and key[0] == "type":
            t.type(key[1])
        elif isinstance(key, tuple):
            sender.send(t, *key)
        else:
            sender.send(t, key)


def wait_sign(t, row, text, exact=False):
    if exact:
        t.wait_for(lambda rows: rows[row - 1] == text, "row %d to be %r" % (row, text))
    else:
        t.wait_row(row, text)


def snapshot(t):
    """The pane's rows and the cursor: (rows, visible, column, row)."""
    _, visible, col, row = t.flags()
    return t.screen(), visible, col, row


def settled(t, what):
    """The pane once it has stopped changing: the program has read every key
    and two looks in a row agree."""
    t.wait_input_read()
    last = snapshot(t)
    deadline = time.monotonic() + harness.WAIT_SECONDS
    while True:
        time.sleep(0.02)
        now = snapshot(t)
        if now == last:
            return now
        if time.monotonic() > deadline:
            raise AssertionError("the screen does not settle after %s" % what)
        last = now


def describe(shot):
    rows, visible, col, row = shot
    return "%s\ncursor at column %d, row %d%s" % (
        "\n".join("%2d|%s" % (i + 1, r) for i, r in enumerate(rows)), col, row,
        "" if visible else ", hidden")


def difference(want, got):
    lines = []
    for i, (a, b) in enumerate(zip(want[0], got[0])):
        if a != b:
            lines.append("row %d: expected %r\n        shown    %r" % (i + 1, a, b))
    if want[1:] != got[1:]:
        lines.append("cursor: expected %s, shown %s" % (want[1:], got[1:]))
    return "\n".join(lines)


def finish(t, test, folder):
    """n to the clearing question: the record is saved and the program ends."""
    t.type("n")
    test.assertEqual(t.status(), 0)
    t.wait_text("Data written to disk")
    return harness.read(os.path.join(folder, "club.dvl"))


class SameScreenOnEveryTerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.need_programs("infocmp", "tput")
        cls.missing = [term for term in [REFERENCE] + OTHERS if not entry_exists(term)]
        for term in cls.missing:
            print("no terminfo entry for %s here (infocmp %s fails): its session is skipped"
                  % (term, term), file=sys.stderr)

    def reference_session(self, folder):
        """The session under the reference entry, step by step: each step's
        own sign first, then the settled pane."""
        shots = []
        sender = KeySender(REFERENCE)
        with start(folder, REFERENCE) as t:
            for what, keys, sign, cursor in STEPS:
                send_step(t, sender, keys)
                if sign is not None:
                    wait_sign(t, *sign)
                if cursor is not None:
                    t.wait_cursor(*cursor)
                shots.append(settled(t, what))
                self.assertEqual(t.flags()[0], has_alternate_screen(REFERENCE),
                                 "%s: the alternate screen" % REFERENCE)
            saved = finish(t, self, folder)
        return shots, saved

    def assert_edits_saved(self, original, saved):
        """The session's edits, and nothing else, in the reference's file."""
        self.assertEqual(len(saved), len(original), "the list data stays")
        title3 = TITLES + 2 * 28
        length4 = TITLES + 3 * 28 + 26
        edits = {
            "field 3's title": (title3, saved[title3:title3 + 7], b"Po#stc\0", 26),
            "field 4's length": (length4, saved[length4:length4 + 2], harness.le16(44), 2),
            "field 3's type code": (FIELD_TYPES + 2, saved[FIELD_TYPES + 2:FIELD_TYPES + 3],
                                    bytes([9]), 1),
            "the third sort entry": (SORT_ORDER + 4, saved[SORT_ORDER + 4:SORT_ORDER + 6],
                                     harness.le16(40), 2),
            "the first voice field": (SETTINGS, saved[SETTINGS:SETTINGS + 2], harness.le16(19), 2),
        }
        changed = set()
        for what, (at, got, want, size) in edits.items():
            self.assertEqual(got, want, what)
            changed |= set(range(at, at + size))
        for i, (a, b) in enumerate(zip(original, saved)):
            if i not in changed:
                self.assertEqual(a, b, "byte %d changed" % i)

    def test_every_step_and_the_saved_file_match_across_terminal_types(self):
        if REFERENCE in self.missing:
            self.skipTest("no terminfo entry for %s, the reference" % REFERENCE)
        with tempfile.TemporaryDirectory() as folder:
            shots, saved = self.reference_session(folder)
        self.assert_edits_saved(distinctive_record(), saved)

        def session(term):
            sender = KeySender(term)
            with tempfile.TemporaryDirectory() as folder, start(folder, term) as t:
                for (what, keys, _, _), want in zip(STEPS, shots):
                    send_step(t, sender, keys)
                    try:
                        t.wait_for(lambda rows: snapshot(t) == want, "the same screen")
                    except AssertionError:
                        got = snapshot(t)
                        raise AssertionError(
                            "TERM=%s, after %s (%s): the screen differs from %s's\n%s\n"
                            "the screen:\n%s" % (term, what, sender.told(keys), REFERENCE,
                                                 difference(want, got), describe(got))) from None
                    t.wait_input_read()
                    self.assertEqual(snapshot(t), want, "TERM=%s, after %s: the screen "
                                     "changed once every key was read" % (term, what))
                    self.assertEqual(t.flags()[0], has_alternate_screen(term),
                                     "TERM=%s: the alternate screen where the entry has one"
                                     % term)
                self.assertEqual(finish(t, self, folder), saved,
                                 "TERM=%s: the saved file is the one %s saved" % (term, REFERENCE))

        for term in OTHERS:
            if term in self.missing:
                with self.subTest(TERM=term):
                    self.skipTest("no terminfo entry for %s" % term)
        terms = [term for term in OTHERS if term not in self.missing]
        for term, error in harness.run_parallel(terms, session):
            with self.subTest(TERM=term):
                if error is not None:
                    raise error


if __name__ == "__main__":
    harness.main()
