"""Runs the dvgen binary in a detached 80 x 25 tmux session.

Each Terminal has its own tmux server (its own socket), so tests may run in
parallel. The program runs under a small shell wrapper that records the
terminal modes before and after it and its exit status, then keeps the pane
alive so that the screen the shell is left with can be read. Every wait polls
the pane against a deadline; nothing sleeps a fixed time.
"""

import concurrent.futures
import fcntl
import itertools
import os
import pty
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

# The walk of /proc for the processes below another is the reaper's too.
from reaper import children, descendants  # noqa: F401  (used by the tests through harness)

SKIP = 77  # CTest's SKIP_RETURN_CODE: no tmux here, and CI is not set
DVGEN = None  # the binary under test, set by main()
# A cross build runs the binary through an emulator: DVGEN_EMULATOR holds
# its words, separated by blanks, and they come in front of the binary.
EMULATOR = os.environ.get("DVGEN_EMULATOR", "").split()
WAIT_SECONDS = 10.0

_sockets = itertools.count()

WRAPPER = r"""#!/bin/sh
work=$1
shift
stty -g >"$work/modes.before"
echo 'shell: before dvgen'
"$@"
status=$?
stty -g >"$work/modes.after"
echo $status >"$work/status.tmp" && mv "$work/status.tmp" "$work/status"
echo 'shell: after dvgen'
exec sleep 600
"""


def _tmux_env():
    env = dict(os.environ)
    env.pop("TMUX", None)  # a test run from inside tmux starts its own server
    env.pop("TMUX_PANE", None)
    env.pop("ESCDELAY", None)  # the program's own Esc delay
    return env


class _Reaper:
    """The process that ends this test process's tmux servers when it ends
    without ending them: killed by CTest for running over its time, by
    SIGKILL, or by a signal that Python does not clean up after. It holds
    one end of a pipe and this process the other; see reaper.py."""

    def __init__(self):
        self.lock = threading.Lock()
        self.fd = None

    def say(self, line):
        with self.lock:
            if self.fd is None:
                self.fd = self.start()
            os.write(self.fd, (line + "\n").encode())

    @staticmethod
    def start():
        read_end, write_end = os.pipe()  # neither end is inherited by another program
        try:
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reaper.py")
            # It forks at once, and the fork runs on outside this process's tree.
            subprocess.run([sys.executable, script], stdin=read_end, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True, check=True,
                           timeout=30)
        except BaseException:
            os.close(write_end)
            raise
        finally:
            os.close(read_end)
        return write_end


_reaper = _Reaper()


