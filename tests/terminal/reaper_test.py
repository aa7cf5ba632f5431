"""A test process that ends without its clean-up (CTest kills one that runs
over its time; SIGKILL; SIGTERM, after which Python runs no finally) leaves
no tmux server and no dvgen behind: each session's server, and all that
runs in it, are gone within two seconds. Another test's server, started on
a socket of its own, goes on running."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
GONE_WITHIN = 2.0  # seconds

# A test process as the others are: a session with dvgen at its first
# prompt, whose server, pids and files it writes to a file, then waits for
# good.
CHILD = """
import json, os, sys, time
sys.path.insert(0, sys.argv[1])
import harness
harness.DVGEN = sys.argv[2]
folder, info = sys.argv[3], sys.argv[4]
t = harness.Terminal(folder)
t.wait_row(3, "DOS filename?")
with open(info + ".tmp", "w") as f:
    json.dump({"server": t.server_pid, "program": t.program_pid(), "socket": t.socket_path,
               "work": t.work}, f)
os.rename(info + ".tmp", info)
time.sleep(600)
"""

# A CTest project whose one test is that process, with a timeout it runs over.
PROJECT = """cmake_minimum_required(VERSION 3.13)
project(overtime NONE)
enable_testing()
add_test(NAME overtime COMMAND [==[%s]==] [==[%s]==] [==[%s]==] [==[%s]==] [==[%s]==]
                               [==[%s]==])
set_tests_properties(overtime PROPERTIES TIMEOUT %d)
"""
CTEST_TIMEOUT = 6  # seconds: time enough to reach the first prompt on a loaded machine


def wait_info(path, alive):
    """The child's report, once it has written it; alive() tells whether it
    still can."""
    deadline = time.monotonic() + 30
    while not os.path.exists(path):
        if time.monotonic() > deadline or not alive():
            raise AssertionError("the test process did not reach the first prompt")
        time.sleep(0.01)
    with open(path) as f:
        return json.load(f)


def gone(pid):
    return harness.process_state(pid) in (None, "Z", "X")


class EndedWithoutItsCleanUp(unittest.TestCase):
    def test_its_server_and_dvgen_are_gone_and_another_server_stays(self):
        with tempfile.TemporaryDirectory() as folder, harness.Terminal(folder) as other:
            other.wait_row(3, "DOS filename?")
            ways = [("SIGKILL", self.killed(signal.SIGKILL)),
                    ("SIGTERM", self.killed(signal.SIGTERM)),
                    ("CTest's timeout", self.over_ctest_timeout)]
            for (name, _), error in harness.run_parallel(ways, self.one_way):
                with self.subTest(way=name):
                    if error is not None:
                        raise error
            self.assertFalse(gone(other.server_pid), "another test's server runs on")
            self.assertTrue(other.running())
            other.type("x")
            other.wait_row(3, "DOS filename? x")

    def one_way(self, way):
        _, end = way
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as files:
            info = end(folder, files)
            deadline = time.monotonic() + GONE_WITHIN
            left = {}
            while True:
                left = {"tmux server": not gone(info["server"]),
                        "dvgen": not gone(info["program"]),
                        "socket file": os.path.exists(info["socket"]),
                        "session folder": os.path.exists(info["work"])}
                if not any(left.values()) or time.monotonic() > deadline:
                    break
                time.sleep(0.01)
            self.assertEqual([what for what, there in left.items() if there], [],
                             "left behind %.1f s after the test process ended" % GONE_WITHIN)

    def child_argv(self, folder, info):
        return [sys.executable, "-c", CHILD, HERE, harness.DVGEN, folder, info]

    def killed(self, sig):
        def end(folder, files):
            info_path = os.path.join(files, "info")
            child = subprocess.Popen(self.child_argv(folder, info_path),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                info = wait_info(info_path, lambda: child.poll() is None)
            except AssertionError:
                child.kill()
                raise AssertionError(child.communicate(timeout=30)[1].decode())
            child.send_signal(sig)
            child.communicate(timeout=30)
            self.assertEqual(child.returncode, -sig)
            return info
        return end

    def over_ctest_timeout(self, folder, files):
        for tool in ("cmake", "ctest"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest("%s is not installed" % tool)
        source, build = os.path.join(files, "source"), os.path.join(files, "build")
        os.mkdir(source)
        info_path = os.path.join(files, "info")
        child = os.path.join(source, "child.py")
        with open(child, "w") as f:
            f.write(CHILD)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT % (sys.executable, child, HERE, harness.DVGEN, folder, info_path,
                               CTEST_TIMEOUT))
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, capture_output=True,
                       timeout=60)
        ctest = subprocess.Popen(["ctest", "--output-on-failure"], cwd=build,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            info = wait_info(info_path, lambda: ctest.poll() is None)
        finally:
            out = ctest.communicate(timeout=CTEST_TIMEOUT + 30)[0].decode()
        self.assertIn("Timeout", out)
        return info


if __name__ == "__main__":
    harness.main()
