#!/usr/bin/env python3
"""pushscan write-event / last-event: event files in a scratch directory, output and exit codes."""
import json
import os
import plistlib
import re
import subprocess
import tempfile
import time
import unittest

from build_settings import MODEL

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
EVENT = bytes(range(0xA0, 0xC0))
NAME = re.compile(r"BTNE\.\d{14}\.plist")




def run(*args):
    return subprocess.run([BIN, *args], capture_output=True, timeout=30)


class EventCli(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="pushscan-event-cli-")
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, model=MODEL, port="0x01300000", data=EVENT.hex()):
        return run("write-event", "--model", model, "--port", port, "--data", data, "--dir", self.dir)

    def last(self, *args):
        return run("last-event", "--dir", self.dir, *args)

    def test_written_event_is_the_last_event(self):
        written = self.write(port="0x80000000")
        self.assertEqual(written.returncode, 0, written.stderr)
        path = written.stdout.decode().strip()
        self.assertEqual(os.path.dirname(path), self.dir)
        self.assertRegex(os.path.basename(path), NAME)
        shown = self.last("--json")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(json.loads(shown.stdout), {
            "file": path, "device": MODEL, "port": -2147483648, "eventData": EVENT.hex()})
        with open(path, "rb") as f:
            self.assertEqual(plistlib.load(f), {
                "FileID": "VelmoRQ_PushScan", "Version": "1.0.0", "Connection": "USB",
                "DeviceName": MODEL, "PortName": "-2147483648", "EventData": EVENT})

    def test_plain_output_names_every_field(self):
        self.assertEqual(self.write(port="0x14100000").returncode, 0)
        shown = self.last()
        self.assertEqual(shown.returncode, 0, shown.stderr)
        lines = shown.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^file: " + re.escape(self.dir) + "/" + NAME.pattern + "$")
        self.assertEqual(lines[1:], ["device: " + MODEL, "port: %d" % 0x14100000,
                                     "eventData: " + EVENT.hex()])

    def test_models_choose_the_files(self):
        self.assertEqual(self.write(model="OTHER1").returncode, 0)
        self.assertEqual(self.last().returncode, 1)
        self.assertEqual(self.last("--model", "X", "--model", "OTHER1").returncode, 0)

    def test_a_short_event_is_shown_padded_with_zeros(self):
        self.assertEqual(self.write(data="0102").returncode, 0)
        shown = self.last("--json")
        self.assertEqual(json.loads(shown.stdout)["eventData"], "0102" + "00" * 30)

    def test_files_written_by_plistlib_are_picked_up(self):
        for fmt in (plistlib.FMT_XML, plistlib.FMT_BINARY):
            with self.subTest(fmt=fmt):
                name = time.strftime("BTNE.%Y%m%d%H%M%S.plist", time.localtime())
                path = os.path.join(self.dir, name)
                with open(path, "wb") as f:
                    plistlib.dump({"FileID": "VelmoRQ_PushScan", "DeviceName": MODEL,
                                   "PortName": "77", "EventData": EVENT}, f, fmt=fmt)
                shown = self.last("--json")
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertEqual(json.loads(shown.stdout)["port"], 77)
                os.unlink(path)

    def test_the_model_defaults_to_the_build_s(self):
        written = run("write-event", "--port", "7", "--data", "00", "--dir", self.dir)
        self.assertEqual(written.returncode, 0, written.stderr)
        self.assertEqual(json.loads(self.last("--json").stdout)["device"], MODEL)

    def test_no_fresh_file_fails(self):
        shown = self.last()
        self.assertEqual(shown.returncode, 1)
        self.assertIn(b"no event file of the last minute in " + self.dir.encode(), shown.stderr)
        self.assertEqual(shown.stdout, b"")

    def test_a_taken_name_fails_and_says_so(self):
        # Every name the write could take in the next seconds is there already.
        now = time.time()
        for second in range(-1, 30):
            name = time.strftime("BTNE.%Y%m%d%H%M%S.plist", time.localtime(now + second))
            open(os.path.join(self.dir, name), "wb").close()
        before = sorted(os.listdir(self.dir))
        written = self.write()
        self.assertEqual(written.returncode, 1)
        self.assertIn(b"is there already", written.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_folders_that_cannot_be_used_exit_2(self):
        missing = os.path.join(self.dir, "missing")
        plain = os.path.join(self.dir, "plain")
        open(plain, "wb").close()
        for folder, reason in ((missing, b"No such file or directory"), (plain, b"is not a folder")):
            with self.subTest(folder=folder):
                written = run("write-event", "--port", "1", "--data", "", "--dir", folder)
                self.assertEqual(written.returncode, 2)
                self.assertIn(reason, written.stderr)
        shown = run("last-event", "--dir", missing)
        self.assertEqual(shown.returncode, 2)
        self.assertIn(b"cannot read the folder", shown.stderr)

    def test_usage_errors_exit_2_and_say_what_is_wrong(self):
        cases = [
            (("--port", "-5", "--data", "00"), b"--port takes a locationID"),
            (("--port", "0x100000000", "--data", "00"), b"--port takes a locationID"),
            (("--port", "one", "--data", "00"), b"--port takes a locationID"),
            (("--port", " 1", "--data", "00"), b"--port takes a locationID"),
            (("--port", "1", "--data", "abc"), b"--data takes hex digits"),
            (("--port", "1", "--data", "zz"), b"--data takes hex digits"),
            (("--port", "1"), b"which event bytes?"),
            (("--data", "00"), b"which port?"),
            (("--port", "1", "--data", "00", "--model", "\x01"), b"--model takes a name"),
            (("--port", "1", "--data", "00", "--color", "red"), b"unknown option '--color'"),
            (("--port", "1", "--data", "00", "extra"), b"unexpected argument 'extra'"),
            (("--model",), b"--model needs a value"),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                result = run("write-event", "--dir", self.dir, *args)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.startswith(b"pushscan write-event: "), result.stderr)
                self.assertIn(problem, result.stderr)
                self.assertIn(b"usage: pushscan write-event", result.stderr)
        for args in (("--model",), ("--bogus", "x"), ("extra",)):
            with self.subTest(args=args):
                result = self.last(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage: pushscan last-event", result.stderr)
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
