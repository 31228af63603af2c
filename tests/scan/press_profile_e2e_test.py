#!/usr/bin/env python3
"""The button does what its owner chose, with no script: a press scans with the profile of its code."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from scan_support import SANITIZED, png_size, private_sane_config  # noqa: E402
from watch_e2e_test import EventFileTest  # noqa: E402
from e2e_support import PRESS_WHEN_WATCHED, PUSHSCAN, emulate  # noqa: E402

SETTINGS = """[button]
default = "document"
2 = "photo"

[profile.document]
device = "test"
format = "png"
resolution = 150
folder = "%(scratch)s/documents"
options = ["br-x=20", "br-y=20"]

[profile.photo]
device = "test"
format = "jpeg"
resolution = 75
folder = "%(scratch)s/photos"
file-name = "photo-{counter}"
options = ["br-x=20", "br-y=20"]
"""


BATCH = """[profile.document]
device = "test"
resolution = 50
folder = "%(scratch)s/documents"
options = ["br-x=20", "br-y=20"]
batch = 60
# After each press, a copy of the document as it then stands.
command = "cp \\"$PUSHSCAN_FILE\\" \\"%(scratch)s/after-$(ls %(scratch)s | wc -l).pdf\\""
"""


def pdf_pages(path):
    """The page count pdfinfo reads, after qpdf --check found the file sound."""
    checked = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
    return int(re.search(r"^Pages:\s+(\d+)$", info.stdout, re.M).group(1))


def png_dpi(data):
    """The horizontal resolution a PNG's pHYs chunk gives, in dots per inch."""
    at = data.index(b"pHYs")
    per_metre, _, unit = struct.unpack(">IIB", data[at + 4:at + 13])
    assert unit == 1, "pHYs not in metres"
    return round(per_metre * 0.0254)


# As press_to_scan_e2e_test: the test backend can leave the loader locked under ASan.
@unittest.skipIf(SANITIZED, "the test backend can leave the loader locked under ASan")
class PressWithProfile(EventFileTest):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="pushscan-press-profile-")
        self.sane = private_sane_config()
        self.config = os.path.join(self.scratch, "config")
        os.makedirs(os.path.join(self.config, "pushscan"))
        self.settings(SETTINGS)
        runtime = os.path.join(self.scratch, "run")
        os.mkdir(runtime, 0o700)
        self.env = {"SANE_CONFIG_DIR": self.sane, "XDG_CONFIG_HOME": self.config,
                    "XDG_RUNTIME_DIR": runtime}

    def settings(self, text):
        with open(os.path.join(self.config, "pushscan", "pushscan.toml"), "w", encoding="utf-8") as f:
            f.write(text % {"scratch": self.scratch})

    def press_twice(self, second):
        action = '"%s" scan --profile-for-press' % PUSHSCAN
        return emulate(PRESS_WHEN_WATCHED + ["--press-at", "1.5", "--press-at", second, "--duration", "30"],
                       [PUSHSCAN, "watch", "--json", "--count", "2", "--exec", action], timeout=90,
                       env=self.env)

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.scratch, ignore_errors=True)
        shutil.rmtree(self.sane, ignore_errors=True)

    def test_each_press_code_scans_with_its_profile(self):
        # The user unit's own default action, word for word: no script in between.
        run = self.press_twice("9:2")
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 2, run)
        documents = os.listdir(os.path.join(self.scratch, "documents"))
        self.assertEqual(len(documents), 1, run)
        self.assertTrue(documents[0].endswith(".png"), documents)
        with open(os.path.join(self.scratch, "documents", documents[0]), "rb") as f:
            page = f.read()
        self.assertEqual(png_dpi(page), 150)
        self.assertEqual(png_size(page), (118, 118))  # 20 mm at 150 dpi
        self.assertEqual(os.listdir(os.path.join(self.scratch, "photos")), ["photo-001.jpg"], run)

    def test_presses_within_the_batch_window_make_one_document(self):
        self.settings(BATCH)
        run = self.press_twice("9")
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 2, run)
        documents = os.listdir(os.path.join(self.scratch, "documents"))
        self.assertEqual(len(documents), 1, run)
        self.assertEqual(pdf_pages(os.path.join(self.scratch, "documents", documents[0])), 2)
        # Between the presses the document in the folder was whole, with the first page.
        copies = sorted(name for name in os.listdir(self.scratch) if name.startswith("after-"))
        self.assertEqual(len(copies), 2, run)
        self.assertEqual([pdf_pages(os.path.join(self.scratch, name)) for name in copies], [1, 2])


if __name__ == "__main__":
    unittest.main()
