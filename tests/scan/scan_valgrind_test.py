#!/usr/bin/env python3
"""pushscan scan under valgrind's memcheck: no invalid access and no leak of ours on the main paths and failures."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, private_sane_config, scan_env  # noqa: E402

SANE_DIR = private_sane_config()
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scan_valgrind.supp")


@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
class Memcheck(unittest.TestCase):
    def run_past_backend_hang(self, *command, env):
        """The test backend now and then deadlocks in sane_cancel after a failed read
        (see scan_cli_test.py); such a run is tried again."""
        for _ in range(3):
            try:
                return subprocess.run(list(command), capture_output=True, timeout=90, env=env)
            except subprocess.TimeoutExpired:
                continue
        self.fail("the test backend hung in sane_cancel three times")

    def test_scans_and_failures(self):
        cases = [(["--format", "pdf"], 0), (["--format", "png", "--mode", "lineart"], 0),
                 (["--format", "jpeg", "--mode", "gray"], 0), (["--source", "adf", "--format", "pdf"], 0),
                 (["--mode", "lineart"], 0), (["--option", "hand-scanner=yes"], 0),
                 (["--source", "adf", "--skip-blank", "--option", "test-picture=Solid white"], 0),
                 (["--option", "read-return-value=SANE_STATUS_JAMMED"], 1), (["--source", "duplex"], 2)]
        with tempfile.TemporaryDirectory(prefix="pushscan-scan-valgrind-") as scratch:
            env = scan_env(SANE_DIR, HOME=scratch, XDG_RUNTIME_DIR=scratch)
            for args, code in cases:
                with self.subTest(args=args):
                    done = self.run_past_backend_hang(
                                    "valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
                                    "--errors-for-leak-kinds=definite", "--suppressions=" + SUPPRESSIONS,
                                    BIN, "scan", "--device", "test", "--resolution", "50", "--dir", scratch, *args,
                                    env=env)
                    self.assertEqual(done.returncode, code, done.stderr.decode(errors="replace")[-3000:])

    def test_profile_presses_joined_and_a_command(self):
        with tempfile.TemporaryDirectory(prefix="pushscan-scan-valgrind-") as scratch:
            config = os.path.join(scratch, "config")
            os.makedirs(os.path.join(config, "pushscan"))
            with open(os.path.join(config, "pushscan", "pushscan.toml"), "w", encoding="utf-8") as f:
                f.write('[profile.joined]\ndevice = "test"\nresolution = 50\nfolder = "%s"\nbatch = 600\n'
                        'command = "test -s \\"$PUSHSCAN_FILE\\""\n' % scratch)
            env = scan_env(SANE_DIR, HOME=scratch, XDG_RUNTIME_DIR=scratch, XDG_CONFIG_HOME=config)
            for press in (1, 2):
                with self.subTest(press=press):
                    done = self.run_past_backend_hang(
                        "valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
                        "--errors-for-leak-kinds=definite", "--suppressions=" + SUPPRESSIONS,
                        BIN, "scan", "--profile", "joined", env=env)
                    self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-3000:])


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(SANE_DIR, ignore_errors=True)
