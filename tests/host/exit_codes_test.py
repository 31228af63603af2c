#!/usr/bin/env python3
"""Every subcommand keeps one convention: 0 done, 1 failed, 2 bad usage or unreadable input,
messages as "pushscan NAME: ..." on stderr, and a --help that starts with its usage."""
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
BUILD_DIR = os.environ.get("PUSHSCAN_BUILD_DIR", "")
EMULATE = os.path.join(BUILD_DIR, "emulator", "pushscan-emulate")
PLUGIN = os.path.join(BUILD_DIR, "plugin", "pushscan-kr6350.so")
PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging")
ANSWERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "protocol", "answers")
EXIT_STATUS = "Exit status: 0 done, 1 failed, 2 bad usage or unreadable input.\n"
DOC = '<?xml version="1.0" encoding="utf-8" ?><cmd><a>1</a></cmd>'
SUBCOMMANDS = ["watch", "scan", "doctor", "config", "release", "list", "last-event", "write-event", "command", "answer", "xml"]


def run(args, stdin=b""):
    return subprocess.run([BIN, *args], input=stdin, capture_output=True, timeout=60)


class ExitCodes(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="pushscan-exit-codes-")
        self.dir = self.scratch.name
        self.doc = os.path.join(self.dir, "doc.xml")
        with open(self.doc, "w") as f:
            f.write(DOC)
        self.broken = os.path.join(self.dir, "broken.xml")
        with open(self.broken, "w") as f:
            f.write(DOC.replace("</a>", "</b>"))
        self.missing = os.path.join(self.dir, "missing")
        self.empty = os.path.join(self.dir, "empty")
        os.mkdir(self.empty)
        self.settings = os.path.join(self.dir, "pushscan.toml")
        with open(self.settings, "w") as f:
            f.write("[profile.document]\nresolution = 70000\n")

    def tearDown(self):
        self.scratch.cleanup()

    def cases(self):
        """(arguments, exit code, what stderr holds); None: stderr stays empty."""
        event = ["--port", "0x01300000", "--data", "00" * 32]
        return [
            # done
            (["--version"], 0, None),
            (["command", "startjob"], 0, None),
            (["config", "--check", os.path.join(PACKAGING, "pushscan.toml.example")], 0, None),
            (["xml", "get", self.doc, "--path", "cmd/a"], 0, None),
            (["write-event", "--dir", self.dir, *event], 0, None),
            # the operation failed
            (["answer", os.path.join(ANSWERS, "wrong_root.xml")], 1, "pushscan answer: the answer cannot be judged"),
            (["command", "endjob", "--job-id", "9" * 2000], 1, "pushscan command: the endjob document"),
            (["xml", "get", self.broken, "--path", "cmd/a"], 1, "pushscan xml: the engine could not read"),
            (["last-event", "--dir", self.empty], 1, "pushscan last-event: no event file"),
            (["scan", "--device", "no-such-scanner", "--output", os.path.join(self.dir, "x.pdf")], 1,
             "pushscan scan: SANE has no scanner 'no-such-scanner'"),
            (["watch", "--plugin", PLUGIN, "--no-wait"], 1, "pushscan watch: "),
            # a file or folder that cannot be read
            (["answer", self.missing], 2, "pushscan answer: cannot open"),
            (["xml", "get", self.missing, "--path", "a"], 2, "pushscan xml: cannot open"),
            (["last-event", "--dir", self.missing], 2, "pushscan last-event: cannot read the folder"),
            (["write-event", "--dir", self.missing, *event], 2, "pushscan write-event: cannot use the folder"),
            (["watch", "--plugin", self.missing], 2, "pushscan watch: "),
            (["watch", "--plugin", self.doc], 2, "pushscan watch: "),
            (["config", "--check", self.missing], 2, "pushscan config: %s: cannot read it" % self.missing),
            (["config", "--check", self.settings], 2,
             "pushscan config: %s:2:14: resolution: 70000 is not from 1 to 19200" % self.settings),
            # bad usage
            ([], 2, "pushscan: which command?"),
            (["frob"], 2, "pushscan: unknown command 'frob'"),
            (["xml"], 2, "pushscan xml: which verb?"),
            (["xml", "get", "--bogus"], 2, "pushscan xml: unknown option '--bogus'"),
            (["write-event", "--port", "-5", "--data", "00"], 2, "pushscan write-event: --port takes a locationID"),
            (["command", "endjob"], 2, "pushscan command: endjob needs the job id"),
            (["scan", "--format", "gif"], 2, "pushscan scan: --format takes pdf, png or jpeg"),
            (["command", "-x", "startjob"], 2, "pushscan command: unknown option '-x'"),
            (["last-event", "--json=yes"], 2, "pushscan last-event: --json takes no value"),
            (["last-event", "--dir"], 2, "pushscan last-event: --dir needs a value"),
        ] + [([name, "--bogus"], 2, "pushscan %s: unknown option '--bogus'" % name)
             for name in SUBCOMMANDS if name != "xml"]

    def test_exit_codes(self):
        for args, code, stderr in self.cases():
            with self.subTest(args=args):
                if "watch" in args and not os.path.exists(PLUGIN):
                    self.skipTest("the plug-in module is not built")
                result = run(args)
                self.assertEqual(result.returncode, code, result.stderr)
                if stderr is None:
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertTrue(result.stderr.decode().startswith(stderr), result.stderr)
                if code == 2 and "unknown option" in (stderr or ""):
                    self.assertIn("\nusage: pushscan ", result.stderr.decode())

    def test_a_module_not_installed_beside_pushscan_is_a_failure(self):
        # A copy of the binary with no plug-in beside it, where watch looks by default.
        os.mkdir(os.path.join(self.dir, "bin"))
        alone = os.path.join(self.dir, "bin", "pushscan")
        shutil.copy(BIN, alone)
        result = subprocess.run([alone, "watch"], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"is not installed beside this program", result.stderr)

    def test_help_of_every_subcommand(self):
        for name in SUBCOMMANDS:
            with self.subTest(name=name):
                result = run([name, "--help"])
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                text = result.stdout.decode()
                self.assertTrue(text.startswith("usage: pushscan " + name), text)
                self.assertTrue(text.endswith(EXIT_STATUS), text)
        overview = run(["--help"]).stdout.decode()
        for name in SUBCOMMANDS:
            self.assertIn("\n  %s " % name, overview)
        self.assertTrue(overview.endswith(EXIT_STATUS))

    def test_the_event_commands_describe_every_option(self):
        for name, options in (("write-event", ["--port", "--data", "--model", "--dir", "--help"]),
                              ("last-event", ["--model", "--dir", "--json", "--help"])):
            text = run([name, "--help"]).stdout.decode()
            for option in options:
                self.assertIn("\n  " + option + " ", text.replace(", --", "\n  --"), (name, option))

    @unittest.skipUnless(os.path.exists(EMULATE), "the emulator is not built")
    def test_the_emulator_keeps_the_convention(self):
        for args, code in ((["--version"], 0), (["--help"], 0), (["--bogus"], 2), (["--press-at", "x"], 2)):
            with self.subTest(args=args):
                result = subprocess.run([EMULATE, *args], capture_output=True, timeout=60)
                self.assertEqual(result.returncode, code, result.stderr)
        version = subprocess.run([EMULATE, "--version"], capture_output=True, timeout=60).stdout
        self.assertEqual(version.split()[:2], run(["--version"]).stdout.replace(b"pushscan", b"pushscan-emulate",
                                                                                 1).split()[:2])


if __name__ == "__main__":
    unittest.main()
