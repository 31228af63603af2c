#!/usr/bin/env python3
"""pushscan scan --profile and --profile-for-press: a settings file's profile, the press's one, names, the command, device auto."""
import json
import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, private_sane_config, run_tool, scan_env  # noqa: E402


def png_dpi(path):
    """The horizontal resolution a PNG's pHYs chunk gives, in dpi."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x89PNG", path
    at = data.find(b"pHYs")
    per_metre, _, unit = struct.unpack(">IIB", data[at + 4:at + 13])
    assert unit == 1
    return round(per_metre * 0.0254)


class Profiles(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="pushscan-profile-")
        self.sane = private_sane_config()
        self.home = os.path.join(self.top, "home")
        self.config = os.path.join(self.top, "config")
        os.makedirs(os.path.join(self.config, "pushscan"))
        os.makedirs(self.home)
        self.settings = os.path.join(self.config, "pushscan", "pushscan.toml")
        self.out = os.path.join(self.top, "out")

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)
        shutil.rmtree(self.sane, ignore_errors=True)

    def write_settings(self, text):
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write(text)

    def scan(self, *args, **extra):
        env = scan_env(self.sane, HOME=self.home, XDG_CONFIG_HOME=self.config)
        env.pop("PUSHSCAN_PRESS_CODE", None)
        env.update(extra)
        return run_tool(BIN, "scan", *args, env=env, cwd=self.top)

    def saved(self, folder=None):
        folder = folder or self.out
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_the_default_button_and_a_mapped_code_scan_with_their_profiles(self):
        self.write_settings(f'''
[button]
default = "page"
2 = "receipt"

[profile.page]
device = "test:0"
format = "png"
resolution = 150
folder = "{self.out}"

[profile.receipt]
device = "test:0"
format = "jpeg"
resolution = 50
folder = "~/Receipts"
file-name = "receipt-%Y"
''')
        for name, code, folder, ext in [("default button", None, self.out, ".png"),
                                        ("code 2", "2", os.path.join(self.home, "Receipts"), ".jpg"),
                                        ("a code with no line", "9", self.out, ".png"),
                                        ("not a code", "x", self.out, ".png")]:
            with self.subTest(case=name):
                extra = {} if code is None else {"PUSHSCAN_PRESS_CODE": code}
                done = self.scan("--profile-for-press", **extra)
                self.assertEqual(done.returncode, 0, done.stderr)
                path = done.stdout.decode().strip()
                self.assertEqual(os.path.dirname(path), folder)
                self.assertTrue(path.endswith(ext), path)
                if ext == ".png":
                    self.assertEqual(png_dpi(path), 150)
                else:
                    self.assertRegex(os.path.basename(path), r"^receipt-\d{4}(-\d+)?\.jpg$")
                os.unlink(path)

    def test_counter_names_the_lowest_free_number_and_the_command_line_wins(self):
        self.write_settings(f'''
[profile.counted]
device = "test:0"
format = "png"
resolution = 50
folder = "{self.out}"
file-name = "page-{{counter}}"
''')
        os.makedirs(self.out)
        with open(os.path.join(self.out, "page-002.png"), "wb") as f:
            f.write(b"mine")
        for _ in range(2):
            done = self.scan("--profile", "counted")
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.saved(), ["page-001.png", "page-002.png", "page-003.png"])
        with open(os.path.join(self.out, "page-002.png"), "rb") as f:
            self.assertEqual(f.read(), b"mine")  # never replaced
        done = self.scan("--profile", "counted", "--format", "pdf", "--resolution", "75", "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual((result["format"], result["resolution"]), ("pdf", 75))
        self.assertEqual(result["files"], [os.path.join(self.out, "page-001.pdf")])

    def test_the_command_gets_the_files_in_its_environment(self):
        # Names with the shell's own characters reach it unchanged: never pasted into its text.
        folder = os.path.join(self.top, "it's $HOME; `x`")
        log = os.path.join(self.top, "log")
        self.write_settings(f'''
[profile.run]
device = "test:0"
format = "png"
resolution = 50
folder = {json.dumps(folder)}
command = 'printf "%s|%s" "$PUSHSCAN_FILE" "$PUSHSCAN_FILES" > {log}; echo told'

[profile.fails]
device = "test:0"
format = "png"
resolution = 50
folder = "{self.out}"
command = "exit 3"
''')
        done = self.scan("--profile", "run")
        self.assertEqual(done.returncode, 0, done.stderr)
        path = done.stdout.decode().strip()  # the command's output went to stderr
        self.assertEqual(os.path.dirname(path), folder)
        self.assertIn(b"told", done.stderr)
        with open(log, encoding="utf-8") as f:
            self.assertEqual(f.read(), path + "|" + path)
        done = self.scan("--profile", "fails")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(b"the command of [profile.fails] ended with status 3; the scan is saved", done.stderr)
        self.assertEqual(len(self.saved()), 1)

    def test_device_auto(self):
        self.write_settings(f'''
[button]
default = "document"

[profile.document]
format = "png"
resolution = 50
folder = "{self.out}"
''')
        one = os.path.join(self.sane, "test.conf")
        cases = [("the pressed device", {"PUSHSCAN_SANE_USB": "test:1"}, None, 0, "test:1"),
                 ("the only scanner", {"PUSHSCAN_SANE_USB": "libusb:001:002"}, 1, 0, "test:0"),
                 ("neither", {"PUSHSCAN_SANE_USB": "libusb:001:002"}, None, 1,
                  'no SANE scanner at libusb:001:002: set device = "test:0" in [profile.document] of '
                  + self.settings + " (SANE sees: test:0, test:1)")]
        for name, extra, devices, status, told in cases:
            with self.subTest(case=name):
                if devices:
                    with open(one, "w", encoding="utf-8") as f:
                        f.write("number_of_devices %d\n" % devices)
                elif os.path.exists(one):
                    os.unlink(one)
                done = self.scan("--profile-for-press", "--json", **extra)
                self.assertEqual(done.returncode, status, done.stderr)
                if status == 0:
                    self.assertEqual(json.loads(done.stdout)["device"], told)
                else:
                    self.assertIn(told.encode(), done.stderr)

    def test_the_units_default_action_scans_with_the_press_profile(self):
        packaging = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging")
        with open(os.path.join(packaging, "pushscan.service.in"), encoding="utf-8") as f:
            line = next(l for l in f if l.startswith("ExecStart="))
        action = line.split("--exec '", 1)[1].rstrip().rstrip("'").replace("$$", "$").replace(
            "@PUSHSCAN_INSTALL_BINDIR@", os.path.dirname(os.path.abspath(BIN)))
        self.write_settings(f'''
[button]
7 = "photo"

[profile.photo]
format = "png"
resolution = 50
folder = "{self.out}"
file-name = "photo-{{counter}}"
''')
        env = scan_env(self.sane, HOME=self.home, XDG_CONFIG_HOME=self.config, PUSHSCAN_PRESS_CODE="7",
                       PUSHSCAN_SANE_USB="test:0")
        done = run_tool("/bin/sh", "-c", action, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.saved(), ["photo-001.png"])

    def test_a_bad_settings_file_is_told_before_any_scan(self):
        cases = [("unknown key", '[profile.document]\nfolder = "%s"\ncolour = "red"\n', ":3:1: unknown key"),
                 ("bad value", '[profile.document]\nfolder = "%s"\nresolution = 0\n', ":3:14: resolution"),
                 ("not TOML", '[profile.document\nfolder = "%s"\n', ":1:")]
        for name, text, told in cases:
            with self.subTest(case=name):
                self.write_settings(text % self.out)
                for args in (["--profile-for-press"], ["--profile", "document"]):
                    done = self.scan(*args, "--device", "test:0")
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn((self.settings + told).encode(), done.stderr)
                    self.assertFalse(os.path.exists(self.out))
        self.write_settings("")
        done = self.scan("--profile", "nosuch")
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"no profile 'nosuch' in the settings (profiles: document)", done.stderr)
        done = self.scan("--profile", "document", "--profile-for-press")
        self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    unittest.main()
