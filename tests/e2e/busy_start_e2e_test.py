# pushscan watch started while another process holds the emulated device: it waits for it, or ends with --no-wait.
import os
import re
import shutil
import tempfile
import unittest

from e2e_support import HOLD_FUNCTIONS, MODEL, PRESS_WHEN_WATCHED, PUSHSCAN, emulate
from watch_e2e_test import EventFileTest, watch

HELD = r"pushscan watch: interface 0 of the %s at 0x01300000 is held by " % MODEL
# Waits, as a marker, until FILE holds a line matching PATTERN.
WAIT_FOR = 'until_seen() { while ! grep -q "$2" "$1"; do sleep 0.05; done; }; '


def under_emulator(script, options=()):
    return emulate(PRESS_WHEN_WATCHED + list(options), ["sh", "-c", HOLD_FUNCTIONS + WAIT_FOR + script])


class BusyStart(EventFileTest):
    def test_watch_waits_for_the_holder_and_catches_a_press_after_it_lets_go(self):
        # The press waits until watch's interrupt read has waited, so it comes after the let-go.
        script = ('hold; err="$TMPDIR/err"; "%s" watch --json --count 1 2>"$err" 3<&- 4>&- & w=$!; '
                  'until_seen "$err" "to be free"; '
                  # let_go would wait for watch too: only the stand-in's end is waited for here.
                  'exec 4>&-; cat <&3; exec 3<&-; wait $w; echo "watch=$?" >&2; cat "$err" >&2'
                  % PUSHSCAN)
        run = under_emulator(script, ["--press-at", "0.5"])
        self.assertIn("watch=0", run.stderr, run)
        self.assertEqual(len(self.presses(run)), 1, run)
        self.assertRegex(run.stderr, HELD + r"another program: process \d+ \(scanner_standin\); "
                                     r"pushscan can watch it once that lets go\n")
        self.assertEqual(run.stderr.count("is held by"), 1, "the holder is named once, however many tries")
        self.assertIn("pushscan watch: waiting for the %s to be free" % MODEL, run.stderr)
        self.assertRegex(run.stderr, r"pushscan watch: watching the %s at 0x01300000 \(plug-in " % MODEL)

    def test_no_wait_ends_at_once_naming_the_holder(self):
        cases = (
            ("a program", "hold; \"%s\" watch --no-wait 3<&- 4>&-; echo \"watch=$?\" >&2; let_go" % PUSHSCAN,
             r"another program: process \d+ \(scanner_standin\)"),
            ("another watch",
             'err="$TMPDIR/first"; "%s" watch 2>"$err" & w=$!; until_seen "$err" "watching the"; '
             '"%s" watch --no-wait; echo "watch=$?" >&2; kill $w; wait $w' % (PUSHSCAN, PUSHSCAN),
             r"another pushscan watch \(process \d+\), which watches it"),
        )
        for name, script, holder in cases:
            with self.subTest(holder=name):
                run = under_emulator(script)
                self.assertIn("watch=1", run.stderr, run)
                self.assertRegex(run.stderr, HELD + holder)
                self.assertNotIn("to be free", run.stderr)
                self.assertIsNone(re.search("scanner program", run.stderr), run)


class Actions(EventFileTest):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="pushscan-actions-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.record = os.path.join(self.scratch, "record")

    def recorded(self):
        with open(self.record) as f:
            return f.read()

    def test_two_presses_two_seconds_apart_run_a_quick_action_once(self):
        # The second press falls in the quiet period after the one that handed the device over.
        run = watch(["--press-at", "1.5", "--press-at", "3.5", "--duration", "9"],
                    ["--json", "--exec", 'echo run >> "%s"' % self.record])
        self.presses(run)
        self.assertEqual(self.recorded(), "run\n", run)


class LongAction(EventFileTest):
    def test_a_twenty_second_action_runs_to_its_end_by_default(self):
        scratch = tempfile.mkdtemp(prefix="pushscan-long-")
        self.addCleanup(shutil.rmtree, scratch, True)
        record = os.path.join(scratch, "record")
        run = watch(["--press-at", "1.5", "--duration", "40"],
                    ["--json", "--count", "1", "--exec", 'sleep 20; echo done >> "%s"' % record], timeout=60)
        self.presses(run)
        self.assertEqual(run.returncode, 0, run)
        self.assertTrue(os.path.exists(record), run)
        with open(record) as f:
            self.assertEqual(f.read(), "done\n", run)
        self.assertRegex(run.stderr, r"the action \(process \d+\) exited with status 0 after \d+\.\d s")
        self.assertNotIn("ran longer", run.stderr)


class TestPressDefault(unittest.TestCase):
    def test_without_exec_the_users_on_scan_runs(self):
        home = tempfile.mkdtemp(prefix="pushscan-home-")
        self.addCleanup(shutil.rmtree, home, True)
        action = os.path.join(home, ".config", "pushscan", "on-scan")
        os.makedirs(os.path.dirname(action))
        with open(action, "w") as f:
            f.write('#!/bin/sh\necho "on-scan ran for $PUSHSCAN_DEVICE" > "%s/ran"\n' % home)
        os.chmod(action, 0o755)
        run = emulate([], [PUSHSCAN, "watch", "--test-press"], env={"HOME": home, "XDG_CONFIG_HOME": ""})
        self.assertEqual(run.returncode, 0, run)
        with open(os.path.join(home, "ran")) as f:
            self.assertIn("on-scan ran for", f.read())


if __name__ == "__main__":
    unittest.main()
