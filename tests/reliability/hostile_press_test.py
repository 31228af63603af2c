# Presses under another local user's hand: files planted beside the plug-in's, names of coming seconds taken, a full /tmp.
#
# Every case runs in a /tmp of its own (a tmpfs in this process's own mount
# namespace) with a second account made by useradd, so it needs root; without
# it the cases are skipped with a message.
import ctypes
import errno
import json
import os
import plistlib
import pwd
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from reliability_support import MAIN_LOCATION, MODEL, PRESS_WHEN_WATCHED, PUSHSCAN, WATCHING, WINDOW, Session, emulate

PINNED_WORKER_CLOCK = os.environ.get("PUSHSCAN_PINNED_WORKER_CLOCK", "")
OTHER_USER = "pushscan-other"
CLONE_NEWNS = 0x00020000
PLANTED_DATA = b"\x66" * 32


def other_account():
    """(uid, gid) of the second account, made when missing; None when it cannot be."""
    for _ in range(20):
        try:
            entry = pwd.getpwnam(OTHER_USER)
            return entry.pw_uid, entry.pw_gid
        except KeyError:
            pass
        # Exit 10: another useradd holds the account files; try again.
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                               OTHER_USER], capture_output=True)
        if made.returncode not in (0, 9, 10):
            return None
        time.sleep(0.1)
    return None


def setUpModule():
    global OTHER
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: a second account and a private /tmp")
    if os.path.realpath(PUSHSCAN).startswith("/tmp/"):
        raise unittest.SkipTest("the build tree lies in /tmp, which the private /tmp would hide")
    OTHER = other_account()
    if OTHER is None:
        raise unittest.SkipTest("useradd could not make the account " + OTHER_USER)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest("no private mount namespace: " + os.strerror(ctypes.get_errno()))
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)


class PrivateTmp(unittest.TestCase):
    """Each case has a /tmp of its own, empty at the start."""

    def setUp(self):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"], check=True)
        self.addCleanup(subprocess.run, ["umount", "--lazy", "/tmp"], check=True)


def event_name(second):
    return time.strftime("BTNE.%Y%m%d%H%M%S.plist", time.localtime(second))


def plant(second):
    """A valid-looking event file of the other user for our device and port."""
    path = "/tmp/" + event_name(second)
    with open(path, "wb") as f:
        plistlib.dump({"FileID": "VelmoRQ_PushScan", "Version": "1.0.0", "Connection": "USB", "DeviceName": MODEL,
                       "PortName": str(MAIN_LOCATION), "EventData": PLANTED_DATA}, f)
    os.chmod(path, 0o644)
    os.chown(path, *OTHER)
    return path


def whose():
    return "uid %d (%s)" % (OTHER[0], OTHER_USER)


def presses(run):
    return [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]


class PlantedFile(PrivateTmp):
    def test_a_file_planted_beside_the_press_is_refused_and_the_press_reported(self):
        # The worker's clock is fixed: the plug-in names its file after second W
        # and the host takes the callback in W + 1, where the other user's file
        # waits. The newest fresh file would be the planted one.
        written = int(time.time()) - 10
        planted = plant(written + 1)
        seen = tempfile.mktemp(prefix="pushscan-seen-")
        action = 'env | grep ^PUSHSCAN_ | sort > "%s"' % seen
        run = emulate(PRESS_WHEN_WATCHED + ["--press-at", "1.5", "--duration", "6"],
                      [PUSHSCAN, "watch", "--json", "--count", "1", "--exec", action],
                      env={"LD_PRELOAD": PINNED_WORKER_CLOCK, "PUSHSCAN_TEST_WORKER_SECOND": str(written)})
        self.assertEqual(run.returncode, 0, run)
        got = presses(run)
        self.assertEqual(len(got), 1, run)
        ours = "/tmp/" + event_name(written)
        self.assertEqual(got[0]["file"], ours, run)
        self.assertEqual(os.stat(ours).st_uid, os.geteuid())
        self.assertNotEqual(bytes.fromhex(got[0]["eventData"]), PLANTED_DATA, run)
        self.assertIn("pushscan watch: refused %s as this press's event file: it belongs to %s" % (planted, whose()),
                      run.stderr)
        for _ in range(200):  # the action runs on its own; bounded wait for its output
            if os.path.exists(seen) and os.path.getsize(seen) > 0:
                break
            time.sleep(0.05)
        with open(seen) as f:
            env = dict(line.rstrip("\n").split("=", 1) for line in f)
        os.unlink(seen)
        self.assertEqual(env["PUSHSCAN_EVENT_FILE"], ours)
        self.assertEqual(env["PUSHSCAN_EVENT_DATA"], got[0]["eventData"])


