#!/usr/bin/env python3
# pushscan xml: the get, get-all and set verbs, their JSON and their exit codes.
"""CLI test of pushscan xml; the binary is named by PUSHSCAN_BIN."""
import json
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
DOC = ('<?xml version="1.0" encoding="utf-8" ?><cmd><a x="1"> hi </a><a>two</a>'
       '<b/></cmd>')


def run(args, stdin=None):
    done = subprocess.run([BIN, "xml", *args], input=stdin, capture_output=True,
                          text=True, timeout=30)
    return done.returncode, done.stdout, done.stderr


class XmlCliTest(unittest.TestCase):
    def setUp(self):
        handle, self.path = tempfile.mkstemp(suffix=".xml")
        with os.fdopen(handle, "w") as out:
            out.write(DOC)

    def tearDown(self):
        os.unlink(self.path)

    def json_of(self, args, want_exit=0, stdin=None):
        code, out, err = run(args, stdin)
        self.assertEqual(code, want_exit, err)
        return json.loads(out)

    def test_get_reads_texts_and_attribute_values(self):
        got = self.json_of(["get", self.path, "--path", 'cmd/a x="1"', "--path", "cmd/a x",
                            "--path", "cmd/zz"])
        self.assertEqual(got["result"], 0)
        self.assertEqual(got["stopOffset"], len(DOC))
        first, attribute, missing = got["entries"]
        self.assertEqual((first["status"], first["text"]), (1, "hi"))
        self.assertEqual(DOC[first["offset"]:first["offset"] + first["length"]], "hi")
        self.assertEqual(attribute["text"], '"1"')
        self.assertEqual((missing["status"], missing["offset"], missing["length"]), (-101, 0, 0))

    def test_get_from_a_start_offset_and_stdin(self):
        noisy = "xyz" + DOC
        got = self.json_of(["get", "-", "--path", "cmd/a x"], want_exit=1, stdin=noisy)
        self.assertEqual((got["result"], got["stopOffset"]), (-4, 3))
        got = self.json_of(["get", "--start", "3", "-", "--path", "cmd/a x"], stdin=noisy)
        self.assertEqual(got["entries"][0]["text"], '"1"')

    def test_get_lenient_accepts_another_root(self):
        other = DOC.replace("cmd>", "answer>").replace("<cmd>", "<answer>")
        self.assertEqual(self.json_of(["get", "-", "--path", "answer/b"], 1, other)["result"], -13)
        got = self.json_of(["get", "--lenient", "-", "--path", "answer/b"], stdin=other)
        self.assertEqual(got["entries"][0]["status"], -103)

    def test_get_all_lists_every_match(self):
        got = self.json_of(["get-all", self.path, "--path", "cmd/a", "--path", "cmd/b"])
        texts = [span["text"] for span in got["entries"][0]["spans"]]
        self.assertEqual(texts, ["two"])  # the first a has an attribute: a plain path misses it
        self.assertEqual(got["entries"][1]["status"], -103)
        self.assertEqual(got["entries"][1]["spans"][0]["length"], 0)

    def test_set_writes_values_and_reports_offsets(self):
        got = self.json_of(["set", self.path, "--path", "cmd/b", "--value", "W",
                            "--path", 'cmd/a x="1"'])
        self.assertEqual(got["result"], 0)
        expected = DOC.replace("<b/>", "<b>W</b>")
        self.assertEqual(got["output"], expected)
        self.assertEqual(got["outputLength"], len(expected))
        b_entry, untouched = got["entries"]
        self.assertEqual(expected[b_entry["outputOffset"]], "W")
        self.assertEqual(untouched["outputOffset"], 0)

    def test_set_that_does_not_fit_exits_1_with_json(self):
        got = self.json_of(["set", self.path, "--path", "cmd/b", "--value", "v" * 2000],
                           want_exit=1)
        self.assertEqual(got["result"], -12)
        self.assertIsNone(got["output"])
        self.assertGreater(got["outputLength"], 1024)

    def test_engine_errors_are_told_in_words(self):
        code, out, err = run(["get", "-", "--path", "cmd/a"], "xyz" + DOC)
        self.assertEqual(code, 1)
        self.assertEqual(json.loads(out)["result"], -4)
        self.assertEqual(err, "pushscan xml: the engine could not read the document: the XML declaration is not "
                              "at the first byte (result -4, kPathErrDeclarationNotAtStart); --start 3 reads "
                              "from it\n")

    def test_text_that_is_not_utf8_shows_as_replacement_characters(self):
        raw = DOC.encode().replace(b"two", b"t\xffo\xc3")
        done = subprocess.run([BIN, "xml", "get", "-", "--path", "cmd/a"], input=raw, capture_output=True,
                              timeout=30)
        entry = json.loads(done.stdout)["entries"][0]
        self.assertEqual((entry["text"], entry["length"]), ("t\ufffdo\ufffd", 4))

    def test_usage_and_file_errors_exit_2(self):
        cases = [
            (["get", self.path], "which path?"),
            (["get", "--path", "cmd"], "which document?"),
            (["get", self.path, "-", "--path", "cmd"], "one FILE at a time"),
            (["frob", self.path, "--path", "cmd"], "unknown verb 'frob'"),
            (["--path", "cmd", "get", self.path], "unknown verb '--path'"),
            (["get", self.path, "--path"], "--path needs a value"),
            (["get", self.path, "--value", "x"], "--value belongs to xml set"),
            (["get-all", "--lenient", self.path, "--path", "cmd"], "--lenient belongs to xml get"),
            (["set", self.path, "--value", "x", "--path", "cmd"], "each --value follows its own --path"),
            (["get", "--start", "-1", self.path, "--path", "cmd"], "--start takes a byte offset"),
            (["get", "--start", "99999", self.path, "--path", "cmd"], "lies beyond the end"),
            (["get", self.path + ".missing", "--path", "cmd"], "No such file or directory"),
            ([], "which verb?"),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")
                self.assertTrue(err.startswith("pushscan xml: "), err)
                self.assertIn(problem, err.splitlines()[0])

    def test_help(self):
        code, out, _ = run(["--help"])
        self.assertEqual(code, 0)
        self.assertIn("get-all", out)


if __name__ == "__main__":
    unittest.main()
