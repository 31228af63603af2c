#!/usr/bin/env python3
"""pushscan release: with no watch running, against a stand-in watch on the control socket, and its usage errors."""
import json
import os
import socket
import subprocess
import tempfile
import threading
import unittest

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
MODEL = os.environ.get("PUSHSCAN_MODEL_NAME", "KR6350")


class StandInWatch:
    """Serves $XDG_RUNTIME_DIR/pushscan/control: one request a connection, answered from answers."""

    def __init__(self, runtime, answers):
        folder = os.path.join(runtime, "pushscan")
        os.mkdir(folder, 0o700)
        self.answers = answers
        self.requests = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(os.path.join(folder, "control"))
        self.listener.listen(4)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            with peer:
                line = peer.makefile("rb").readline()
                request = json.loads(line)
                self.requests.append(request)
                peer.sendall(json.dumps(self.answers[request["request"]]).encode() + b"\n")

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()


class Release(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="pushscan-release-")
        self.runtime = self.scratch.name
        self.watch = None

    def tearDown(self):
        if self.watch:
            self.watch.close()
        self.scratch.cleanup()

    def run_release(self, *args, runtime=True):
        env = dict(os.environ)
        env.pop("XDG_RUNTIME_DIR", None)
        if runtime:
            env["XDG_RUNTIME_DIR"] = self.runtime
        return subprocess.run([BIN, "release", *args], env=env, capture_output=True, text=True,
                              timeout=60)

    def test_status_without_a_watch_names_the_holders_found(self):
        done = self.run_release("--status")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("pushscan watch is not running\n"), done.stdout)
        self.assertEqual(done.stderr, "")
        done = self.run_release("--status", "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        status = json.loads(done.stdout)
        self.assertIsNone(status["watch"])
        self.assertIn(status["holder"], ("nobody", "program"))
        self.assertIsInstance(status["holders"], list)

    def test_without_xdg_runtime_dir_it_says_so(self):
        done = self.run_release("--status", runtime=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("pushscan release: note: XDG_RUNTIME_DIR is not set", done.stderr)
        self.assertTrue(done.stdout.startswith("pushscan watch is not running\n"))

    def test_without_a_watch_a_command_just_runs(self):
        cases = [
            (["--", "sh", "-c", "exit 3"], 3, "pushscan watch is not running; running sh as it is"),
            (["--for", "5", "--", "sh", "-c", "kill -TERM $$"], 128 + 15, "running sh"),
            (["--", os.path.join(self.runtime, "missing")], 127, "cannot run"),
            (["--end"], 1, "pushscan watch is not running; there is nothing to give back"),
            ([], 0, "pushscan watch is not running; nothing was released"),
        ]
        for args, code, said in cases:
            with self.subTest(args=args):
                done = self.run_release(*args)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(said, done.stderr)

    def test_usage_errors(self):
        cases = [
            (["--for", "0"], "--for takes whole seconds from 1 to 86400, not '0'"),
            (["--for", "86401"], "not '86401'"),
            (["--for", "5m"], "not '5m'"),
            (["--for", "0x10"], "not '0x10'"),
            (["--for"], "--for needs a value"),
            (["--end", "--for", "5"], "--end takes neither --for nor a COMMAND"),
            (["--status", "--", "true"], "--status takes neither --for nor a COMMAND"),
            (["--status", "--end"], "--end and --status do not go together"),
            (["--json"], "--json goes with --status"),
            (["--bogus"], "unknown option '--bogus'"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                done = self.run_release(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertTrue(done.stderr.startswith("pushscan release: "), done.stderr)
                self.assertIn(said, done.stderr.splitlines()[0])
                self.assertIn("usage: pushscan release", done.stderr)
                self.assertEqual(done.stdout, "")

    def test_status_from_a_running_watch(self):
        self.watch = StandInWatch(self.runtime, {"status": {
            "ok": True, "watch": 4321, "holder": "action", "pid": 4242, "seconds": 6.3,
            "location": "0x01300000"}})
        done = self.run_release("--status")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "pushscan watch (process 4321) has handed the %s at 0x01300000 "
                                      "over to its action (process 4242), running for 6.3 s\n" % MODEL)
        done = self.run_release("--status", "--json")
        self.assertEqual(json.loads(done.stdout), {"watch": 4321, "holder": "action", "pid": 4242,
                                                   "seconds": 6.3, "location": "0x01300000"})
        self.assertEqual(self.watch.requests, [{"request": "status"}] * 2)

    def test_a_program_name_from_watch_reaches_the_terminal_escaped(self):
        self.watch = StandInWatch(self.runtime, {"status": {
            "ok": True, "watch": 4321, "holder": "program", "pid": 77, "name": "evil\u001b[2J"}})
        done = self.run_release("--status")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("process 77 (evil\\x1b[2J) holds the %s" % MODEL, done.stdout)
        self.assertNotIn("\u001b", done.stdout)

    def test_a_command_runs_while_released_and_the_device_is_given_back(self):
        self.watch = StandInWatch(self.runtime, {
            "release": {"ok": True, "watch": 4321, "holder": "release", "seconds": 120},
            "end": {"ok": True, "watch": 4321, "holder": "watch"}})
        marker = os.path.join(self.runtime, "ran")
        done = self.run_release("--for", "120", "--", "sh", "-c", 'touch "$0"; exit 4', marker)
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertTrue(os.path.exists(marker))
        self.assertIn("pushscan watch (process 4321) has released the %s for up to 120 s; running sh"
                      % MODEL, done.stderr)
        release, end = self.watch.requests
        self.assertEqual((release["request"], release["seconds"], end), ("release", 120, {"request": "end"}))
        self.assertGreater(release["pid"], 0)

    def test_a_refused_release_runs_no_command(self):
        self.watch = StandInWatch(self.runtime, {
            "release": {"ok": False, "error": "the action holds the device", "watch": 4321},
            "end": {"ok": False, "error": "nothing is released", "watch": 4321}})
        marker = os.path.join(self.runtime, "ran")
        done = self.run_release("--", "touch", marker)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertFalse(os.path.exists(marker))
        self.assertIn("pushscan watch (process 4321) refused: the action holds the device; touch was "
                      "not run", done.stderr)
        done = self.run_release("--end")
        self.assertEqual(done.returncode, 1)
        self.assertIn("refused: nothing is released", done.stderr)
        self.assertEqual([r["request"] for r in self.watch.requests], ["release", "end"])
        self.assertEqual(self.watch.requests[0]["seconds"], 300)

    def test_a_release_for_a_while_and_its_end(self):
        self.watch = StandInWatch(self.runtime, {
            "release": {"ok": True, "watch": 4321, "holder": "release", "seconds": 60},
            "end": {"ok": True, "watch": 4321, "holder": "program", "pid": 77, "name": "scanimage",
                    "detail": "process 77 (scanimage) still holds it; trying again"}})
        done = self.run_release("--for", "600")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, r"^pushscan release: note: pushscan watch \(process 4321\) has "
                         r"released the \S+ until \d\d:\d\d:\d\d; `pushscan release --end` gives it back\n$")
        done = self.run_release("--end")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("is given back to pushscan watch (process 4321)\n"
                      "pushscan release: note: process 77 (scanimage) still holds it", done.stderr)
        self.assertEqual(self.watch.requests, [{"request": "release", "seconds": 600}, {"request": "end"}])

    def test_a_control_folder_open_to_others_is_not_asked(self):
        os.mkdir(os.path.join(self.runtime, "pushscan"), 0o755)
        os.chmod(os.path.join(self.runtime, "pushscan"), 0o755)
        done = self.run_release("--status")
        self.assertEqual(done.returncode, 1)
        self.assertIn("is open to others (mode 0755); make it yours alone with chmod 700", done.stderr)


if __name__ == "__main__":
    unittest.main()
