"""The Debian package: built with CPack from the build folder, it holds both
programs, both manual pages and dvtool's bash completion, and names its
maintainer and the libraries it needs. Debian's own checker finds nothing
wrong with it, and its programs are stripped and hardened."""

import gzip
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
    "./usr/share/man/man1/dvgen.1.gz",
    "./usr/share/man/man1/dvtool.1.gz",
    "./usr/share/bash-completion/completions/dvtool",
    "./usr/share/doc/dvgen/copyright",
    "./usr/share/doc/dvgen/changelog.gz",
]
PROGRAMS = ["usr/bin/dvgen", "usr/bin/dvtool"]


def readelf(*args):
    return subprocess.run(["readelf", "-W"] + list(args), capture_output=True, text=True,
                          check=True).stdout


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

    def test_lintian_finds_no_error_or_warning(self):
        r = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-cfg", self.deb],
                           capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_the_programs_are_stripped_and_hardened(self):
        out = tempfile.mkdtemp(dir=self.out)
        subprocess.run(["dpkg-deb", "-x", self.deb, out], check=True)
        for program in PROGRAMS:
            with self.subTest(program=program):
                path = os.path.join(out, program)
                sections = readelf("-S", path)
                self.assertFalse(".debug_" in sections, "debug sections are left in")
                self.assertTrue("BIND_NOW" in readelf("-d", path), "not linked with -z now")
                self.assertTrue("GNU_RELRO" in readelf("-l", path), "no RELRO segment")
                # _FORTIFY_SOURCE turns the checked calls into their _chk forms.
                self.assertRegex(readelf("--dyn-syms", path), r"__\w+_chk\b")

    def test_the_manual_pages_pass_mandoc_lint(self):
        out = tempfile.mkdtemp(dir=self.out)
        subprocess.run(["dpkg-deb", "-x", self.deb, out], check=True)
        for name in ("dvgen.1", "dvtool.1"):
            with self.subTest(page=name):
                page = os.path.join(out, name)
                with gzip.open(os.path.join(out, "usr/share/man/man1", name + ".gz")) as f, \
                        open(page, "wb") as to:
                    to.write(f.read())
                r = subprocess.run(["mandoc", "-T", "lint", page], capture_output=True,
                                   text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_the_completion_is_bash(self):
        out = tempfile.mkdtemp(dir=self.out)
        subprocess.run(["dpkg-deb", "-x", self.deb, out], check=True)
        script = os.path.join(out, "usr/share/bash-completion/completions/dvtool")
        subprocess.run(["bash", "-n", script], check=True)
        # Loaded into a shell after bash-completion, whose helpers it uses,
        # it completes dvtool's commands.
        probe = ('source /usr/share/bash-completion/bash_completion; source "$1"; '
                 'COMP_WORDS=(dvtool s); COMP_CWORD=1; COMP_LINE="dvtool s"; COMP_POINT=8; '
                 '_dvtool; printf "%s\\n" "${COMPREPLY[@]}"')
        r = subprocess.run(["bash", "-c", probe, "bash", script], capture_output=True, text=True,
                           check=True)
        self.assertEqual(sorted(r.stdout.split()), ["set", "show"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: %s BUILD-FOLDER" % sys.argv[0])
    BUILD = os.path.abspath(sys.argv[1])
    missing = [p for p in ("dpkg-deb", "cpack", "lintian", "readelf", "file", "mandoc")
               if shutil.which(p) is None]
    if missing:
        # On CI the package's tools belong to the set-up.
        if os.environ.get("CI"):
            print("missing %s, and CI is set: failing instead of skipping" % " ".join(missing),
                  file=sys.stderr)
            sys.exit(1)
        print("missing %s; skipping" % " ".join(missing), file=sys.stderr)
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