def _kill_server(socket, socket_path=None):
    """Ends the server and removes its socket file, which tmux leaves behind."""
    subprocess.run(["tmux", "-L", socket, "kill-server"], env=_tmux_env(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    if socket_path:
        try:
            os.unlink(socket_path)
        except OSError:
            pass


class Terminal:
    """One tmux server with one 80 x 25 window running dvgen in `cwd`.

    `prefix`, an argv list, runs in front of the program, inside the wrapper,
    so that what it sets up (a limit, a namespace) reaches the program alone
    and not the shell that records the modes and the status; see in_shell().
    """

    def __init__(self, cwd, program=None, width=80, height=25, prefix=()):
        self.socket = "dvgen-test-%d-%d" % (os.getpid(), next(_sockets))
        self.cwd = cwd
        self.work = tempfile.mkdtemp(prefix="dvgen-term-")
        wrapper = os.path.join(self.work, "run.sh")
        with open(wrapper, "w") as f:
            f.write(WRAPPER)
        argv = ["sh", wrapper, self.work, *prefix, *EMULATOR, program or DVGEN]
        self.socket_path = None
        self.server_pid = None
        try:
            # Whatever way this process ends, the server and what runs in it
            # end with it.
            _reaper.say("watch %s %s" % (self.socket, self.work))
            self.tmux("start-server", ";", "set", "-sg", "escape-time", "10", ";",
                      "new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height),
                      "-c", cwd, " ".join(shlex.quote(a) for a in argv))
            pid, self.socket_path = self.tmux("display", "-p",
                                              "#{pid} #{socket_path}").strip().split(" ", 1)
            self.server_pid = int(pid)
            _reaper.say("server %s %d %s" % (self.socket, self.server_pid, self.socket_path))
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        _kill_server(self.socket, self.socket_path)
        shutil.rmtree(self.work, ignore_errors=True)
        _reaper.say("drop " + self.socket)

    def tmux(self, *args):
        r = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                           env=_tmux_env(), capture_output=True, text=True, timeout=10)
        if r.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    # --- input ---------------------------------------------------------

    def keys(self, *names):
        """tmux key names: Enter, Tab, Down, PageDown, Escape, M-x..."""
        self.tmux("send-keys", "-t", "t", *names)

    def type(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))

    # --- output --------------------------------------------------------

    def screen(self):
        """The pane's rows, trailing blanks removed."""
        return [line.rstrip() for line in self.tmux("capture-pane", "-p", "-t", "t").split("\n")]

    def row(self, r):
        """Row r counted from 1, as the program counts them."""
        rows = self.screen()
        return rows[r - 1] if r <= len(rows) else ""

    def flags(self):
        """(alternate screen on, cursor visible, cursor column, cursor row), counted from 1."""
        out = self.tmux("display", "-p", "-t", "t",
                        "#{alternate_on} #{cursor_flag} #{cursor_x} #{cursor_y}").split()
        return out[0] == "1", out[1] == "1", int(out[2]) + 1, int(out[3]) + 1

    def size(self):
        w, h = self.tmux("display", "-p", "-t", "t", "#{window_width} #{window_height}").split()
        return int(w), int(h)

    def pane_tty(self):
        """The pane's terminal device, the program's standard input and output."""
        return self.tmux("display", "-p", "-t", "t", "#{pane_tty}").strip()

    def wait_flags(self, alt, what):
        """Waits until the alternate screen is on (alt True) or off."""
        deadline = time.monotonic() + WAIT_SECONDS
        while self.flags()[0] != alt:
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the screen:\n%s"
                                     % (what, "\n".join(self.screen())))
            time.sleep(0.01)

    def wait_input_read(self):
        """Waits until the program has read every byte sent to it so far.

        A tmux command round trip first, so that the server has written the
        keys of earlier commands to the pane; then the terminal's input queue
        has to run empty."""
        self.tmux("display", "-p", "-t", "t", "#{pane_pid}")
        tty = self.pane_tty()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            deadline = time.monotonic() + WAIT_SECONDS
            while True:
                waiting = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD,
                                                         struct.pack("i", 0)))[0]
                if waiting == 0:
                    return
                if time.monotonic() > deadline:
                    raise AssertionError("the program left %d bytes of input unread; "
                                         "the screen:\n%s" % (waiting, "\n".join(self.screen())))
                time.sleep(0.01)
        finally:
            os.close(fd)

    def wait_for(self, check, what, timeout=WAIT_SECONDS):
        """Polls check(screen rows) until it holds; fails with the screen."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if check(rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the screen:\n%s"
                                     % (what, "\n".join(rows)))
            time.sleep(0.01)

    def wait_row(self, r, text):
        """Waits until row r starts with text."""
        return self.wait_for(lambda rows: len(rows) >= r and rows[r - 1].startswith(text),
                             "row %d to start with %r" % (r, text))

    def wait_text(self, text):
        return self.wait_for(lambda rows: any(text in line for line in rows),
                             "%r on the screen" % text)

    def wait_cursor(self, col, row):
        deadline = time.monotonic() + WAIT_SECONDS
        while self.flags()[2:] != (col, row):
            if time.monotonic() > deadline:
                raise AssertionError("cursor at %s, expected %s" % (self.flags()[2:], (col, row)))
            time.sleep(0.01)

    # --- the program ---------------------------------------------------

    def status(self, timeout=WAIT_SECONDS):
        """Waits for the program to end and returns its exit status as the shell saw it."""
        path = os.path.join(self.work, "status")
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; the screen:\n"
                                     + "\n".join(self.screen()))
            time.sleep(0.01)
        with open(path) as f:
            return int(f.read())

    def running(self):
        """Whether the program (or the prefix it runs under) has not ended yet."""
        return not os.path.exists(os.path.join(self.work, "status"))

    def modes_before(self):
        """The terminal modes (stty -g) the shell had before the program."""
        with open(os.path.join(self.work, "modes.before")) as f:
            return f.read().strip()

    def modes(self):
        """The terminal modes (stty -g) before and after the program."""
        def read(name):
            with open(os.path.join(self.work, name)) as f:
                return f.read().strip()
        return read("modes.before"), read("modes.after")

    def program_pid(self):
        """The pid of the program: the wrapper shell's one child."""
        shell = int(self.tmux("display", "-p", "-t", "t", "#{pane_pid}"))
        below = children().get(shell)
        if below:
            return below[0]
        raise AssertionError("no program running under the shell")


