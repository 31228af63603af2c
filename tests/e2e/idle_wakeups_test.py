# The idle pushscan watch wakes no thread but the plug-in's worker: voluntary context switches per thread over a window.
import os
import re
import shutil
import subprocess
import time
import unittest

from e2e_support import EMULATE, PUSHSCAN, environment, worker_seen_in
from proc_counts import child_pids

# The test's window; PUSHSCAN_IDLE_WINDOW=60 gives the figure in docs/PERFORMANCE.md.
WINDOW = float(os.environ.get("PUSHSCAN_IDLE_WINDOW", "5"))
# Involuntary switches follow the machine's load, so only voluntary ones count;
# a stray signal or page fault may still wake a thread once or twice.
BOUND = 2


def switches(pid):
    """{tid: (name, voluntary, involuntary)} of every thread of pid."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        task = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(task + "comm") as f:
                name = f.read().strip()
            with open(task + "status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            found[int(tid)] = (name, int(fields["voluntary_ctxt_switches"]),
                               int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            continue
    return found


class IdleWakeups(unittest.TestCase):
    def test_only_the_worker_wakes(self):
        # Watch's /tmp watch wakes it whenever a name is taken in /tmp, as other tests do
        # all the time: the watch gets a /tmp of its own.
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("a private /tmp needs root and unshare")
        script = ('mount -t tmpfs tmpfs /tmp && TMPDIR="$(mktemp -d)" && export TMPDIR && '
                  'exec "$0" -- "$1" watch')
        proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                                 EMULATE, PUSHSCAN], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=environment())
        try:
            for line in proc.stderr:
                if re.search(r"pushscan watch: watching", line):
                    break
            watch = child_pids(proc.pid)[0]
            self.assertTrue(worker_seen_in(watch), "the worker never waited in its read")
            before = switches(watch)
            time.sleep(WINDOW)  # the measured window itself: nothing to wait for
            after = switches(watch)
            self.report(watch, before, after)
            for tid, (name, voluntary, _) in after.items():
                if tid not in before or self.is_worker(watch, tid, before, after):
                    continue
                with self.subTest(thread=tid, name=name):
                    self.assertLessEqual(voluntary - before[tid][1], BOUND)
        finally:
            proc.terminate()
            proc.communicate(timeout=30)

    @staticmethod
    def is_worker(watch, tid, before, after):
        # Under the emulator the worker's read spins on the node's reaps: by far the busiest thread.
        busiest = max((t for t in after if t in before and t != watch),
                      key=lambda t: after[t][1] - before[t][1], default=None)
        return tid == busiest

    @staticmethod
    def report(watch, before, after):
        print("\nIdle pushscan watch over %.0f s: thread, voluntary, involuntary switches" % WINDOW)
        for tid in sorted(after):
            if tid in before:
                name = "main" if tid == watch else after[tid][0]
                print("  %-7d %-16s %8d %8d" % (tid, name, after[tid][1] - before[tid][1],
                                                after[tid][2] - before[tid][2]))


if __name__ == "__main__":
    unittest.main()
