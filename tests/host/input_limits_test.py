#!/usr/bin/env python3
"""Every command that reads a file or standard input reads a bounded amount: endless or huge input is refused, never a crash."""
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
ANSWER_LIMIT = 4096
DOCUMENT_LIMIT = 16 << 20


def run(args, stdin=subprocess.DEVNULL):
    return subprocess.run([BIN, *args], stdin=stdin, capture_output=True, timeout=60)


class InputLimits(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="pushscan-limits-")

    def tearDown(self):
        self.scratch.cleanup()

    def file_of(self, size, fill=b" "):
        path = os.path.join(self.scratch.name, "input-%d" % size)
        with open(path, "wb") as f:
            f.write(fill * size)
        return path

    def test_input_past_the_limit_is_refused(self):
        # (command, operands before the file, operands after it, limit)
        commands = [
            ("answer", [], [], ANSWER_LIMIT),
            ("xml get", ["xml", "get"], ["--path", "a"], DOCUMENT_LIMIT),
            ("xml get-all", ["xml", "get-all"], ["--path", "a"], DOCUMENT_LIMIT),
            ("xml set", ["xml", "set"], ["--path", "a", "--value", "b"], DOCUMENT_LIMIT),
        ]
        for name, before, after, limit in commands:
            head = before or [name]
            for source in ("/dev/zero", "stdin /dev/zero", "one byte too many"):
                with self.subTest(command=name, source=source):
                    if source == "/dev/zero":
                        done = run(head + ["/dev/zero"] + after)
                    elif source.startswith("stdin"):
                        with open("/dev/zero", "rb") as zero:
                            done = run(head + ["-"] + after, stdin=zero)
                    else:
                        done = run(head + [self.file_of(limit + 1)] + after)
                    self.assertEqual(done.returncode, 2, done)
                    self.assertIn(b"holds more than %d bytes, the most pushscan" % limit, done.stderr)
                    self.assertEqual(done.stdout, b"")

    def test_input_at_the_limit_is_judged(self):
        # Not refused for its size: judged, and found wanting (status 1).
        for name, args in (("answer", ["answer", self.file_of(ANSWER_LIMIT)]),
                           ("xml get", ["xml", "get", self.file_of(DOCUMENT_LIMIT), "--path", "a"])):
            with self.subTest(command=name):
                done = run(args)
                self.assertEqual(done.returncode, 1, done)
                self.assertNotIn(b"holds more than", done.stderr)

    def test_unreadable_input_is_bad_input(self):
        for args in (["answer", self.scratch.name], ["xml", "get", self.scratch.name, "--path", "a"],
                     ["answer", "/nonexistent/answer"]):
            with self.subTest(args=args):
                done = run(args)
                self.assertEqual(done.returncode, 2, done)
                self.assertRegex(done.stderr, rb"cannot (open|read) ")


if __name__ == "__main__":
    unittest.main()