def tty_modes(tty):
    """The modes of terminal device `tty` as `stty -g` gives them, read from
    outside the program."""
    return subprocess.run(["stty", "-g", "-F", tty], check=True, capture_output=True,
                          text=True, timeout=10).stdout.strip()


def wait_tty_modes(tty, want, what):
    """Waits until terminal `tty` has the modes `want` (as stty -g gives them)."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        got = tty_modes(tty)
        if got == want:
            return
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s: modes %s, expected %s"
                                 % (what, got, want))
        time.sleep(0.01)


def process_state(pid):
    """The state letter of process pid (R, S, T, Z...), or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def wait_state(pid, states, what):
    """Waits until process pid is in one of `states` (letters of /proc/pid/stat)."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        state = process_state(pid)
        if state is not None and state in states:
            return state
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s: process %d in state %s"
                                 % (what, pid, state))
        time.sleep(0.01)


def run_parallel(cases, session, workers=8):
    """Runs session(case) for every case, several at a time (each Terminal has
    its own server). Returns (case, exception or None) in the order of cases,
    for the caller to report under subTest."""
    def one(case):
        try:
            session(case)
        except BaseException as e:  # reported by the caller, in its own thread
            return e
        return None
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(zip(cases, pool.map(one, cases)))


def in_shell(snippet):
    """A Terminal prefix that runs a shell snippet and then the program in the
    same process (exec), so the program keeps the snippet's limits, folder and
    namespace, and program_pid() is the program's pid."""
    return ["sh", "-c", snippet + '\nexec "$0" "$@"']


def wait_ended(pid, timeout=WAIT_SECONDS):
    """Waits until process pid has ended: gone, or a zombie that its new
    parent has not reaped yet."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return
        if state in ("Z", "X"):
            return
        if time.monotonic() > deadline:
            raise AssertionError("process %d still runs (state %s)" % (pid, state))
        time.sleep(0.01)


# --- record files --------------------------------------------------------

RECORD_SIZE = 2142


def le16(value):
    return struct.pack("<h", value)


def record_with_list_data(name=b"Club members", list_data=4096, seed=5):
    """A valid record (version 6) whose pass-through areas hold random bytes
    and whose edited values lie in their ranges, followed by list data."""
    import random

    rnd = random.Random(seed)
    r = bytearray(rnd.randbytes(RECORD_SIZE))
    r[0:26] = name.ljust(26, b"\0")
    r[32:34] = le16(6)
    for i in range(40):
        title = b"Field %d" % (i + 1)
        r[174 + 28 * i:174 + 28 * i + 28] = title.ljust(26, b"\0") + le16(i % 51)
        r[1294 + 2 * i:1296 + 2 * i] = le16((i * 7) % 41)
        r[1680 + i] = i % 11
        r[1982 + 2 * i:1984 + 2 * i] = le16((i * 3) % 41)
    for i in range(7):
        r[2062 + 2 * i:2064 + 2 * i] = le16(i % 2 if i == 4 else i + 1)
    return bytes(r) + rnd.randbytes(list_data)


def alt_x_n(t):
    """Alt-X, then n at the clearing question."""
    t.keys("M-x")
    t.wait_row(1, "Clear Data Base data? (Y/N)")
    t.keys("n")


def open_and_rename(t, name="club.dvl", title="Club members", new_title="Renamed"):
    """At the file prompt: opens `name`, whose title is `title`, gives it
    `new_title`, and waits for page 1 drawn whole."""
    t.wait_row(3, "DOS filename? dove1.dvl")
    t.type(name)
    t.keys("Enter")
    t.wait_row(4, "Orvanta File name? " + title)
    t.type(new_title)
    t.keys("Enter")
    t.wait_for(page_1_whole, "page 1 drawn whole")


def club_file(folder, list_data=3000, name="club.dvl"):
    """Writes a valid record and list data to folder/name; (its path, its bytes)."""
    data = record_with_list_data(list_data=list_data)
    path = os.path.join(folder, name)
    write(path, data)
    return path, data


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# --- pages ---------------------------------------------------------------

HELP_LINE = "PgUp and PgDn to move between entry sections     Alt-X to Exit    Alt-Q to Quit"


def page_1_whole(rows):
    """Whether the rows are page 1 drawn whole."""
    return (rows[0].startswith("Field Title") and rows[1].startswith("1    ")
            and rows[20].startswith("20 ") and rows[24] == HELP_LINE
            and all(r == "" for r in rows[25:]))


def open_page_1(t, name="club.dvl", shown_name="Club members"):
    """Opens an existing file and goes on to page 1; returns the page once it
    is drawn whole, with field 1's title in editing."""
    t.wait_row(3, "DOS filename?")
    t.type(name)
    t.keys("Enter")
    t.wait_row(4, "Orvanta File name? " + shown_name)
    t.keys("Enter")
    rows = t.wait_for(page_1_whole, "page 1 drawn whole")
    t.wait_cursor(6, 2)
    return rows


