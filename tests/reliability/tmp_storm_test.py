# A storm of changes in /tmp (utime() on files, files made and removed) while pushscan watch watches /tmp.
import os
import subprocess
import sys
import time
import unittest

from reliability_support import WATCHING, PressFiles, Session, figure

SECONDS = 10.0
# Another user's churn in /tmp, as fast as it goes: utime() on two files in
# turn (in turn, so that the kernel cannot merge an event into the one
# before), or files made and removed. Prints its count of changes.
STORM = """
import os, sys, time
kind, seconds = sys.argv[1], float(sys.argv[2])
names = ["/tmp/pushscan-storm-%s-%d" % (kind, n) for n in range(2)]
changes, end = 0, time.monotonic() + seconds
if kind == "utime":
    for name in names:
        open(name, "w").close()
while time.monotonic() < end:
    for _ in range(100):
        for name in names:
            if kind == "utime":
                os.utime(name)
            else:
                open(name, "w").close()
                os.unlink(name)
            changes += 1
if kind == "utime":
    for name in names:
        os.unlink(name)
print(changes)
"""


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


class Storm(unittest.TestCase):
    def test_a_press_is_reported_during_a_storm_in_tmp(self):
        files = PressFiles()
        self.addCleanup(files.remove)
        with Session() as session:
            session.expect(WATCHING)
            pid = session.command_pid()
            storms = [subprocess.Popen([sys.executable, "-c", STORM, kind, str(SECONDS)],
                                       stdout=subprocess.PIPE, text=True) for kind in ("utime", "churn")]
            self.addCleanup(lambda: [storm.kill() for storm in storms if storm.poll() is None])
            before, started = cpu_seconds(pid), time.monotonic()
            time.sleep(1.5)  # the plug-in takes presses after its first second
            press = files.press(session)
            self.assertEqual(press["event"], "scan", session.log())
            changes = [int(storm.communicate(timeout=SECONDS + 30)[0]) for storm in storms]
            used, took = cpu_seconds(pid) - before, time.monotonic() - started
            figure("pushscan watch during %d utime() calls and %d files made and removed in /tmp in %.1f s: "
                   "%.2f s of CPU (%.1f%% of a core)" % (changes[0], changes[1], took, used, 100 * used / took))
            self.assertEqual([storm.returncode for storm in storms], [0, 0])


if __name__ == "__main__":
    unittest.main()
