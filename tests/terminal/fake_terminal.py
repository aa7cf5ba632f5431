"""dvgen on a pty whose other side plays the terminal: it reads all that the
program writes and answers its keyboard-protocol query, as a terminal that
speaks the protocol or as one that answers only the device attributes."""

import fcntl
import os
import pty
import select
import struct
import termios
import time

import harness

ASK = b"\x1b[?u"


class FakeTerminal:
    """dvgen on a pty; this side reads all it writes and answers its query."""

    def __init__(self, folder, speaks_protocol, extra_env=None, argv=()):
        """`extra_env` is added to the program's environment, `argv` follows
        its name."""
        self.speaks = speaks_protocol
        self.out = b""
        self.answered = False
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(folder)
                env = dict(os.environ, TERM="xterm-256color", **(extra_env or {}))
                env.pop("ESCDELAY", None)
                os.execve(harness.DVGEN, [harness.DVGEN, *argv], env)
            finally:
                os._exit(127)
        self.status = None

    def pump(self, seconds):
        """Reads for that long, or until the program ends; answers the query."""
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
                if not self.answered and ASK in self.out:
                    self.answered = True
                    reply = (b"\x1b[?0u" if self.speaks else b"") + b"\x1b[?62;22c"
                    os.write(self.fd, reply)
        return None

    def wait_for(self, text, seconds=harness.WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while text not in self.out:
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; got %r" % (text, self.out[-300:]))
            if self.pump(0.02) is not None:
                raise AssertionError("the program ended before %r" % text)

    def send(self, data):
        os.write(self.fd, data)

    def reap(self):
        if self.status is None:
            _, status = os.waitpid(self.pid, 0)
            self.status = os.waitstatus_to_exitcode(status)
        return self.status

    def end(self, seconds=harness.WAIT_SECONDS):
        """Reads until the program has ended; its exit status."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.pump(0.05) is not None:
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
