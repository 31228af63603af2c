# Actions that slip away from watch: a leader that leaves its process group, a child in a session of its own.
import os
import signal
import sys
import tempfile
import textwrap
import time
import unittest

import reliability_support  # noqa: F401 (puts tests/e2e on the path)
from reliability_support import figure
from handover_e2e_test import HANDED_OVER, TAKEN_BACK, Session, alive
from e2e_support import MODEL, STANDIN
from watch_e2e_test import EventFileTest, watch

# The leader forks a child that makes a group of its own, then moves itself
# into that group: the action's own group is left empty. Both ignore SIGTERM
# when asked to, and write their pids once the jump is made.
PGJUMP = textwrap.dedent("""\
    import os, signal, sys, time
    record, ignore = sys.argv[1], sys.argv[2] == "ignore"
    if ignore:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    ready_r, ready_w = os.pipe()
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.write(ready_w, b"x")
        time.sleep(600)
        os._exit(0)
    os.read(ready_r, 1)
    os.setpgid(0, child)
    with open(record + ".tmp", "w") as f:
        f.write("%d %d\\n" % (os.getpid(), child))
    os.rename(record + ".tmp", record)
    time.sleep(600)
""")


def wait_for_file(path, bound=30):
    deadline = time.monotonic() + bound
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("%s never appeared" % path)
        time.sleep(0.02)
    with open(path) as f:
        return [int(n) for n in f.read().split()]


def gone_within(pids, bound):
    deadline = time.monotonic() + bound
    while any(alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.02)
    return not any(alive(p) for p in pids)


class GroupJump(EventFileTest):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="pushscan-pgjump-")
        self.script = os.path.join(self.scratch, "pgjump.py")
        with open(self.script, "w") as f:
            f.write(PGJUMP)
        self.pids = []

    def tearDown(self):
        for pid in self.pids:  # a failed test leaves nothing running
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        super().tearDown()

    def action(self, record, ignore):
        return "exec python3 '%s' '%s' %s" % (self.script, record, "ignore" if ignore else "obey")

    def test_the_timeout_ends_an_action_that_left_its_group(self):
        for ignore in (False, True):
            with self.subTest(ignores_sigterm=ignore):
                record = os.path.join(self.scratch, "pids-timeout-%s" % ignore)
                session = Session(["--press-at", "1.5", "--duration", "60"],
                                  ["--json", "--count", "2", "--action-timeout", "3",
                                   "--exec", self.action(record, ignore)])
                session.wait_for(HANDED_OVER)
                self.pids = wait_for_file(record)
                session.wait_for(r"ran longer than 3 s \(--action-timeout\); ending it")
                if ignore:
                    session.wait_for(r"did not end on SIGTERM; killing it")
                session.wait_for(r"the action \(process %d\) ended by signal %d" %
                                 (self.pids[0], signal.SIGKILL if ignore else signal.SIGTERM))
                self.assertTrue(gone_within(self.pids, 10), "the leader and its child are ended")
                session.wait_for(TAKEN_BACK)
                watcher = session.watch_pid()
                os.kill(watcher, signal.SIGTERM)
                run = session.finish()
                self.assertEqual(run.returncode, 0, run)

    def test_sigterm_ends_watch_and_an_action_that_left_its_group(self):
        record = os.path.join(self.scratch, "pids-sigterm")
        session = Session(["--press-at", "1.5", "--duration", "60"],
                          ["--exec", self.action(record, True)])
        session.wait_for(HANDED_OVER)
        self.pids = wait_for_file(record)
        watcher = session.watch_pid()
        started = time.monotonic()
        os.kill(watcher, signal.SIGTERM)
        session.wait_for(r"ending the action")
        self.assertTrue(gone_within([watcher], 20), "watch ends after the 5 s grace:\n" + session.text())
        took = time.monotonic() - started
        run = session.finish()
        figure("SIGTERM to watch with a group-jumping action that ignores SIGTERM: watch gone after %.2f s" % took)
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("killing it", run.stderr)
        self.assertTrue(gone_within(self.pids, 5), "the leader and its child are ended")

    def test_a_holder_in_a_session_of_its_own_is_named_and_waited_for(self):
        # The action leaves the stand-in scanner program behind in a new session,
        # holding the device 3 s more; watch names it and takes the device back after.
        log = os.path.join(self.scratch, "holder")
        action = ('setsid %s --hold 3 > "%s" & while ! grep -q claimed "%s" 2>/dev/null; do sleep 0.05; done'
                  % (STANDIN, log, log))
        run = watch(["--press-at", "1.5", "--duration", "12"], ["--json", "--exec", action])
        self.assertRegex(run.stderr, r"is held by another program: process \d+ \(scanner_standin\)")
        self.assertIn("pushscan watch: watching the %s at 0x01300000 again" % MODEL, run.stderr)
        self.assertNotRegex(run.stderr, r"the action \(process \d+\) (exited with status [1-9]|ended by)")
        self.presses(run)


if __name__ == "__main__":
    unittest.main()
