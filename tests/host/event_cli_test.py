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

    def write(self, model=MODEL, port="-5", data=EVENT.hex()):
        return run("write-event", "--model", model, "--port", port, "--data", data, "--dir", self.dir)

    def last(self, *args):
        return run("last-event", "--dir", self.dir, *args)

    def test_written_event_is_the_last_event(self):
        written = self.write(port="-2147483648")
        self.assertEqual(written.returncode, 0, written.stderr)
        path = written.stdout.decode().strip()
        self.assertEqual(os.path.dirname(path), self.dir)
        self.assertRegex(os.path.basename(path), NAME)
        shown = self.last("--json")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(json.loads(shown.stdout), {
            "path": path, "deviceName": MODEL, "port": -2147483648, "eventData": EVENT.hex()})
        with open(path, "rb") as f:
            self.assertEqual(plistlib.load(f), {
                "FileID": "VelmoRQ_PushScan", "Version": "1.0.0", "Connection": "USB",
                "DeviceName": MODEL, "PortName": "-2147483648", "EventData": EVENT})

    def test_plain_output_names_every_field(self):
        self.assertEqual(self.write(port="0x14100000").returncode, 0)
        shown = self.last()
        self.assertEqual(shown.returncode, 0, shown.stderr)
        lines = shown.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^path: " + re.escape(self.dir) + "/" + NAME.pattern + "$")
        self.assertEqual(lines[1:], ["deviceName: " + MODEL, "port: %d" % 0x14100000,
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

    def test_no_fresh_file_fails(self):
        shown = self.last()
        self.assertEqual(shown.returncode, 1)
        self.assertIn(b"no fresh event file", shown.stderr)
        self.assertEqual(shown.stdout, b"")

    def test_a_failed_write_exits_1(self):
        missing = os.path.join(self.dir, "missing")
        written = run("write-event", "--model", MODEL, "--port", "1", "--data", "", "--dir", missing)
        self.assertEqual(written.returncode, 1)
        self.assertNotEqual(written.stderr, b"")
        self.assertEqual(self.write(model="\x01").returncode, 1)
        self.assertEqual(os.listdir(self.dir), [])

    def test_usage_errors_exit_2(self):
        cases = [
            ("write-event", "--model", MODEL, "--port", "1"),
            ("write-event", "--port", "1", "--data", "00"),
            ("write-event", "--model", MODEL, "--data", "00"),
            ("write-event", "--model", MODEL, "--port", "1", "--data", "abc"),
            ("write-event", "--model", MODEL, "--port", "1", "--data", "zz"),
            ("write-event", "--model", MODEL, "--port", "2147483648", "--data", "00"),
            ("write-event", "--model", MODEL, "--port", "one", "--data", "00"),
            ("write-event", "--model", MODEL, "--port", "1", "--data", "00", "--color", "red"),
            ("write-event", "--model"),
            ("last-event", "--model"),
            ("last-event", "--dir", self.dir, "--bogus", "x"),
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage", result.stderr)
        self.assertEqual(os.listdir(self.dir), [])

    def test_help_exits_0(self):
        for command in ("write-event", "last-event"):
            with self.subTest(command=command):
                result = run(command, "--help")
                self.assertEqual(result.returncode, 0)
                self.assertIn(b"usage", result.stdout)


if __name__ == "__main__":
    unittest.main()
