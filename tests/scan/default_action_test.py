#!/usr/bin/env python3
"""The user unit's action: on-scan when it is there and executable, else pushscan scan --notify; the example action."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, private_sane_config, run_tool, scan_env  # noqa: E402

PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging")
SANE_DIR = private_sane_config()


def unit_action():
    """The shell command the unit gives pushscan watch --exec, as systemd hands it over."""
    with open(os.path.join(PACKAGING, "pushscan.service.in"), encoding="utf-8") as f:
        line = next(l for l in f if l.startswith("ExecStart="))
    command = line.split("--exec '", 1)[1].rstrip().rstrip("'")
    return command.replace("@PUSHSCAN_INSTALL_BINDIR@", os.path.dirname(os.path.abspath(BIN))).replace("$$", "$")


class DefaultAction(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pushscan-action-")
        # As pushscan watch gives it: the scanner's SANE name ends in PUSHSCAN_SANE_USB.
        self.env = scan_env(SANE_DIR, HOME=self.home, PUSHSCAN_SANE_USB="test:0",
                            PATH=os.path.dirname(os.path.abspath(BIN)) + ":" + os.environ["PATH"])
        self.env.pop("XDG_CONFIG_HOME", None)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def scans(self):
        folder = os.path.join(self.home, "Documents", "Scans")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def place_action(self, config, text, mode):
        os.makedirs(os.path.join(config, "pushscan"), exist_ok=True)
        path = os.path.join(config, "pushscan", "on-scan")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, mode)

    def test_which_action_runs(self):
        marker = os.path.join(self.home, "ran")
        mine = '#!/bin/sh\necho "$PUSHSCAN_SANE_USB" > "%s"\n' % marker
        other_config = os.path.join(self.home, "elsewhere")
        cases = [("no on-scan", None, {}, True),
                 ("not executable", (os.path.join(self.home, ".config"), 0o644), {}, True),
                 ("a folder of that name", None, {}, True),
                 ("executable", (os.path.join(self.home, ".config"), 0o755), {}, False),
                 ("under XDG_CONFIG_HOME", (other_config, 0o755), {"XDG_CONFIG_HOME": other_config}, False)]
        for name, action, extra, scanned in cases:
            with self.subTest(case=name):
                shutil.rmtree(os.path.join(self.home, ".config"), ignore_errors=True)
                shutil.rmtree(os.path.join(self.home, "Documents"), ignore_errors=True)
                if os.path.exists(marker):
                    os.unlink(marker)
                if name == "a folder of that name":
                    os.makedirs(os.path.join(self.home, ".config", "pushscan", "on-scan"))
                if action:
                    self.place_action(action[0], mine, action[1])
                done = run_tool("/bin/sh", "-c", unit_action(), env=dict(self.env, **extra))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(len(self.scans()), 1 if scanned else 0, self.scans())
                if not scanned:
                    with open(marker, encoding="utf-8") as f:
                        self.assertEqual(f.read(), "test:0\n")

    def test_example_action_scans_and_chains(self):
        with open(os.path.join(PACKAGING, "on-scan.example"), encoding="utf-8") as f:
            example = f.read()
        self.place_action(os.path.join(self.home, ".config"), example, 0o755)
        log = os.path.join(self.home, "logged")
        # logger is the example's step after the scan; here it notes what it was told.
        fake_bin = os.path.join(self.home, "bin")
        os.makedirs(fake_bin)
        with open(os.path.join(fake_bin, "logger"), "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\necho "$@" > "%s"\n' % log)
        os.chmod(os.path.join(fake_bin, "logger"), 0o755)
        env = dict(self.env, PATH=fake_bin + ":" + self.env["PATH"], PUSHSCAN_DEVICE="KR6350",
                   PUSHSCAN_LOCATION="0x01300000")
        done = run_tool("/bin/sh", "-c", unit_action(), env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        [pdf] = self.scans()
        with open(log, encoding="utf-8") as f:
            self.assertIn(os.path.join(self.home, "Documents", "Scans", pdf), f.read())
        failing = run_tool("/bin/sh", "-c", unit_action(), env=dict(env, PUSHSCAN_SANE_USB="libusb:009:009"))
        self.assertNotEqual(failing.returncode, 0)
        self.assertIn(b"no SANE scanner at libusb:009:009", failing.stderr)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(SANE_DIR, ignore_errors=True)
