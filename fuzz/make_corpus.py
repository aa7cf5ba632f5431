#!/usr/bin/env python3
"""Writes the seed corpus of the three fuzzers into fuzz/corpus/<target>/.

Each seed is small and walks one path the fuzzer should start from; the
input formats are described at the head of each *_fuzz.cpp file.
Run it again after changing a format: ./fuzz/make_corpus.py
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
RECORD_SIZE = 2142

# Session key bytes: 0x00 to 0x1F pick these key words (session_input.cpp).
ESC, BACKSPACE, SHIFT_TAB, TAB, ALT_Q, ENTER, ALT_X, HOME, UP, PGUP = range(10)
PAD_MINUS, LEFT, PAD_5, RIGHT, PAD_PLUS, END, DOWN, PGDN, INS, DEL = range(10, 20)
NO_FUNCTION, KEY_ZERO, F1 = 20, 21, 22


def default_record():
    r = bytearray(RECORD_SIZE)
    r[0:12] = b"Address List"
    r[26] = 0x1A
    r[28:30] = struct.pack("<h", 1376)
    struct.pack_into("<hhh", r, 32, 6, -1, -1)
    struct.pack_into("<hhhhhhh", r, 38, -1, 5, 0, 3, 1, 0, 0)
    r[52] = 1
    struct.pack_into("<hh", r, 54, 1, 45)
    struct.pack_into("<hh", r, 154, 1, 1)
    r[158:160] = b"^z"
    struct.pack_into("<hhh", r, 162, 0, 1, 1)
    return r


def text(s):
    return list(s.encode("latin-1"))


def session(file_bytes, keys, exists=True, make_valid=False, stop=False):
    flags = (1 if exists else 0) | (2 if make_valid else 0) | (4 if stop else 0)
    return bytes([flags]) + struct.pack("<H", len(file_bytes)) + bytes(file_bytes) + bytes(keys)


def odd_record():
    """Values no entry would store, titles without their zero byte, list data behind."""
    r = default_record()
    r[0:26] = b"N" * 26                       # the name fills its field
    r[174:200] = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ"  # field 1's title has no zero byte
    r[202:210] = b"AB\x00DEF\x00\x1b"          # field 2: bytes behind the zero byte
    struct.pack_into("<h", r, 200, -1)         # field 1's length
    struct.pack_into("<h", r, 228, 123)        # field 2's length
    r[1680] = 200                              # field 1's type
    struct.pack_into("<h", r, 1294, 99)        # sort_order[0]
    struct.pack_into("<h", r, 1982, -5)        # auto_ann[0]
    struct.pack_into("<h", r, 2070, 5)         # spare[4]
    r[1376:1380] = b"\xbf\x00\xbf\x00"         # a list format, passed through
    return r + b"list data" * 4


def session_seeds():
    walk = (text("Members") + [ENTER] + text("Name") + [TAB] + text("25") + [DOWN, UP, PGDN]
            + [TAB] + text("7") + [SHIFT_TAB, PGDN] + text("3") + [TAB] + text("4") + [ENTER]
            + text("12") + [PGDN] + text("1") + [ENTER] + text("2") + [ENTER, ENTER, ENTER]
            + text("1") + [ENTER] + text("5") + [ENTER] + text("6") + [ALT_X] + text("y"))
    edit = ([END] + text("!") + [HOME, DEL, RIGHT, BACKSPACE, LEFT, INS, PAD_5, F1, ENTER]
            + text("x" * 30) + [ESC, PGDN, KEY_ZERO, NO_FUNCTION] + text("\xe9\xff")
            + [PGUP, PGUP, ALT_X] + text("n"))
    odd = ([ESC, TAB] + text("9") + [ENTER, TAB, END, BACKSPACE, BACKSPACE, ENTER, PGDN, PGDN]
           + text("41") + [ENTER, ESC, PGDN] + [PGDN] * 5 + [ALT_Q, ESC, PGUP, ALT_Q])
    return {
        "new_file_walk": session(b"", walk, exists=False),
        "default_record_edit": session(default_record() + b"tail", edit),
        "odd_values": session(odd_record(), odd),
        "short_file": session(b"short", [ENTER, ALT_X] + text("Y")),
        "version_7": session(default_record()[:32] + b"\x07\x00" + default_record()[34:],
                             [ENTER, ALT_Q]),
        "stopped_on_page_5": session(default_record() + b"tail", [ENTER] + [PGDN] * 4 + text("3"),
                                     stop=True),
        "made_valid": session(b"\xff" * 40, [ENTER, PGDN, PGDN, TAB] + text("40") + [ALT_X, ESC],
                              make_valid=True),
    }


def codec_seeds():
    return {
        "example_ascii": bytes([150, 0]) + b"Name: \\1\\t\\2\\n",
        "example_coded": bytes([150, 0]) + bytes.fromhex(
            "4E616D653A20BF00BF890089BF01BFA300A300"),
        "escapes": bytes([40, 2]) + b"\\sA\\Sz\\\\\\c\\r\\d\\p\\x\\40\\41\\0\\256\\s",
        "controls": bytes([10, 0]) + b"\t\x01\x7f\xe9\\",
        "elements": bytes([150, 0]) + bytes.fromhex("B900B9BFFFBFB680B6C000C2") + b"\\",
        "full_buffer": bytes([0, 1]) + b"\\1" * 70,
    }


def keys_seeds():
    # A control byte c feeds (c & 15) + 1 bytes, then times out when bit 4 is set.
    def chunk(data, timeout=True):
        assert 1 <= len(data) <= 16, data
        return bytes([(len(data) - 1) | (0x10 if timeout else 0)]) + data
    return {
        "arrows": chunk(b"\x1b[A\x1b[B\x1bOC\x1b[D"),
        "lone_esc": chunk(b"\x1b") + chunk(b"x") + chunk(b"\x1bx", False) + chunk(b"\x1bq"),
        "utf8": chunk("é☺€".encode()) + chunk(b"\xe2\x82", True),
        "modified": chunk(b"\x1b[1;5A\x1b[2~\x1b[Z"),
        "linux_console": chunk(b"\x1b[[A\x1b[G\x1b[5~"),
        "editing_keys": chunk(b"\x1b[1~\x1b[2~\x1b[3~\x1b[4~", False) + chunk(b"\x1b[6~\x1b[7~\x1b[8~"),
        "cut_sequences": chunk(b"\x1b[1;", True) + chunk(b"\x1bO", True) + chunk(b"\r\n\t\x7f\x08"),
        "paste": chunk(b"\x1b[200~ab\tc", False) + chunk("é\x1b[A\r".encode(), False)
        + chunk(b"xy\x1b[201~", False) + chunk(b"\x1b[201~q"),
        "replies": chunk(b"\x1b]11;rgb:1/2\x1b\\", False) + chunk(b"\x1bP>|t\x07\x1b[?0u", False)
        + chunk(b"\x1b[?62;22c", False) + chunk(b"\x1b[<0;1;2M", False)
        + chunk(b"\x1b[M !!\x1b[I\x1b[3;4R"),
        "protocol": chunk(b"\x1b[27u\x1b[120;3u", False) + chunk(b"\x1b[113;131u", False)
        + chunk(b"\x1b[57399u", False) + chunk(b"\x1b[91;5u", False) + chunk(b"\x1b[120:88;4u"),
    }


def main():
    for target, seeds in (("session", session_seeds()), ("codec", codec_seeds()),
                          ("keys", keys_seeds())):
        folder = HERE / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            old.unlink()
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
