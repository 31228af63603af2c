#!/usr/bin/env python3
"""pushscan doctor on this machine and under the emulated device: attached, held by a scanner program, action."""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, private_sane_config, run_tool, scan_env  # noqa: E402

EMULATE = os.environ.get("PUSHSCAN_EMULATE", "")
STANDIN = os.environ.get("PUSHSCAN_SCANNER_STANDIN", "")
SANE_DIR = private_sane_config()


class Doctor(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pushscan-doctor-")
        self.env = scan_env(SANE_DIR, HOME=self.home)
        self.env.pop("XDG_CONFIG_HOME", None)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def doctor(self, *wrapped, options=()):
        """pushscan doctor --json, under the emulator (with options) when wrapped names a shell command for it."""
        if wrapped:
            done = run_tool(EMULATE, "--duration", "60", *options, "--", "/bin/sh", "-c", wrapped[0], env=self.env)
        else:
            done = run_tool(BIN, "doctor", "--json", env=self.env)
        lines = [l for l in done.stdout.decode().splitlines() if l.startswith("{")]
        self.assertEqual(len(lines), 1, done)
        report = json.loads(lines[0])
        return done, {c["check"]: c for c in report["checks"]}, report["ok"]

    def test_set_ups(self):
        held = ('f="%s/fifo"; mkfifo "$f"; "%s" --hold 60 > "$f" & s=$!; read line < "$f"; '
                '"%s" doctor --json; rc=$?; kill $s; exit $rc' % (self.home, STANDIN, BIN))
        plain = '"%s" doctor --json' % BIN
        cases = [("device missing", None, {"device": ("problem", "no KR6350 is attached"),
                                           "permission": ("skipped", ""), "sane": ("skipped", "")}),
                 ("attached, SANE sees only its test backend", plain,
                  {"device": ("ok", "at locationID 0x01300000"), "interface": ("ok", "free"),
                   "sane": ("problem", "it sees only test:0, test:1")}),
                 ("interface held by a scanner program", held,
                  {"interface": ("problem", "(scanner_standin)")}, ()),
                 # The plug-in watches nothing then: the device check says so, not "ok".
                 ("another model of the maker beside it", plain,
                  {"device": ("problem", "the plug-in watches nothing")}, ("--other-model",))]
        for name, wrapped, expected, *options in cases:
            with self.subTest(case=name):
                done, checks, ok = self.doctor(*([wrapped] if wrapped else []), options=options[0] if options else ())
                self.assertFalse(ok)
                self.assertNotEqual(done.returncode, 0)
                for check, (state, words) in expected.items():
                    self.assertEqual(checks[check]["state"], state, checks[check])
                    self.assertIn(words, checks[check]["text"])

    def test_action_file(self):
        action = os.path.join(self.home, ".config", "pushscan", "on-scan")
        os.makedirs(os.path.dirname(action))
        cases = [(None, "ok", "a press runs `pushscan scan --notify --profile-for-press`"), (0o644, "problem", "is not executable"),
                 (0o755, "ok", "a press runs " + action)]
        for mode, state, words in cases:
            with self.subTest(mode=mode):
                if mode is not None:
                    with open(action, "w", encoding="utf-8") as f:
                        f.write("#!/bin/sh\n")
                    os.chmod(action, mode)
                _, checks, _ = self.doctor()
                self.assertEqual(checks["action"]["state"], state)
                self.assertIn(words, checks["action"]["text"])

    def test_plain_output_names_each_fix(self):
        done = run_tool(BIN, "doctor", env=self.env)
        self.assertEqual(done.returncode, 1)
        text = done.stdout.decode()
        self.assertRegex(text, r"problem\s+device\s+no KR6350 is attached\n\s+fix: plug it in")


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(SANE_DIR, ignore_errors=True)
