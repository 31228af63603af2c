#!/usr/bin/env python3
"""pushscan scan and doctor load their module beside the program: a missing module or one of another
version is said with the fix and exit 1, and nothing of it runs; the other commands need no module."""
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
OTHER = os.environ.get("PUSHSCAN_OTHER_SCAN_MODULE", "")


class ScanModule(unittest.TestCase):
    def program_alone(self, module=None):
        """A copy of pushscan in a folder of its own, with module (a path) beside it as pushscan-scan.so."""
        folder = tempfile.mkdtemp(prefix="pushscan-module-")
        self.addCleanup(shutil.rmtree, folder, True)
        program = os.path.join(folder, "pushscan")
        shutil.copy2(BIN, program)
        if module:
            shutil.copy2(module, os.path.join(folder, "pushscan-scan.so"))
        return program

    def test_a_module_missing_or_of_another_version_is_refused(self):
        cases = [("missing", None, "the scanning module pushscan-scan.so is missing"),
                 ("another version", OTHER, "is not the scanning module of pushscan")]
        for name, module, words in cases:
            if name == "another version" and not OTHER:
                continue
            program = self.program_alone(module)
            for command in (["scan", "--help"], ["doctor"]):
                with self.subTest(case=name, command=command[0]):
                    done = subprocess.run([program] + command, capture_output=True, text=True, timeout=30)
                    self.assertEqual(done.returncode, 1, done)
                    self.assertIn("pushscan %s: " % command[0], done.stderr)
                    self.assertIn(words, done.stderr)
                    self.assertIn("install pushscan again", done.stderr)

    def test_other_commands_need_no_module(self):
        done = subprocess.run([self.program_alone(), "command", "modeshift"], capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 0, done)


if __name__ == "__main__":
    unittest.main()
