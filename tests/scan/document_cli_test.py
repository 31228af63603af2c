#!/usr/bin/env python3
"""A profile's document that grows press by press: batch within a time, manual duplex; whole after every press."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, private_sane_config, run_tool, scan_env  # noqa: E402


def pdf_pages(path):
    """The page count pdfinfo reads, after qpdf --check found the file whole."""
    check = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True, timeout=60)
    assert check.returncode == 0, check.stdout + check.stderr
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=60, check=True)
    return int(re.search(r"^Pages:\s+(\d+)", info.stdout, re.M).group(1))


def page_heights(path):
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "1000", path], capture_output=True, text=True,
                          timeout=60, check=True)
    return [round(float(h)) for h in re.findall(r"^Page\s+\d+ size:\s+[\d.]+ x ([\d.]+)", info.stdout, re.M)]


def image_streams(path):
    """The raw bytes of every image stream, as stored (nothing decoded)."""
    shown = subprocess.run(["qpdf", "--json", "--json-stream-data=inline", "--decode-level=none",
                            "--json-key=qpdf", path], capture_output=True, text=True, timeout=60, check=True)
    objects = json.loads(shown.stdout)["qpdf"][1]
    return sorted(o["stream"]["data"] for o in objects.values()
                  if "stream" in o and o["stream"]["dict"].get("/Subtype") == "/Image")


class Documents(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="pushscan-document-")
        self.sane = private_sane_config()
        self.config = os.path.join(self.top, "config")
        self.runtime = os.path.join(self.top, "runtime")
        self.out = os.path.join(self.top, "out")
        os.makedirs(os.path.join(self.config, "pushscan"))
        os.makedirs(self.runtime, mode=0o700)
        with open(os.path.join(self.config, "pushscan", "pushscan.toml"), "w", encoding="utf-8") as f:
            f.write(f'''
[profile.batch]
device = "test:0"
resolution = 50
folder = "{self.out}"
batch = 600

[profile.images]
device = "test:0"
format = "png"
resolution = 50
folder = "{self.out}"
batch = 600

[profile.sides]
device = "test:0"
resolution = 50
source = "adf"
folder = "{self.out}"
duplex = "manual"
''')

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)
        shutil.rmtree(self.sane, ignore_errors=True)

    def state(self, profile):
        return os.path.join(self.runtime, "pushscan", ".pushscan-%d-%s.document" % (os.getuid(), profile))

    def press(self, profile, *args, status=0):
        env = scan_env(self.sane, HOME=self.top, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime)
        done = run_tool(BIN, "scan", "--profile", profile, *args, env=env, cwd=self.top)
        self.assertEqual(done.returncode, status, done.stderr)
        return done.stdout.decode().strip(), done.stderr.decode()

    def test_presses_within_the_time_add_pages_to_one_whole_pdf(self):
        first, _ = self.press("batch")
        self.assertEqual(pdf_pages(first), 1)
        before = image_streams(first)
        second, _ = self.press("batch")
        self.assertEqual(second, first)
        self.assertEqual(pdf_pages(second), 2)
        after = image_streams(second)
        self.assertEqual(len(after), 2)
        self.assertTrue(set(before) <= set(after), "the first page's image was encoded again")
        self.assertEqual(os.listdir(self.out), [os.path.basename(first)])  # nothing hidden left

        # After the time, the next press starts a new document; so does one after the document changed.
        with open(self.state("batch"), encoding="utf-8") as f:
            magic, numbers, path = f.read().splitlines()
        fields = numbers.split()
        fields[4] = "1000"  # saved long ago
        with open(self.state("batch"), "w", encoding="utf-8") as f:
            f.write("\n".join([magic, " ".join(fields), path]) + "\n")
        third, _ = self.press("batch")
        self.assertNotEqual(third, first)
        self.assertEqual((pdf_pages(first), pdf_pages(third)), (2, 1))
        with open(third, "ab") as f:
            f.write(b"\n% the owner's own change\n")
        fourth, _ = self.press("batch")
        self.assertNotIn(fourth, (first, third))
        self.assertEqual((pdf_pages(third), pdf_pages(fourth)), (1, 1))

    def test_a_document_changed_during_the_scan_is_kept_and_the_pages_go_beside_it(self):
        first, _ = self.press("batch")
        env = scan_env(self.sane, HOME=self.top, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime)
        # A slow scan (the backend waits after each buffer), so that the owner's change comes
        # while it reads: the press has made its scratch folder, the marker waited for.
        press = subprocess.Popen([BIN, "scan", "--profile", "batch", "--resolution", "200", "--option",
                                  "read-delay=yes", "--option", "read-delay-duration=200000"],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        states = os.path.join(self.runtime, "pushscan")
        deadline = time.monotonic() + 120
        while not any(n.startswith(".pushscan-scan-") for n in os.listdir(states)):
            self.assertIsNone(press.poll(), "the press ended before it scanned")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        with open(first, "ab") as f:
            f.write(b"\n% the owner's own change\n")
        out, err = press.communicate(timeout=300)
        self.assertEqual(press.returncode, 0, err)
        beside = out.decode().strip()
        self.assertEqual(beside, first[:-4] + "-2.pdf")
        with open(first, "rb") as f:
            self.assertTrue(f.read().endswith(b"% the owner's own change\n"))
        self.assertEqual((pdf_pages(first), pdf_pages(beside)), (1, 2))

    def test_images_are_numbered_instead(self):
        names = {self.press("images")[0] for _ in range(2)}
        self.assertEqual(len(names), 2)
        self.assertEqual(len(os.listdir(self.out)), 2)

    def test_manual_duplex_interleaves_the_backs_last_first(self):
        fronts, _ = self.press("sides", "--option", "br-y=100")
        front_pages = pdf_pages(fronts)
        self.assertGreater(front_pages, 1)
        both, _ = self.press("sides", "--option", "br-y=150")
        self.assertEqual(both, fronts)
        self.assertEqual(pdf_pages(both), 2 * front_pages)
        heights = page_heights(both)
        self.assertEqual(heights[0::2], [heights[0]] * front_pages)
        self.assertEqual(heights[1::2], [heights[1]] * front_pages)
        self.assertLess(heights[0], heights[1])
        # The pair is whole: the next press starts a document of fronts.
        third, _ = self.press("sides")
        self.assertNotEqual(third, fronts)

    def test_a_state_that_is_not_ours_is_refused(self):
        os.makedirs(os.path.join(self.runtime, "pushscan"), mode=0o700, exist_ok=True)
        os.symlink(os.path.join(self.top, "elsewhere"), self.state("batch"))
        # Never followed nor trusted; the press's pages are still saved, as a document of their own.
        first, told = self.press("batch")
        self.assertIn("cannot use " + self.state("batch"), told)
        self.assertFalse(os.path.exists(os.path.join(self.top, "elsewhere")))
        second, _ = self.press("batch")
        self.assertNotEqual(first, second)
        self.assertEqual((pdf_pages(first), pdf_pages(second)), (1, 1))


if __name__ == "__main__":
    unittest.main()
