# cmake --install under a prefix with a space, quotes, $ and %: the user unit's ExecStart and the printed steps keep it one word.
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from install_test import cmake_install, run, summary_commands

ESCAPES = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v", "s": " ",
           "\\": "\\", '"': '"', "'": "'"}


def unit_words(line):
    """An ExecStart= value split as systemd splits it: words apart at blanks,
    quoted with ' or " (C-style escapes inside), %% a percent, and but in the
    executable's name $$ a dollar; a lone % or $ there would be expanded."""
    words, at = [], 0
    while at < len(line):
        if line[at].isspace():
            at += 1
            continue
        word, quote = "", None
        while at < len(line) and (quote or not line[at].isspace()):
            c = line[at]
            if c == "\\":
                word += ESCAPES[line[at + 1]]
                at += 2
                continue
            if quote is None and c in "'\"":
                quote = c
            elif c == quote:
                quote = None
            else:
                word += c
            at += 1
        words.append(word)
    for n, word in enumerate(words):
        for mark in ("%", "$") if n else ("%",):
            if re.search(re.escape(mark) + "(?!" + re.escape(mark) + ")", word.replace(mark * 2, "")):
                raise AssertionError("a lone %r in word %d: %r" % (mark, n, word))
            word = word.replace(mark * 2, mark)
        words[n] = word
    return words


class QuotedPrefix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pushscan-install-")
        # systemd refuses an executable whose path holds quotes; cmake --install, one with a backslash.
        cls.prefix = os.path.join(cls.scratch, "my apps $HOME %h")
        cls.output = cmake_install(cls.prefix)
        cls.program = os.path.join(cls.prefix, "bin", "pushscan")
        cls.unit = os.path.join(cls.prefix, "lib", "systemd", "user", "pushscan.service")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def exec_start(self):
        with open(self.unit) as f:
            lines = [line for line in f.read().splitlines() if line.startswith("ExecStart=")]
        self.assertEqual(len(lines), 1)
        return unit_words(lines[0][len("ExecStart="):])

    def test_the_unit_runs_the_installed_program(self):
        words = self.exec_start()
        self.assertEqual(words[:3], [self.program, "watch", "--exec"])
        self.assertEqual(len(words), 4, words)

    def run_action(self, config):
        return subprocess.run(["sh", "-c", self.exec_start()[3]], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, XDG_CONFIG_HOME=config))

    def test_the_action_text_runs_in_the_shell(self):
        config = os.path.join(self.scratch, "config")
        os.makedirs(os.path.join(config, "pushscan"), exist_ok=True)
        # Without an on-scan, the installed program scans: a stand-in for it says how it was called.
        saved = self.program + ".saved"
        os.rename(self.program, saved)
        try:
            with open(self.program, "w") as f:
                f.write('#!/bin/sh\necho "$0 $*"\n')
            os.chmod(self.program, 0o755)
            done = self.run_action(config)
        finally:
            os.replace(saved, self.program)
        self.assertEqual((done.returncode, done.stdout), (0, self.program + " scan --notify --profile-for-press\n"), done.stderr)
        action = os.path.join(config, "pushscan", "on-scan")
        with open(action, "w") as f:
            f.write("#!/bin/sh\necho on-scan ran\n")
        os.chmod(action, 0o755)
        done = self.run_action(config)
        self.assertEqual((done.returncode, done.stdout), (0, "on-scan ran\n"), done.stderr)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze is not installed")
    def test_systemd_finds_the_program(self):
        done = run(["systemd-analyze", "verify", "--man=no", self.unit])
        self.assertNotIn("not executable", done.stderr)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_printed_steps_name_the_installed_files(self):
        steps = summary_commands(self.output, "sudo install ") + summary_commands(self.output, "systemctl --user link ")
        self.assertEqual(len(steps), 2, self.output)
        for step in steps:
            with self.subTest(step=step):
                self.assertTrue(os.path.isfile(shlex.split(step)[-2 if step.startswith("sudo") else -1]), step)


if __name__ == "__main__":
    unittest.main()