class TakenNames(PrivateTmp):
    def test_names_of_the_coming_seconds_taken_by_another_user_are_said(self):
        now = int(time.time())
        for second in range(now, now + 90):
            plant(second)
        run = emulate(PRESS_WHEN_WATCHED + ["--press-at", "1.5", "--duration", "4"], [PUSHSCAN, "watch", "--json"])
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("device: status press (button 1)", run.device_lines(), run)
        self.assertEqual(presses(run), [], "the writer cannot create a taken name")
        self.assertRegex(run.stderr, r"(?m)^pushscan watch: warning: presses cannot be recorded at \d+ coming seconds "
                         r"\(the first /tmp/BTNE\.\d{14}\.plist\): their event file names in /tmp are already "
                         r"taken by " + re.escape(whose()) + "$")


    def test_names_taken_while_watching_are_said_and_their_end_after_a_press(self):
        # An hour ahead: beyond the seconds looked at name by name, so only the
        # watch on /tmp can see them come.
        with Session() as session:
            session.expect(WATCHING)
            not_before = time.monotonic() + WINDOW + 0.5  # the plug-in takes no press in its first second
            later = int(time.time()) + 3600
            planted = [plant(second) for second in range(later, later + 10)]
            warned = session.expect(r"^pushscan watch: warning: presses cannot be recorded at \d+ coming seconds? .*"
                                    r"already taken by " + re.escape(whose()) + "$")
            for path in planted:
                os.unlink(path)
            time.sleep(max(0.0, not_before - time.monotonic()))
            session.send("")  # a press; the check after it finds the names gone
            session.expect(r"^pushscan watch: the event file names of the coming seconds are free again$", warned)
            session.expect(r'"event":"scan"', stream="out")


class FullTmp(PrivateTmp):
    """A small /tmp over the private one; the emulator's testbed lives elsewhere."""

    def setUp(self):
        super().setUp()
        # A short path: the testbed's sockets must fit a socket address.
        parent = "/dev/shm" if os.path.isdir("/dev/shm") else "/var/tmp"
        self.elsewhere = tempfile.mkdtemp(prefix="pushscan-testbed-", dir=parent)
        tempfile.tempdir = self.elsewhere

    def tearDown(self):
        tempfile.tempdir = None
        shutil.rmtree(self.elsewhere, ignore_errors=True)

    def fill(self, inodes):
        block = b"x" * 4096
        try:
            if inodes:
                for i in range(100000):
                    open("/tmp/filler%d" % i, "wb").close()
            else:
                with open("/tmp/filler", "wb") as f:
                    for _ in range(100000):
                        f.write(block)
                        f.flush()
        except OSError as e:
            self.assertIn(e.errno, (errno.ENOSPC, errno.EDQUOT))
            return
        self.fail("/tmp never filled")

    def test_full_inode_less_and_read_only_tmp_are_said(self):
        for options, inodes, words in (("size=64k,mode=1777", False, "/tmp is full"),
                                       ("nr_inodes=16,mode=1777", True, "/tmp has no free inodes"),
                                       ("ro,mode=1777", None, "/tmp is mounted read-only")):
            with self.subTest(options=options):
                subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", "/tmp"], check=True)
                try:
                    if inodes is not None:
                        self.fill(inodes)
                    run = emulate(PRESS_WHEN_WATCHED + ["--press-at", "1.5", "--duration", "3"], [PUSHSCAN, "watch", "--json"])
                finally:
                    subprocess.run(["umount", "/tmp"], check=True)
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(presses(run), [], run)
                self.assertIn("pushscan watch: warning: presses cannot be recorded: " + words, run.stderr)


if __name__ == "__main__":
    unittest.main()
