#!/usr/bin/env python3
"""pushscan watch / list without a device: help, option errors, plug-in loading, no device attached."""
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")


def run(*args):
    return subprocess.run([BIN, *args], capture_output=True, text=True, timeout=30)


class WatchCli(unittest.TestCase):
    def test_help_names_every_option(self):
        result = run("watch", "--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        for option in ("--plugin PATH", "--location ID", "--exec CMD", "--json", "--count N", "--no-hotplug",
                       "--no-wait", "--keep-device", "--action-timeout SECONDS", "--test-press",
                       "PUSHSCAN_EVENT_FILE", "PUSHSCAN_DEVICE", "PUSHSCAN_PORT", "PUSHSCAN_LOCATION",
                       "PUSHSCAN_EVENT_DATA", "PUSHSCAN_PRESS_CODE", "PUSHSCAN_USB_BUS", "PUSHSCAN_USB_ADDRESS",
                       "PUSHSCAN_SANE_USB", "Hand-over", "udev", "uaccess", "Exit status"):
            self.assertIn(option, result.stdout)
        self.assertNotIn("@", result.stdout, "every build setting is filled in")

    def test_bad_options_exit_2(self):
        cases = [
            (["--frobnicate"], "unknown option '--frobnicate'"),
            (["--count", "0"], "--count takes a positive number"),
            (["--count", "3x"], "--count takes a positive number"),
            (["--count"], "--count needs a value"),
            (["--location", "zz"], "--location takes a locationID"),
            (["--location", " 1"], "--location takes a locationID"),
            (["--location", "0x100000000"], "--location takes a locationID"),
            (["--location", "-2147483649"], "--location takes a locationID"),
            (["--exec", ""], "--exec needs a command"),
            (["--plugin"], "--plugin needs a value"),
            (["--action-timeout", "-1"], "--action-timeout takes a number of seconds"),
            (["--action-timeout", "86401"], "--action-timeout takes a number of seconds"),
            (["--action-timeout", "1.5"], "--action-timeout takes a number of seconds"),
            (["--action-timeout"], "--action-timeout needs a value"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run("watch", *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_locations_in_every_accepted_form(self):
        # A good location passes the options; the missing module then stops the run.
        for location in ("0x01300000", "19922944", "0xFFFFFFFF", "4294967295", "-1", "0"):
            with self.subTest(location=location):
                result = run("watch", "--location", location, "--plugin", "/nonexistent/plugin.so")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("cannot load the plug-in", result.stderr)

    def test_a_file_that_is_not_a_plugin(self):
        with tempfile.NamedTemporaryFile(suffix=".so") as not_elf:
            not_elf.write(b"not a module")
            not_elf.flush()
            result = run("watch", "--plugin", not_elf.name)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("cannot load the plug-in", result.stderr)

    def test_a_module_without_the_entry_points(self):
        libc = "/lib/x86_64-linux-gnu/libc.so.6"
        if not os.path.exists(libc):
            self.skipTest("no libc at " + libc)
        result = run("watch", "--plugin", libc)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("is not a pushscan plug-in", result.stderr)

    def test_no_device_attached(self):
        # This machine has no USB device of the maker: the default location cannot be
        # chosen, and --no-wait (like --test-press) does not wait for one.
        for args in (["--no-wait"], ["--test-press", "--exec", "true"]):
            with self.subTest(args=args):
                result = run("watch", *args)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, r"no \S+ is attached \(see pushscan list\)|cannot be listed")


class ListCli(unittest.TestCase):
    def test_help_and_bad_option(self):
        self.assertEqual(run("list", "--help").returncode, 0)
        result = run("list", "--csv")
        self.assertEqual(result.returncode, 2)
        self.assertIn("unknown option '--csv'", result.stderr)

    def test_nothing_attached(self):
        result = run("list", "--json")
        if result.returncode == 1:
            self.assertIn("cannot be listed", result.stderr)
            return
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "[]\n")


if __name__ == "__main__":
    unittest.main()
