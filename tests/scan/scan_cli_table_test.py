#!/usr/bin/env python3
"""pushscan scan's command line, case by case: exit status, the words on stderr, the files left."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, private_sane_config, run_tool, scan_env  # noqa: E402

SANE_DIR = private_sane_config()
PDF, PNG = b"%PDF", b"\x89PNG"

# (arguments, status, words on stderr, {file left in the output folder: its first bytes}).
# {out} is the output folder (also the working folder), {file} a plain file in the scratch
# folder, {locked} a folder the scan cannot write in. Without --output or --dir the scan
# goes to --dir {out}; without --resolution it is 50 dpi.
CASES = [
    # Values the scanner cannot take: usage errors, never wrapped or silently changed.
    (["--source", "duplex"], 2, "no duplex source (it offers: Flatbed, Automatic Document Feeder)", {}),
    (["--resolution", "5000"], 2, "offers resolutions of 1..1200 dpi, not 5000", {}),
    (["--resolution", "65537"], 2, "offers resolutions of 1..1200 dpi, not 65537", {}),  # wrapped to 1
    (["--resolution", "65836"], 2, "offers resolutions of 1..1200 dpi, not 65836", {}),  # wrapped to 300
    (["--resolution", "0"], 2, "--resolution takes dots per inch", {}),
    (["--option", "nosuch=1"], 2, "the scanner has no option 'nosuch'", {}),
    (["--option", "test-picture=Stripes"], 2, "takes Solid black, Solid white, Color pattern, Grid", {}),
    (["--option", "br-x=40000"], 2, "option 'br-x' takes 0..200, not '40000'", {}),  # beyond SANE_Fixed
    # Values the scanner adjusts: the scan goes on and says what it took.
    (["--option", "br-x=5000"], 0, "note: option 'br-x': asked 5000, the scanner took 200", {"*.pdf": PDF}),
    (["--option", "br-x=10.4", "--option", "br-y=10"], 0, "option 'br-x': asked 10.4, the scanner took 10",
     {"*.pdf": PDF}),
    (["--option", "br-x=10"], 0, "", {"*.pdf": PDF}),
    # The command line's own checks.
    (["--option", "resolution"], 2, "NAME=VALUE", {}),
    (["--mode", "sepia"], 2, "--mode takes color, gray or lineart", {}),
    (["--format", "tiff"], 2, "--format takes pdf, png or jpeg", {}),
    (["--stall-timeout", "-1"], 2, "--stall-timeout takes seconds", {}),
    (["--resolution"], 2, "--resolution needs a value", {}),
    (["--bogus"], 2, "unknown option '--bogus'", {}),
    # --output and --format agree; an extension alone picks the format.
    (["--output", "page.tiff"], 2, "pushscan writes .pdf, .png or .jpg files, not .tiff", {}),
    (["--output", "page.tiff", "--format", "pdf"], 2, "not .tiff", {}),
    (["--output", "a.png", "--format", "pdf"], 2, "extension of --format", {}),
    (["--output", "a.png"], 0, "", {"a.png": PNG}),
    (["--output", "b.PDF", "--format", "pdf"], 0, "", {"b.PDF": PDF}),
    (["--output", "c", "--format", "png"], 0, "", {"c.png": PNG}),
    (["--output", "a.pdf", "--dir", "b"], 2, "not both", {}),
    # Where the files go: there, of its kind, writable; said with the reason.
    (["--output", "{out}"], 2, "is a folder; give a file name in it, or --dir", {}),
    (["--output", "sub/"], 2, "--output sub/ is a folder", {}),
    (["--output", "no-such-folder/a.pdf"], 2, "there is no folder no-such-folder", {}),
    (["--output", "{file}/a.pdf"], 2, "is not a folder", {}),
    (["--dir", "{file}"], 2, "is not a folder", {}),
    (["--dir", "{locked}"], 1, "cannot write in {locked}: Permission denied", {}),
]


def drop_to_nobody():
    """As root, the scan runs as nobody: root writes anywhere, so a folder it cannot write in
    needs another user."""
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


class ScanCliTable(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="pushscan-scan-table-")
        os.chmod(self.scratch, 0o755)
        os.chmod(SANE_DIR, 0o755)
        self.file = os.path.join(self.scratch, "plain-file")
        with open(self.file, "w", encoding="utf-8") as f:
            f.write("not a folder\n")
        self.locked = os.path.join(self.scratch, "locked")
        os.makedirs(self.locked, mode=0o555)
        os.chmod(self.locked, 0o555)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def run_case(self, number, args, code, words, files):
        out = os.path.join(self.scratch, "out%d" % number)
        os.makedirs(out)
        os.chmod(out, 0o777)
        names = {"out": out, "file": self.file, "locked": self.locked}
        args = [a.format(**names) for a in args]
        words = words.format(**names)
        where = [] if "--output" in args or "--dir" in args else ["--dir", out]
        dpi = [] if "--resolution" in args else ["--resolution", "50"]
        env = scan_env(SANE_DIR, HOME=self.scratch)
        env.pop("XDG_RUNTIME_DIR", None)
        done = run_tool(BIN, "scan", "--device", "test", *where, *dpi, *args, env=env, cwd=out,
                        preexec_fn=drop_to_nobody if "{locked}" in words or self.locked in args else None)
        stderr = done.stderr.decode(errors="replace")
        self.assertEqual(done.returncode, code, stderr)
        self.assertIn(words, stderr)
        left = sorted(os.listdir(out))
        self.assertEqual(len(left), len(files), left)
        for pattern, magic in files.items():
            name = [n for n in left if n.endswith(pattern[1:])][0] if pattern.startswith("*") else pattern
            self.assertIn(name, left)
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(len(magic)), magic, name)

    def test_cases(self):
        for number, (args, code, words, files) in enumerate(CASES):
            with self.subTest(args=args):
                self.run_case(number, args, code, words, files)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(SANE_DIR, ignore_errors=True)
