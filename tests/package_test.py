"""The Debian package: built with CPack from the build folder, it holds both
programs, both manual pages and dvtool's bash completion, and names its
maintainer and the libraries it needs."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None

WANTED = [
    "./usr/bin/dvgen",
    "./usr/bin/dvtool",
    "./usr/share/man/man1/dvgen.1",
    "./usr/share/man/man1/dvtool.1",
    "./usr/share/bash-completion/completions/dvtool",
]


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="dvgen-package-")
        r = subprocess.run(["cpack", "-G", "DEB", "--config",
                            os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.out],
                           capture_output=True, text=True, timeout=240)
        if r.returncode != 0:
            raise AssertionError("cpack failed:\n" + r.stdout + r.stderr)
        debs = [f for f in os.listdir(cls.out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.out, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_the_files(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True,
                                 check=True).stdout
        # Each line: mode owner size date time path [-> target]
        paths = {line.split()[5] for line in listing.splitlines() if line.strip()}
        for path in WANTED:
            self.assertIn(path, paths)
        programs = [line for line in listing.splitlines() if "/usr/bin/" in line
                    and not line.endswith("/")]
        for line in programs:
            self.assertTrue(line.startswith("-rwxr-xr-x"), line)

    def test_the_control_fields(self):
        def field(name):
            return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True,
                                  text=True, check=True).stdout.strip()
        self.assertEqual(field("Package"), "dvgen")
        self.assertIn("@", field("Maintainer"))
        self.assertIn("libc6", field("Depends"), "the libraries come from dpkg-shlibdeps")
        self.assertTrue(os.path.basename(self.deb).startswith("dvgen_" + field("Version")))

    def test_the_completion_is_bash(self):
        out = tempfile.mkdtemp(dir=self.out)
        subprocess.run(["dpkg-deb", "-x", self.deb, out], check=True)
        script = os.path.join(out, "usr/share/bash-completion/completions/dvtool")
        subprocess.run(["bash", "-n", script], check=True)
        # Loaded into a shell, it completes dvtool's commands.
        probe = ('source "$1"; COMP_WORDS=(dvtool s); COMP_CWORD=1; _dvtool; '
                 'printf "%s\\n" "${COMPREPLY[@]}"')
        r = subprocess.run(["bash", "-c", probe, "bash", script], capture_output=True, text=True,
                           check=True)
        self.assertEqual(sorted(r.stdout.split()), ["set", "show"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: %s BUILD-FOLDER" % sys.argv[0])
    BUILD = os.path.abspath(sys.argv[1])
    if shutil.which("dpkg-deb") is None or shutil.which("cpack") is None:
        print("dpkg-deb or cpack missing; skipping", file=sys.stderr)
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
