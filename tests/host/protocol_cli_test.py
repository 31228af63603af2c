#!/usr/bin/env python3
"""pushscan command / pushscan answer: documents on stdout, judged answers as JSON, exit codes."""
import json
import os
import re
import subprocess
import tempfile
import unittest

from build_settings import NAMESPACE_HOST

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
SAVED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "protocol")
ANSWERS = os.path.join(SAVED, "answers")
COMMANDS = os.path.join(SAVED, "commands")
SAVED_HOST = b"ns.example.org"  # the saved files' host; the build may use another
HOST = NAMESPACE_HOST.encode()


def run(*args, stdin=b""):
    return subprocess.run([BIN, *args], input=stdin, capture_output=True, timeout=30)


def answer_bytes(name):
    with open(os.path.join(ANSWERS, name), "rb") as f:
        return f.read().replace(SAVED_HOST, HOST)


def command_bytes(name, job_id=None):
    """A saved command document with the build's host and, when given, another job id."""
    with open(os.path.join(COMMANDS, name), "rb") as f:
        document = f.read().replace(SAVED_HOST, HOST)
    if job_id is None:
        return document
    return re.sub(rb"<ivec:jobID>[^<]*</ivec:jobID>", lambda _: b"<ivec:jobID>" + job_id + b"</ivec:jobID>",
                  document, count=1)


class CommandTest(unittest.TestCase):
    def test_documents_are_written_exactly(self):
        cases = [
            (["modeshift"], command_bytes("modeshift.xml")),
            (["modeshift", "--job-id", "12"], command_bytes("modeshift.xml")),
            (["modeshift", "--job-id", "12", "--use-job-id"], command_bytes("modeshift.xml", b"12")),
            (["--use-job-id", "modeshift"], command_bytes("modeshift.xml")),
            (["startjob"], command_bytes("startjob.xml")),
            (["endjob", "--job-id", "a&b"], command_bytes("endjob.xml", b"a&b")),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = run("command", *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, expected)
                self.assertEqual(result.stderr, b"")

    def test_a_document_that_cannot_be_made_fails_in_words(self):
        result = run("command", "endjob", "--job-id", "9" * 2000)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"pushscan command: the endjob document could not be made: the rewritten "
                                        b"document would pass 1024 bytes (status 65524, kPathErrNoRoom)\n")

    def test_usage_errors(self):
        cases = [
            ([], b"which command?"),
            (["scan"], b"unknown command 'scan'"),
            (["StartJob"], b"unknown command 'StartJob'"),
            (["endjob", "--job-id"], b"--job-id needs a value"),
            (["startjob", "endjob"], b"one command at a time"),
            (["startjob", "--verbose"], b"unknown option '--verbose'"),
            (["endjob"], b"endjob needs the job id"),
            (["endjob", "--job-id", ""], b"endjob needs the job id"),
            (["endjob", "--job-id", "1</ivec:jobID><x/>"], b"must not hold '<'"),
            (["modeshift", "--use-job-id", "--job-id", "<"], b"must not hold '<'"),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                result = run("command", *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(b"pushscan command: "), result.stderr)
                self.assertIn(problem, result.stderr)

    def test_a_job_id_modeshift_does_not_send_may_hold_anything(self):
        result = run("command", "modeshift", "--job-id", "<")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, command_bytes("modeshift.xml"))

    def test_help(self):
        result = run("command", "--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"startjob|endjob|modeshift", result.stdout)


class AnswerTest(unittest.TestCase):
    def judge_file(self, name, *extra):
        with tempfile.NamedTemporaryFile(suffix=".xml") as f:
            f.write(answer_bytes(name))
            f.flush()
            return run("answer", f.name, *extra)

    def test_saved_answers(self):
        cases = [
            ("accept_modeshift.xml", 0, "kStatusOk", None, 0),
            ("accept_startjob.xml", 0, "kStatusOk", "0000002A", 0),
            ("accept_other_prefix.xml", 0, "kStatusOk", "00000003", 0),
            ("bom_before_declaration.xml", 0, "kStatusOk", "00000009", 0),
            ("accept_startjob_empty_jobid.xml", 0, "kStatusOk", "", 0),
            ("ng_device_busy.xml", 7680, "kStatusDeviceBusy", None, 1),
            ("zero_padded_busy.xml", 7680, "kStatusDeviceBusy", None, 1),
            ("ng_startjob_sequence.xml", 4096, "kStatusSequenceError", None, 1),
            ("ng_no_detail.xml", 8192, "kStatusOtherDetail", None, 1),
            ("servicetype_print.xml", 768, "kStatusServiceMismatch", None, 1),
            ("no_declaration.xml", 65533, "kPathErrNoDeclaration", None, 1),
            ("wrong_root.xml", 65523, "kPathErrWrongRoot", None, 1),
        ]
        for name, status, status_name, job_id, exit_code in cases:
            with self.subTest(name=name):
                result = self.judge_file(name)
                self.assertEqual(result.returncode, exit_code, result.stderr)
                judged = json.loads(result.stdout)
                expected = {"status": status, "name": status_name}
                if job_id is not None:
                    expected["jobId"] = job_id
                self.assertEqual(judged, expected)
                self.assertEqual(result.stdout.count(b"\n"), 1)

    def test_standard_input(self):
        answer = answer_bytes("accept_startjob.xml")
        for args in (["-"], []):
            with self.subTest(args=args):
                result = run("answer", *args, stdin=answer)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json.loads(result.stdout)["jobId"], "0000002A")

    def test_judged_up_to_a_zero_byte(self):
        accepted = answer_bytes("accept_modeshift.xml")
        busy = answer_bytes("ng_device_busy.xml")
        result = run("answer", "-", stdin=accepted + b"\0" + busy)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(json.loads(result.stdout)["status"], 0)
        result = run("answer", "-", stdin=b"\0" + accepted)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(json.loads(result.stdout)["name"], "kPathErrParam")

    def test_job_id_carries_over_to_endjob(self):
        job_id = json.loads(self.judge_file("accept_startjob.xml").stdout)["jobId"]
        result = run("command", "endjob", "--job-id", job_id)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"<ivec:jobID>0000002A</ivec:jobID>", result.stdout)

    def test_a_refusal_is_told_in_words(self):
        cases = [
            ("ng_device_busy.xml", b"the device refused the job: it is busy (status 7680, kStatusDeviceBusy)"),
            ("wrong_root.xml", b"the answer cannot be judged: the root element is not cmd "
                               b"(status 65523, kPathErrWrongRoot)"),
        ]
        for name, words in cases:
            with self.subTest(name=name):
                self.assertEqual(self.judge_file(name).stderr, b"pushscan answer: " + words + b"\n")

    def test_usage_and_file_errors(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = [
                ([os.path.join(folder, "missing.xml")], b"No such file or directory"),
                ([folder], b"Is a directory"),
                (["a.xml", "b.xml"], b"one answer at a time"),
                (["--strict"], b"unknown option '--strict'"),
            ]
            for args, problem in cases:
                with self.subTest(args=args):
                    result = run("answer", *args)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, b"")
                    self.assertTrue(result.stderr.startswith(b"pushscan answer: "), result.stderr)
                    self.assertIn(problem, result.stderr)

    def test_help(self):
        result = run("answer", "--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"zero byte", result.stdout)


if __name__ == "__main__":
    unittest.main()
