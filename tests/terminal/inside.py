"""Runs inside a terminal emulator for emulators.py: `inside.py WORK PROGRAM
[ARGS...]`.

It notes the terminal's size, then what one key press sends before the
program runs; runs the program on a pty of its own whose bytes it passes
through both ways unchanged, logging what the program writes (out) and what
the terminal sends it (in); notes the
program's exit status; then notes what one key press sends once it has ended.
Each note is a file in WORK, written whole (renamed into place), so that the
test can wait for it.
"""

import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time
import tty

KEY_SECONDS = 20.0  # how long a key press is waited for
KEY_QUIET = 0.3  # the bytes of one press come together: this much silence ends them


def note(work, name, data):
    path = os.path.join(work, name)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def read_key(work, name):
    """Notes `name`.ready, then the bytes of the next key press as `name`."""
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        note(work, name + ".ready", b"")
        got = b""
        deadline = time.monotonic() + KEY_SECONDS
        while time.monotonic() < deadline:
            wait = KEY_QUIET if got else deadline - time.monotonic()
            readable, _, _ = select.select([0], [], [], max(wait, 0))
            if not readable:
                if got:
                    break
                continue
            got += os.read(0, 256)
        note(work, name, got)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)


def relay(work, argv):
    """Runs argv on a pty of the terminal's size; the exit status."""
    size = fcntl.ioctl(1, termios.TIOCGWINSZ, b"\0" * 8)
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, size)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    note(work, "program.pid", str(pid).encode())
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        with open(os.path.join(work, "out"), "ab", buffering=0) as log, \
                open(os.path.join(work, "in"), "ab", buffering=0) as typed:
            while True:
                readable, _, _ = select.select([0, fd], [], [])
                if fd in readable:
                    try:
                        data = os.read(fd, 65536)
                    except OSError:
                        data = b""
                    if not data:
                        break
                    os.write(1, data)
                    log.write(data)
                if 0 in readable:
                    data = os.read(0, 65536)
                    os.write(fd, data)
                    typed.write(data)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status)


def main():
    work, argv = sys.argv[1], sys.argv[2:]
    rows, cols, _, _ = struct.unpack("HHHH", fcntl.ioctl(1, termios.TIOCGWINSZ, b"\0" * 8))
    note(work, "size", b"%dx%d" % (cols, rows))
    read_key(work, "key.before")
    note(work, "status", str(relay(work, argv)).encode())
    read_key(work, "key.after")


if __name__ == "__main__":
    main()