def with_title(page, title):
    """Page 1's rows with `title` in field 1's 26 title cells (columns 6 to 31)."""
    rows = list(page)
    rows[1] = (rows[1][:5] + title.ljust(26) + rows[1][31:]).rstrip()
    return rows


def wait_page(t, rows, what):
    """Waits until the pane shows exactly `rows`."""
    return t.wait_for(lambda now: now == rows, "%s:\n%s" % (what, "\n".join(rows)))


def left_on_shell(t):
    """What the program left on the shell's screen once it has ended, blank
    rows left out."""
    rows = t.wait_text("shell: after dvgen")
    if "shell: before dvgen" not in rows:
        raise AssertionError("the shell's screen is not back; the screen:\n" + "\n".join(rows))
    between = rows[rows.index("shell: before dvgen") + 1:rows.index("shell: after dvgen")]
    return [r for r in between if r]


# --- on a pty of our own ------------------------------------------------

ASK_FLAGS = b"\x1b[?u"


class PtyTerminal:
    """dvgen on a pty whose other side is this object: it reads all that the
    program writes and answers its keyboard-protocol query, as a terminal
    that speaks the protocol or as one that answers only the device
    attributes. `before_exec` runs in the child, on the pty, just before the
    program starts (to block or ignore signals, set modes); `argv` goes in
    front of the program (a shell that sets a limit), `args` after it; `env`
    is added to its environment (a locale)."""

    def __init__(self, folder, speaks_protocol=False, rows=25, cols=80, before_exec=None,
                 argv=(), term="xterm-256color", env=None, args=()):
        self.speaks = speaks_protocol
        self.out = b""
        self.answered = False
        self.status = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
                os.chdir(folder)
                environment = dict(os.environ, TERM=term)
                environment.pop("ESCDELAY", None)  # the program's own, but where `env` sets it
                # Not the tmux that the tests may run in: its pane is not this pty.
                environment.pop("TMUX", None)
                environment.pop("TMUX_PANE", None)
                environment.update(env or {})
                if before_exec:
                    before_exec()
                program = list(argv) + [DVGEN] + list(args)
                os.execvpe(program[0], program, environment)
            finally:
                os._exit(127)

    def slave(self):
        """The pty's program side, opened here (for tcflow, tcgetattr)."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            try:
                return os.open(os.readlink("/proc/%d/fd/1" % self.pid), os.O_RDWR | os.O_NOCTTY)
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.01)

    def pump(self, seconds):
        """Reads for that long, or until the program ends; answers the query.
        The exit status once it has ended, else None."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.01)
            if r:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    return self.reap()
                self.out += data
                if not self.answered and ASK_FLAGS in self.out:
                    self.answered = True
                    reply = (b"\x1b[?0u" if self.speaks else b"") + b"\x1b[?62;22c"
                    os.write(self.fd, reply)
        return None

    def wait_for(self, text, seconds=WAIT_SECONDS, since=0):
        """Reads until `text` has come (after byte `since` of all output)."""
        deadline = time.monotonic() + seconds
        while text not in self.out[since:]:
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; got %r" % (text, self.out[-300:]))
            if self.pump(0.02) is not None:
                raise AssertionError("the program ended before %r; got %r"
                                     % (text, self.out[-300:]))

    def send(self, data):
        os.write(self.fd, data)

    def resize(self, cols, rows):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def reap(self):
        if self.status is None:
            _, status = os.waitpid(self.pid, 0)
            self.status = os.waitstatus_to_exitcode(status)
        return self.status

    def end(self, seconds=WAIT_SECONDS):
        """Reads until the program has ended; its exit status (negative: the
        signal that ended it). Where this side holds the pty open too, the
        end shows only in the status."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.pump(0.05) is not None:
                return self.status
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
        raise AssertionError("the program did not end; it sent %r" % self.out[-300:])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.status is None:
            os.kill(self.pid, 9)
            self.reap()
        os.close(self.fd)


# --- needs -------------------------------------------------------------

def need_programs(*names):
    """A test, or a class's set-up, that runs these programs: skipped without
    one of them on PATH, which NoSkipOnCI makes a failure under CI."""
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        raise unittest.SkipTest("needs the program%s %s on PATH" % (
            "s" if len(missing) > 1 else "", " and ".join(missing)))


# --- locales -------------------------------------------------------------

def make_locale(folder, source, charset):
    """Makes the locale SOURCE.CHARSET (en_US, ISO-8859-1) into `folder`, for
    LOCPATH; None, or why it cannot be made."""
    if shutil.which("localedef") is None:
        return "localedef is not installed"
    made = subprocess.run(["localedef", "-i", source, "-f", charset,
                           os.path.join(folder, "%s.%s" % (source, charset))],
                          capture_output=True, text=True, timeout=60)
    if made.returncode != 0:
        return "localedef cannot make %s.%s (the locales package holds its sources): %s" % (
            source, charset, " ".join(made.stderr.split()[-12:]))
    return None


# --- running -------------------------------------------------------------

def tmux_works():
    """Whether a tmux server can be started here at all."""
    socket = "dvgen-probe-%d" % os.getpid()
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    try:
        path = subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "sleep 5",
                                      ";", "display", "-p", "#{socket_path}"],
                              env=_tmux_env(), check=True, capture_output=True, text=True,
                              timeout=10).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return False
    _kill_server(socket, path)
    return True


def main(needs_tmux=True):
    """Entry point of a test file: `python3 <file> <path of dvgen>`."""
    global DVGEN
    if len(sys.argv) < 2:
        sys.exit("usage: %s <path of dvgen>" % sys.argv[0])
    DVGEN = os.path.abspath(sys.argv[1])
    if needs_tmux and not tmux_works():
        if os.environ.get("CI"):
            # On a CI machine tmux is part of the set-up: a run that quietly
            # skips every real-terminal test would pass without testing.
            print("tmux cannot be started here, and CI is set: failing instead of skipping",
                  file=sys.stderr)
            sys.exit(1)
        print("tmux cannot be started here; skipping", file=sys.stderr)
        sys.exit(SKIP)
    unittest.main(argv=[sys.argv[0]], verbosity=2,
                  testRunner=unittest.TextTestRunner(resultclass=NoSkipOnCI, verbosity=2))


class NoSkipOnCI(unittest.TextTestResult):
    """On CI every need of a test belongs to the set-up: a test that skips
    itself fails there instead, with its reason."""

    def addSkip(self, test, reason):
        if os.environ.get("CI"):
            try:
                raise AssertionError("skipped, and CI is set: " + reason)
            except AssertionError:
                self.addFailure(test, sys.exc_info())
            return
        super().addSkip(test, reason)
