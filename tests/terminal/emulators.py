"""The dvgen binary in a real terminal emulator (xterm, mlterm, kitty,
rxvt-unicode), or in GNU screen or tmux inside one, on an
X server of its own (Xvfb), driven by X key events (xdotool).

Each Emulator starts its own Xvfb on a free display (-displayfd) and the
emulator in its default configuration (a fresh HOME, no X resources) at
80 x 25, running inside.py, which runs the program and logs what it writes.
Keys go to the focused window through the XTEST extension, as a keyboard's
would (xterm drops synthetic events sent to a window). Every process the test
starts is ended on every way out: each is killed when the test process dies
(PR_SET_PDEATHSIG), the test process adopts whatever they leave behind
(PR_SET_CHILD_SUBREAPER), and close() kills every process below it.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import harness

INSIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "inside.py")
START_SECONDS = 30.0  # an emulator on a software renderer, on a loaded machine
KEY_DELAY_MS = "20"

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)

# What each emulator needs besides itself, and how it is started at 80 x
# `rows` in its default configuration, running argv.
EMULATORS = {
    "xterm": lambda argv, rows: ["xterm", "-geometry", "80x%d" % rows, "-e", *argv],
    "mlterm": lambda argv, rows: ["mlterm", "--geometry=80x%d" % rows, "-e", *argv],
    "kitty": lambda argv, rows: ["kitty", "--config", "NONE", "-o", "initial_window_width=80c",
                                 "-o", "initial_window_height=%dc" % rows, "-o",
                                 "remember_window_size=no", *argv],
    "urxvt": lambda argv, rows: ["urxvt", "-geometry", "80x%d" % rows, "-e", *argv],
}
# The multiplexers that may run between the emulator and the program, in
# their default configuration but for `conf` (tmux's lines; screen reads
# none), each with its sockets in the test's own folder. tmux's status line
# takes a row: its window is one row taller.
MULTIPLEXERS = {
    "screen": lambda work, conf: ["screen", "-c", "/dev/null"],
    "tmux": lambda work, conf: ["tmux", "-f", conf, "new-session"],
}
EXTRA_ROWS = {"screen": 0, "tmux": 1}
NEEDS = ["Xvfb", "xdotool", *EMULATORS, *MULTIPLEXERS]


def _die_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    os.setsid()


def end_everything_below_us():
    """Kills every process below this one and reaps it."""
    for _ in range(50):
        pids = harness.descendants(os.getpid())
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 1
        while time.monotonic() < deadline:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                time.sleep(0.01)
    raise AssertionError("processes left running: %r" % harness.descendants(os.getpid()))


class Emulator:
    """One X server with one emulator window running dvgen in `folder`."""

    def __init__(self, name, folder, env=None, inside=None, conf="", options=()):
        """`env` is added to the emulator's environment (a locale); `inside`
        names a multiplexer that runs the program, with `conf` its
        configuration; `options` go on the emulator's command line (the
        user's own settings)."""
        self.name = name
        self.work = tempfile.mkdtemp(prefix="dvgen-x-")
        self.home = os.path.join(self.work, "home")
        os.mkdir(self.home, 0o700)
        try:
            self.display = self._start_x()
            self.env = self._env()
            self.env.update(env or {})
            argv = [sys.executable, INSIDE, self.work, harness.DVGEN]
            rows = 25
            if inside is not None:
                argv = self._multiplexer(inside, conf) + argv
                rows += EXTRA_ROWS[inside]
            command = EMULATORS[name](argv, rows)
            command[1:1] = options
            with self._log("emulator") as log:
                self.emulator = subprocess.Popen(
                    command, cwd=folder, env=self.env,
                    preexec_fn=_die_with_parent, stdin=subprocess.DEVNULL, stdout=log,
                    stderr=subprocess.STDOUT)
            self.window = self._find_window()
            self.xdotool("windowfocus", "--sync", self.window)
        except BaseException:
            self.close()
            raise

    def _multiplexer(self, name, conf):
        sockets = os.path.join(self.work, "sockets")
        os.mkdir(sockets, 0o700)
        self.env.update(SCREENDIR=sockets, TMUX_TMPDIR=sockets)
        path = os.path.join(self.work, "tmux.conf")
        with open(path, "w") as f:
            f.write(conf)
        return MULTIPLEXERS[name](self.work, path)

    def tmux(self, *args):
        """A command to the tmux server that runs the program (inside="tmux")."""
        r = subprocess.run(["tmux", *args], env=self.env, capture_output=True, text=True,
                           timeout=10)
        if r.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def pane_passthrough(self):
        """The allow-passthrough of the program's pane, its own: None where
        it has none."""
        shown = self.tmux("show-options", "-p", "-t", "%0", "allow-passthrough").split()
        return shown[1] if shown else None

    def _log(self, what):
        return open(os.path.join(self.work, what + ".log"), "wb")

    def _start_x(self):
        read_end, write_end = os.pipe()
        try:
            with self._log("xvfb") as log:
                self.xserver = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset"],
                    pass_fds=[write_end], preexec_fn=_die_with_parent,
                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            os.close(write_end)
            write_end = -1
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise AssertionError("Xvfb did not start: " + self.log_tail("xvfb"))
                number += chunk
            return ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)

    def _env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "KITTY", "WAYLAND", "XENVIRONMENT", "XAPPLRESDIR",
                                    "TMUX", "ESCDELAY", "LC_", "LANG", "TERM"))}
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        env.update(DISPLAY=self.display, HOME=self.home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), LANG="C.UTF-8",
                   LIBGL_ALWAYS_SOFTWARE="1")
        env.pop("SHELL", None)
        return env

    def _find_window(self):
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.emulator.poll() is not None:
                raise AssertionError("%s ended at start: %s" % (self.name,
                                                                 self.log_tail("emulator")))
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                   env=self.env, capture_output=True, text=True, timeout=10)
            windows = found.stdout.split()
            if windows:
                return windows[0]
            time.sleep(0.05)
        raise AssertionError("no %s window appeared: %s" % (self.name, self.log_tail("emulator")))

    def log_tail(self, what):
        try:
            with open(os.path.join(self.work, what + ".log"), "rb") as f:
                return f.read()[-600:].decode(errors="replace").strip()
        except OSError:
            return ""

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL)

    def keys(self, *names):
        """Key presses, as the keyboard would give them to the focused window."""
        self.xdotool("key", "--delay", KEY_DELAY_MS, *names)

    def wheel(self, button, times):
        """Turns the mouse wheel over the window: button 4 up, 5 down."""
        self.xdotool("mousemove", "--window", self.window, "200", "150")
        self.xdotool("click", "--repeat", str(times), "--delay", "100", str(button))

    def type(self, text):
        self.xdotool("type", "--delay", KEY_DELAY_MS, text)

    def note(self, name, timeout=START_SECONDS):
        """What inside.py noted as `name`, once it is there."""
        path = os.path.join(self.work, name)
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise AssertionError("%s: no %s; the program wrote %r" % (self.name, name,
                                                                          self.output()[-300:]))
            if self.emulator.poll() is not None and not os.path.exists(path):
                raise AssertionError("%s ended before %s: %s" % (self.name, name,
                                                                 self.log_tail("emulator")))
            time.sleep(0.02)
        with open(path, "rb") as f:
            return f.read()

    def output(self, which="out"):
        """What the program wrote so far; with "in", what the terminal sent it."""
        try:
            with open(os.path.join(self.work, which), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def wait_output(self, data, after=0, timeout=harness.WAIT_SECONDS):
        """Waits until the program has written `data` past offset `after`;
        the offset just after it. The emulator is then given a moment to
        show it, since keys that overtake what the program wrote would be
        sent in the emulator's older state."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.output()
            at = out.find(data, after)
            if at >= 0:
                time.sleep(0.1)
                return at + len(data)
            if time.monotonic() > deadline:
                raise AssertionError("%s: timed out waiting for %r; the program wrote %r"
                                     % (self.name, data, out[-300:]))
            time.sleep(0.02)

    def close(self):
        end_everything_below_us()
        for p in (getattr(self, "emulator", None), getattr(self, "xserver", None)):
            if p is not None:
                p.wait()  # reaped already: this only tells the Popen
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main():
    """Entry point of a test file that drives emulators: fails under CI, and
    skips elsewhere, when one of the programs is missing."""
    _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    # A test stopped from outside (ctest's timeout) still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    missing = [p for p in NEEDS if shutil.which(p) is None]
    if missing:
        reason = "the emulator tests need %s, which %s not installed" % (
            " and ".join(missing), "is" if len(missing) == 1 else "are")
        if os.environ.get("CI"):
            print(reason + ", and CI is set: failing instead of skipping", file=sys.stderr)
            sys.exit(1)
        print(reason + "; skipping", file=sys.stderr)
        sys.exit(harness.SKIP)
    harness.main(needs_tmux=False)
