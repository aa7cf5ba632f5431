#!/usr/bin/env python3
"""dvgen on a pty: every byte it sends to its terminal is counted.

    terminal_bench.py BUILD-FOLDER [SECTION...]

The terminal is TERM=xterm-256color, 80 x 25 (TIOCSWINSZ before the program
starts). Figures: start-up time against bench/ref_screen.cpp, bytes sent per
key against what the key changes on the screen (bench/frames.cpp), the time
from Esc at the file prompt to the end (and both inside a tmux pane, whose
allow-passthrough dvgen reads, sets and gives back), the save of a file with
2 GiB of list data against one with none, and the peak memory of a whole
session. Each
program is started through bench/spawn.cpp, which gives the time of its fork
and its peak memory.
"""

import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

RECORD_SIZE = 2142
ROWS, COLS = 25, 80

# xterm bytes and key words of the keys used here.
KEYS = {
    "Enter": (b"\r", 0x1C0D),
    "Esc": (b"\x1b", 0x011B),
    "Down": (b"\x1b[B", 0x5000),
    "PgDn": (b"\x1b[6~", 0x5100),
    "Alt-X": (b"\x1bx", 0x2D00),
}


def key(name):
    if name in KEYS:
        return KEYS[name]
    return name.encode("latin-1"), ord(name)


def now():
    return time.clock_gettime(time.CLOCK_MONOTONIC)


class Pty:
    """A program on a fresh pty, started through dvgen_spawn; the master side is ours."""

    def __init__(self, spawn, argv, cwd, report_dir, env=None):
        fd, self.report = tempfile.mkstemp(prefix="spawn-", dir=report_dir)
        os.close(fd)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
                os.chdir(cwd)
                environment = dict(os.environ, TERM="xterm-256color")
                for name in ("ESCDELAY", "TMUX", "TMUX_PANE", "STY"):
                    environment.pop(name, None)
                environment.update(env or {})
                os.execve(spawn, [spawn, self.report] + argv, environment)
            finally:
                os._exit(127)
        self.out = b""

    def read(self, timeout):
        """Reads what is there within timeout; b"" on timeout, None at the end."""
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return b""
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the program has ended and closed the terminal
            return None
        if not data:
            return None
        self.out += data
        return data

    def read_bytes(self, n, timeout=5.0):
        """Reads until n more bytes have come; returns the time they were all there."""
        want = len(self.out) + n
        deadline = now() + timeout
        while len(self.out) < want:
            if self.read(max(0.0, deadline - now())) is None or now() > deadline:
                raise RuntimeError("expected %d bytes, got %d" % (n, len(self.out) - want + n))
        return now()

    def settle(self, quiet=0.1):
        """Reads until nothing comes for `quiet` seconds; returns the bytes read."""
        mark = len(self.out)
        while self.read(quiet):
            pass
        return self.out[mark:]

    def send(self, data):
        os.write(self.fd, data)

    def wait_end(self, timeout=10.0):
        """Waits until the program has closed the terminal; returns that time.
        Then sets start (the time of its fork), max_rss_kib and status."""
        deadline = now() + timeout
        while self.read(max(0.0, deadline - now())) is not None:
            if now() > deadline:
                raise RuntimeError("the program did not end")
        end = now()
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        with open(self.report) as f:
            start_ns, self.max_rss_kib, self.status = map(int, f.read().split())
        os.unlink(self.report)
        self.start = start_ns / 1e9
        return end


def ms(seconds):
    return "%.2f ms" % (seconds * 1000)


def verdict(met):
    return "met" if met else "MISSED"


def valid_record(name=b"Bench"):
    r = bytearray(RECORD_SIZE)
    r[0:len(name)] = name
    r[26] = 0x1A
    r[28:30] = struct.pack("<h", 1376)
    r[32:34] = struct.pack("<h", 6)
    return bytes(r)


