#!/usr/bin/env python3
"""The manual pages render without warnings and describe every subcommand and option --help names."""
import json
import os
import re
import shutil
import subprocess
import unittest

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
BUILD_DIR = os.environ.get("PUSHSCAN_BUILD_DIR", "")
EMULATE = os.path.join(BUILD_DIR, "emulator", "pushscan-emulate")
PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging")
OPTION = re.compile(r"^\s+(?:-\w, )?(--[a-z][a-z-]*)", re.M)


def page(name):
    """The page's source with every @SETTING@ filled in, as installing does."""
    source = name + ".in" if "." in name else name + ".1.in"
    with open(os.path.join(PACKAGING, source), encoding="utf-8") as f:
        return re.sub(r"@[A-Z_]+@", "X", f.read())


def help_text(program, *args):
    return subprocess.run([program, *args, "--help"], capture_output=True, text=True, timeout=60).stdout


def subcommands():
    overview = help_text(BIN)
    block = overview.split("commands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.splitlines()]


class ManPages(unittest.TestCase):
    def pages(self):
        names = ["pushscan", "pushscan.toml.5"]
        if os.path.exists(EMULATE):
            names.append("pushscan-emulate")
        return names

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_pages_render_without_warnings(self):
        for name in self.pages():
            with self.subTest(page=name):
                done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=page(name),
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_every_subcommand_has_its_section_with_its_options(self):
        text = page("pushscan")
        names = subcommands()
        self.assertIn("list", names)
        for name in names:
            with self.subTest(subcommand=name):
                escaped = name.replace("-", "\\-")
                self.assertIn('.SS "pushscan %s"' % escaped, text)
                for option in OPTION.findall(help_text(BIN, name)):
                    self.assertIn(option.replace("-", "\\-"), text, option)

    def test_the_settings_page_describes_every_profile_key(self):
        text = page("pushscan.toml.5")
        done = subprocess.run([BIN, "config", "--json"], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, XDG_CONFIG_HOME="/nonexistent"))
        keys = json.loads(done.stdout)["profile"]["document"].keys()
        self.assertIn("resolution", keys)
        for key in keys:
            self.assertIn(".B " + key.replace("-", "\\-") + "\n", text, key)

    @unittest.skipUnless(os.path.exists(EMULATE), "the emulator is not built")
    def test_the_emulator_page_has_every_option(self):
        text = page("pushscan-emulate")
        options = OPTION.findall(help_text(EMULATE))
        self.assertIn("--press-at", options)
        for option in options:
            self.assertIn(option.replace("-", "\\-"), text, option)


if __name__ == "__main__":
    unittest.main()
