"""Ends the tmux servers of a test process that did not end them itself.

A tmux server leaves the process tree of the test that started it (it
becomes a daemon), and so does everything that runs in it, dvgen among
them: when CTest kills a test that ran over its time, it kills that test's
process and its children, and the test's own clean-up never runs. This
process leaves the tree too. It reads, on its standard input, a pipe whose
other end only the test process holds, lines of the forms

    watch SOCKET WORK         a server of that socket name is being started,
                              with the folder WORK of its session's files
    server SOCKET PID PATH    ...and runs as process PID, on socket file PATH
    drop SOCKET               ...and the test has ended it itself

and when the pipe closes, however the test process ended, it kills every
server still watched (and first every process below it) and removes its
socket file and its session's folder. A server is killed only when it is still the process that
the test started for that socket: no other test's server, and no user's.

Started by harness.py as `python3 reaper.py`; it forks at once, so that the
process the test waits for ends and this one runs on outside its tree.
"""

import os
import shutil
import signal
import subprocess
import sys
import time


def children():
    """{ppid: [pid, ...]} from /proc."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        found.setdefault(ppid, []).append(int(entry))
    return found


def descendants(root):
    """The pids of every process below root, deepest last."""
    below = children()
    found, todo = [], [root]
    while todo:
        for child in below.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def is_server_of(pid, socket):
    """Whether process pid is a tmux started with -L socket (its command line
    is the one of the tmux command that started the server)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        return False
    want = socket.encode()
    return any(a == b"-L" and b == want for a, b in zip(argv, argv[1:]))


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


def server_of(socket):
    """The pid of the server on that socket, asked over the socket itself,
    for a server that started but was not yet reported."""
    env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}
    try:
        r = subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "display", "-p", "#{pid}"],
                           env=env, capture_output=True, text=True, timeout=5)
        return int(r.stdout.strip()) if r.returncode == 0 else None
    except (OSError, ValueError, subprocess.SubprocessError):
        return None


def end_server(socket, pid, path):
    if pid is None:
        pid = server_of(socket)
    if pid is None or not is_server_of(pid, socket):
        return
    # What runs in the panes first (the wrapper shell, dvgen, what runs in
    # front of it), while they are still below the server; a few rounds,
    # for a process that was being started.
    for _ in range(5):
        below = descendants(pid)
        if not below:
            break
        for child in below:
            kill(child)
        time.sleep(0.01)
    kill(pid)
    if path:
        try:
            os.unlink(path)
        except OSError:
            pass


def watch(pipe):
    servers = {}  # socket name: [server pid or None, socket file or None, work folder]
    pending = b""
    while True:
        data = os.read(pipe, 4096)
        if not data:
            break
        pending += data
        *lines, pending = pending.split(b"\n")
        for line in lines:
            what, _, rest = line.decode().partition(" ")
            if what == "watch":
                socket, _, work = rest.partition(" ")
                servers[socket] = [None, None, work]
            elif what == "server":
                socket, pid, path = rest.split(" ", 2)
                if socket in servers:
                    servers[socket][:2] = [int(pid), path]
            elif what == "drop":
                servers.pop(rest, None)
    for socket, (pid, path, work) in servers.items():
        end_server(socket, pid, path)
        if work:
            shutil.rmtree(work, ignore_errors=True)


def main():
    if os.fork() != 0:
        os._exit(0)
    # Outside the test's tree now (a child of init, or of the nearest
    # subreaper); standard output and error lead nowhere that CTest waits on.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    watch(sys.stdin.fileno())


if __name__ == "__main__":
    main()