class Bench:
    def __init__(self, build):
        self.dvgen = os.path.join(build, "dvgen")
        self.ref = os.path.join(build, "bench", "dvgen_ref_screen")
        self.frames = os.path.join(build, "bench", "dvgen_frames")
        self.spawn = os.path.join(build, "bench", "dvgen_spawn")
        for program in (self.dvgen, self.ref, self.frames, self.spawn):
            if not os.access(program, os.X_OK):
                sys.exit("%s is missing: build the folder first" % program)
        # On the build folder's disk, where list files live, rather than a tmpfs.
        self.root = tempfile.mkdtemp(prefix="dvgen-bench-", dir=build)
        self.folder = os.path.join(self.root, "files")  # the program's folder
        os.mkdir(self.folder)
        self.peak_kib = 0

    def run(self, argv=None, env=None):
        argv = argv or [self.dvgen]
        p = Pty(self.spawn, argv, self.folder, self.root, env)
        p.is_dvgen = argv[0] == self.dvgen
        return p

    def end(self, p):
        t = p.wait_end()
        if p.is_dvgen:
            self.peak_kib = max(self.peak_kib, p.max_rss_kib)
        return t

    def clean(self):
        for name in os.listdir(self.folder):
            os.unlink(os.path.join(self.folder, name))

    # --- start-up --------------------------------------------------------

    def first_frame(self, argv, end_key, runs, env=None):
        """Median and best time from fork to the whole first screen."""
        p = self.run(argv, env)
        frame = p.settle(0.3)
        p.send(end_key)
        self.end(p)
        times = []
        for _ in range(runs):
            p = self.run(argv, env)
            arrived = p.read_bytes(len(frame))
            if p.out != frame:
                raise RuntimeError("the first screen differs from run to run")
            p.send(end_key)
            self.end(p)
            times.append(arrived - p.start)
        return statistics.median(times), min(times), len(frame)

    def startup(self, runs=40):
        dv = self.first_frame([self.dvgen], b"\x1b", runs)
        # The reference reads its key in the terminal's line mode.
        ref = self.first_frame([self.ref], b"\r", runs)
        print("Start-up to the first prompt (median / best of %d, bytes of the first screen)" % runs)
        print("  dvgen      %s / %s, %d bytes" % (ms(dv[0]), ms(dv[1]), dv[2]))
        print("  reference  %s / %s, %d bytes (one write)" % (ms(ref[0]), ms(ref[1]), ref[2]))
        ratio = dv[0] / ref[0]
        print("  ratio      %.2f (median), %.2f (best); target within 1.5: %s" %
              (ratio, dv[1] / ref[1], verdict(ratio <= 1.5)))
        # The reference's one write is the floor of the first paint: the
        # alternate screen, a clear, the text and the cursor.
        print("  first paint %d bytes, %.2fx the reference's; target within 1.4x: %s" %
              (dv[2], dv[2] / ref[2], verdict(dv[2] <= 1.4 * ref[2])))

    # --- bytes per key -----------------------------------------------------

    def least_changes(self, names):
        """Per key: (cells, their bytes, runs along rows, cursor moved), from frames.cpp."""
        folder = tempfile.mkdtemp(prefix="frames-", dir=self.root)
        try:
            out = subprocess.run([self.frames, folder] + ["%x" % key(n)[1] for n in names],
                                 check=True, capture_output=True, text=True).stdout
        finally:
            shutil.rmtree(folder)
        rows = [list(map(int, line.split())) for line in out.splitlines()
                if not line.startswith("#")]
        return {r[0]: r[1:] for r in rows}

    def key_bytes(self, names, watch, title):
        """Sends the keys one at a time and counts the bytes each brings.
        watch: (index, label, target) with target None (the bound below),
        a number (sent within that many times the floor) or "=N" (N bytes)."""
        least = self.least_changes(names)
        p = self.run()
        p.settle(0.3)
        sent = []
        for i, name in enumerate(names):
            p.send(key(name)[0])
            sent.append(len(p.settle(0.1)))
        # Alt-Q leaves without saving; at the name prompt it only ends the prompt.
        p.send(b"\x1bq")
        p.settle(0.05)
        p.send(b"\x1bq")
        self.end(p)
        self.clean()
        print(title)
        print("  changed: the cells the key changes, their UTF-8 bytes, their runs along a row;")
        print("  bound: those bytes and a cursor move (at most 8 bytes) per run and for the cursor;")
        print("  floor: the least a terminal can be sent with counted moves (3 bytes and the digits),")
        print("  one-byte steps (CR, LF, a cell written again), a 3-byte erase, or a clear first")
        print("  %-22s %6s %8s %6s %5s %7s %6s %6s %6s" %
              ("key", "sent", "changed", "bytes", "runs", "cursor", "bound", "floor", "ratio"))
        for i, label, target in watch:
            cells, glyph, runs, moved, floor = least[i]
            bound = glyph + 8 * (runs + moved)
            ratio = sent[i] / floor if floor else float(sent[i] == 0)
            if target is None:
                goal, met = "within the bound", sent[i] <= bound
            elif isinstance(target, str):
                goal, met = "%s byte" % target[1:], sent[i] == int(target[1:])
            else:
                goal, met = "within %.2fx the floor" % target, ratio <= target
            print("  %-22s %6d %8d %6d %5d %7s %6d %6d %6.2f  target %s: %s" %
                  (label, sent[i], cells, glyph, runs, "moved" if moved else "stays", bound,
                   floor, ratio, goal, verdict(met)))
        return sent, least

    def typing(self):
        name = "Club members"
        names = ["Enter"] + list(name)
        watch = [(1, "first character (%s)" % name[0], None)] + \
            [(i + 1, "character %d (%s)" % (i + 1, c), None)
             for i, c in enumerate(name) if i in (1, 2, 6)]
        sent, _ = self.key_bytes(names, watch,
                                 "Bytes sent per character typed at the name prompt")
        rest = sent[2:]
        print("  mean over characters 2 to %d: %.2f bytes" % (len(name), sum(rest) / len(rest)))

    def pages(self):
        names = ["Enter", "Enter", "Down", "PgDn", "PgDn"]
        self.key_bytes(names, [(1, "page 1 paint", 1.1), (2, "Down on page 1", "=1"),
                               (3, "PgDn page 1 to 2", 1.05), (4, "PgDn page 2 to 3", 1.05)],
                       "Bytes sent for the pages and the moves between and inside them")

    # --- Esc --------------------------------------------------------------

    def esc_to_end(self, runs, env=None):
        """Median and worst time from Esc at the file prompt to the end."""
        times = []
        for _ in range(runs):
            p = self.run(env=env)
            p.settle(0.1)
            t0 = now()
            p.send(b"\x1b")
            times.append(self.end(p) - t0)
        return statistics.median(times), max(times)

    def esc(self, runs=30):
        times = self.esc_to_end(runs)
        print("Esc at the file prompt to the end of the program (median / worst of %d): %s / %s;"
              " target 50 ms: %s" % (runs, ms(times[0]), ms(times[1]), verdict(times[1] <= 0.05)))
        # A terminal that speaks the keyboard protocol: it answers the query
        # in the first paint, is asked to send Esc as CSI 27 u, and does.
        times = []
        for _ in range(runs):
            p = self.run()
            p.settle(0.05)
            if b"\x1b[?u" not in p.out:
                raise RuntimeError("the first paint does not ask about the keyboard protocol")
            p.send(b"\x1b[?0u\x1b[?62;22c")
            p.settle(0.05)
            if b"\x1b[>1u" not in p.out:
                raise RuntimeError("the flag was not pushed")
            t0 = now()
            p.send(b"\x1b[27u")
            times.append(self.end(p) - t0)
        print("  the same on a terminal that speaks the keyboard protocol (CSI 27 u): %s / %s;"
              " target 1 ms: %s" % (ms(statistics.median(times)), ms(max(times)),
                                   verdict(statistics.median(times) <= 0.001)))

    # --- inside tmux --------------------------------------------------------

    def tmux(self, runs=40):
        """What the pane's allow-passthrough costs: dvgen told it runs in
        pane %0 of a tmux server of the benchmark's own (TMUX, TMUX_PANE,
        TERM=screen) reads and sets it at start and gives it back at the
        end; beside the same without TMUX_PANE, which runs no tmux."""
        if shutil.which("tmux") is None:
            print("Inside tmux: tmux is not installed; left out")
            return
        socket = "dvgen-bench-%d" % os.getpid()
        command = ["tmux", "-L", socket, "-f", "/dev/null"]
        subprocess.run(command + ["new-session", "-d", "-x", "80", "-y", "25", "sleep 600"],
                       check=True, timeout=10)
        try:
            path = subprocess.run(command + ["display", "-p", "#{socket_path}"], check=True,
                                  capture_output=True, text=True, timeout=10).stdout.strip()
            outside = {"TERM": "screen", "TMUX": path + ",0,0"}
            inside = dict(outside, TMUX_PANE="%0")
            plain = self.first_frame([self.dvgen], b"\x1b", runs, outside)
            pane = self.first_frame([self.dvgen], b"\x1b", runs, inside)
            plain_end = self.esc_to_end(runs, outside)
            pane_end = self.esc_to_end(runs, inside)
        finally:
            subprocess.run(command + ["kill-server"], timeout=10, stderr=subprocess.DEVNULL)
        print("Inside tmux (TERM=screen), median / best of %d:" % runs)
        print("  start-up, the pane's allow-passthrough read and set  %s / %s" %
              (ms(pane[0]), ms(pane[1])))
        print("  start-up, no pane named (no tmux run)                 %s / %s; %s more" %
              (ms(plain[0]), ms(plain[1]), ms(pane[0] - plain[0])))
        print("  Esc to the end, the pane's setting given back         %s (worst %s)" %
              (ms(pane_end[0]), ms(pane_end[1])))
        print("  Esc to the end, no pane named                         %s (worst %s); %s more" %
              (ms(plain_end[0]), ms(plain_end[1]), ms(pane_end[0] - plain_end[0])))

    # --- saving -----------------------------------------------------------

    def save_once(self, size, answer):
        """One session that saves a file of `size` bytes: the time from the answer to the end."""
        path = os.path.join(self.folder, "list.dvl")
        with open(path, "wb") as f:
            f.write(valid_record())
            f.truncate(size)
        p = self.run()
        p.settle(0.1)
        p.send(b"list.dvl\r")
        p.settle(0.05)
        p.send(b"\r")
        p.settle(0.05)
        p.send(b"\x1bx")
        p.settle(0.05)
        t0 = now()
        p.send(answer)
        took = self.end(p) - t0
        if p.status != 0:
            raise RuntimeError("the save failed")
        expect = RECORD_SIZE if answer == b"y" else size
        if os.path.getsize(path) != expect:
            raise RuntimeError("the file is %d bytes" % os.path.getsize(path))
        self.clean()
        return took

    def saving(self, runs=20):
        big = 2 * 1024 ** 3 + RECORD_SIZE
        cases = [("no list data, n", RECORD_SIZE, b"n"),
                 ("2 GiB sparse list data, n", big, b"n"),
                 ("2 GiB sparse list data, y (cut)", big, b"y")]
        times = {label: [] for label, _, _ in cases}
        for _ in range(runs):  # in turn, so that a slow spell of the disk hits all alike
            for label, size, answer in cases:
                times[label].append(self.save_once(size, answer))
        print("Save, from the answer to the end of the program (median / worst of %d)" % runs)
        for label, _, _ in cases:
            print("  %-32s %s / %s" % (label, ms(statistics.median(times[label])),
                                      ms(max(times[label]))))
        ratio = statistics.median(times[cases[1][0]]) / statistics.median(times[cases[0][0]])
        print("  ratio of 2 GiB to none, answered n: %.2f; target the same time" % ratio)

    # --- memory -----------------------------------------------------------

    def memory(self):
        p = self.run()
        p.settle(0.1)
        p.send(b"whole.dvl\r")
        p.send(b"Whole session\r")
        p.settle(0.1)
        for _ in range(10):
            p.send(b"\x1b[6~")
            p.settle(0.05)
        p.send(b"\x1bx")
        p.settle(0.05)
        p.send(b"n")
        self.end(p)
        self.clean()
        print("Peak memory (ru_maxrss of RUSAGE_CHILDREN), target at most 2048 KiB: %s" %
              verdict(max(p.max_rss_kib, self.peak_kib) <= 2048))
        print("  a whole session, all 11 pages and a save  %d KiB" % p.max_rss_kib)
        print("  the largest of every dvgen run above      %d KiB" % self.peak_kib)


SECTIONS = ["startup", "typing", "pages", "esc", "tmux", "saving", "memory"]


def main():
    if len(sys.argv) < 2 or any(a not in SECTIONS for a in sys.argv[2:]):
        sys.exit("usage: terminal_bench.py BUILD-FOLDER [%s...]" % "|".join(SECTIONS))
    b = Bench(os.path.abspath(sys.argv[1]))
    try:
        for i, name in enumerate(sys.argv[2:] or SECTIONS):
            if i > 0:
                print()
            getattr(b, name)()
    finally:
        shutil.rmtree(b.root, ignore_errors=True)


if __name__ == "__main__":
    main()
