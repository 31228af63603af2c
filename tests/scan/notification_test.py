"""pushscan scan --notify's notification, its picture and its actions, served by the waiter, on a
private session bus with a stand-in desktop (notification server, file manager, open portal)."""
import ctypes
import itertools
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from scan_support import BIN, SCAN_SECONDS, decode_png, private_sane_config, run_tool, scan_env

STANDIN = os.environ.get("PUSHSCAN_NOTIFICATION_STANDIN", "")
SENDER = os.environ.get("PUSHSCAN_NOTIFICATION_SENDER", "")
SANE_DIR = private_sane_config()
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """The waiter outlives pushscan scan: as its subreaper the test can wait for it and read its status."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def file_uri(path):
    plain = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/"
    return "file://" + "".join(chr(b) if b in plain else "%%%02X" % b for b in os.fsencode(path))


def parse_notify(line):
    """The fields of the stand-in's "notify id=.. pid=.. actions=a|b| hints=k=v;k; summary=.. body=.." line."""
    match = re.match(r"notify id=(\d+) pid=(\d+) actions=(.*) hints=(.*) summary=(.*) body=(.*)$", line)
    assert match, line
    hints = {}
    for hint in filter(None, match.group(4).split(";")):
        key, _, value = hint.partition("=")
        hints[key] = value
    return {"id": int(match.group(1)), "pid": int(match.group(2)), "actions": match.group(3).split("|")[:-1],
            "hints": hints, "summary": match.group(5), "body": match.group(6)}


def read_ppm(path):
    with open(path, "rb") as f:
        magic, size, depth, pixels = f.read().split(b"\n", 3)
    assert magic == b"P6" and depth == b"255"
    width, height = map(int, size.split())
    return width, height, pixels


def box_means(width, height, rows, factor):
    """The thumbnail the builder makes: each factor x factor box's mean, cut at the page's edges."""
    out = bytearray()
    for oy in range(0, height, factor):
        for ox in range(0, width, factor):
            ys, xs = range(oy, min(height, oy + factor)), range(ox, min(width, ox + factor))
            count = len(ys) * len(xs)
            for c in range(3):
                total = sum(rows[y][x * 3 + c] for y in ys for x in xs)
                out.append((total + count // 2) // count)
    return bytes(out)


class Desktop:
    """A private session bus, the stand-in on it, a scratch folder with a fake xdg-open."""

    def __init__(self, *standin_args, xdg_open=True):
        self.scratch = tempfile.mkdtemp(prefix="pushscan-notify-")
        self.out = os.path.join(self.scratch, "scans with space")
        self.bin = os.path.join(self.scratch, "bin")
        self.opened = os.path.join(self.scratch, "xdg-open.args")
        self.picture = os.path.join(self.scratch, "thumbnail.ppm")
        os.makedirs(self.out)
        os.makedirs(self.bin)
        if xdg_open:
            script = os.path.join(self.bin, "xdg-open")
            with open(script, "w", encoding="utf-8") as f:
                f.write('#!/bin/sh\nPATH=/usr/bin:/bin\nprintf "%%s\\n" "$@" > "%s.part" && mv "%s.part" "%s"\n'
                        % (self.opened, self.opened, self.opened))
            os.chmod(script, 0o755)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.bus.stdout.readline().decode().strip()
        self.standin = None
        if standin_args != (None,):
            env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
            self.standin = subprocess.Popen([STANDIN, "--dump", self.picture, *standin_args],
                                            stdout=subprocess.PIPE, env=env)
            self.seen = b""
            self.wait_line("ready")

    def close(self):
        for process in (self.standin, self.bus):
            if process is not None:
                process.kill()
                process.wait()
                process.stdout.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def wait_line(self, prefix):
        """The stand-in's next line that starts with prefix (the lines before it are dropped)."""
        deadline = time.monotonic() + SCAN_SECONDS
        while True:
            while b"\n" in self.seen:
                line, self.seen = self.seen.split(b"\n", 1)
                if line.decode().startswith(prefix):
                    return line.decode()
            ready, _, _ = select.select([self.standin.stdout], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError("the stand-in never said " + prefix)
            chunk = os.read(self.standin.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the stand-in ended before it said " + prefix)
            self.seen += chunk

    def scan(self, *args, **extra):
        env = scan_env(SANE_DIR, DBUS_SESSION_BUS_ADDRESS=self.address, HOME=self.scratch, PATH=self.bin,
                       **extra)
        env.pop("XDG_RUNTIME_DIR", None)
        return run_tool(BIN, "scan", "--device", "test", "--resolution", "50", "--dir", self.out, "--notify",
                        *args, env=env)

    def send(self, path, *args):
        """The notification for path sent as pushscan scan sends it, by a program that does not scan.
        Its waiter is leak-checked under ASan (the scan's own leak check is off: see scan_env)."""
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address, PATH=self.bin)
        env.pop("XDG_RUNTIME_DIR", None)
        return subprocess.run([SENDER, path, *args], capture_output=True, timeout=SCAN_SECONDS, env=env)

    def wait_for_opener(self):
        deadline = time.monotonic() + SCAN_SECONDS
        while not os.path.exists(self.opened):
            if time.monotonic() > deadline:
                raise AssertionError("xdg-open was never run")
            time.sleep(0.05)
        with open(self.opened, encoding="utf-8") as f:
            return f.read().splitlines()


def wait_ended(pid):
    """Waits for a process of ours (we are its subreaper) to end; its exit status."""
    try:
        handle = os.pidfd_open(pid)
    except ProcessLookupError:
        raise AssertionError("process %d is not there to wait for" % pid)
    try:
        ready, _, _ = select.select([handle], [], [], SCAN_SECONDS)
        if not ready:
            raise AssertionError("the waiter (process %d) is still there" % pid)
    finally:
        os.close(handle)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


WAITER_STATUS = "the waiter's exit status (23: LeakSanitizer found a leak)"


@unittest.skipUnless(shutil.which("dbus-daemon") and os.access(STANDIN, os.X_OK) and os.access(SENDER, os.X_OK),
                     "needs dbus-daemon")
class SavedScan(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        become_subreaper()

    def scanned(self, desktop, *args, **extra):
        """A scan that succeeded, its file, and its notification with both actions and a picture."""
        done = desktop.scan(*args, **extra)
        self.assertEqual(done.returncode, 0, done.stderr)
        files = done.stdout.decode().splitlines()
        self.assertEqual(len(files), 1, done.stdout)
        notice = parse_notify(desktop.wait_line("notify "))
        self.assertEqual(notice["summary"], "Scan saved: " + os.path.basename(files[0]))
        self.assertEqual(notice["body"], "in " + desktop.out)
        self.assertNotEqual(notice["pid"], 0)
        return files[0], notice

    def sent(self, desktop):
        """The notification of a file with a name to be escaped, sent by notification_sender."""
        path = os.path.join(desktop.out, "scan #1 & \u00fc.pdf")
        with open(path, "wb") as f:
            f.write(b"%PDF-1.4\n")
        done = desktop.send(path)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        notice = parse_notify(desktop.wait_line("notify "))
        self.assertEqual(notice["summary"], "Scan saved: " + os.path.basename(path))
        self.assertEqual(notice["hints"]["image-data"], "2,1,6,0,8,3,6")
        return path, notice

    def assert_has_actions_and_picture(self, notice):
        self.assertEqual(notice["actions"][0::2], ["default", "open", "show-folder"])
        self.assertEqual(notice["actions"][3::2], ["Open", "Show in folder"])
        width, height, stride, alpha, bits, channels, size = map(int, notice["hints"]["image-data"].split(","))
        self.assertTrue(0 < width <= 128 and 0 < height <= 128, (width, height))
        self.assertEqual((stride, alpha, bits, channels, size), (width * 3, 0, 8, 3, width * 3 * height))

    def test_each_action_runs_its_handler_and_the_waiter_ends(self):
        cases = [
            # stand-in, xdg-open there, what is expected: ("opener", FILE or FOLDER) | ("shown",) | (PORTAL, )
            (["--then", "open"], True, ("opener", "file")),
            (["--then", "default"], True, ("opener", "file")),
            (["--then", "show-folder", "--file-manager"], True, ("shown",)),
            (["--then", "show-folder"], True, ("opener", "folder")),
            (["--then", "open", "--portal"], False, ("portal", "OpenFile")),
            (["--then", "show-folder", "--portal"], False, ("portal", "OpenDirectory")),
            (["--then", "close"], True, ("nothing",)),
        ]
        for (args, xdg_open, expected), by in itertools.product(cases, ("scan", "sender")):
            with self.subTest(standin=args, xdg_open=xdg_open, by=by):
                desktop = Desktop(*args, xdg_open=xdg_open)
                try:
                    path, notice = self.scanned(desktop) if by == "scan" else self.sent(desktop)
                    self.assert_has_actions_and_picture(notice)
                    if expected[0] == "opener":
                        want = path if expected[1] == "file" else os.path.dirname(path)
                        self.assertEqual(desktop.wait_for_opener(), [want])
                    elif expected[0] == "shown":
                        self.assertEqual(desktop.wait_line("showitems "),
                                         "showitems uris=%s| startup=" % file_uri(path))
                    elif expected[0] == "portal":
                        self.assertEqual(desktop.wait_line("portal "),
                                         "portal method=%s path=%s" % (expected[1], path))
                    self.assertEqual(wait_ended(notice["pid"]), 0, WAITER_STATUS)
                    if expected[0] != "opener":
                        self.assertFalse(os.path.exists(desktop.opened))
                finally:
                    desktop.close()

    def test_the_picture_is_page_one_box_filtered(self):
        desktop = Desktop("--then", "close")
        try:
            path, notice = self.scanned(desktop, "--format", "png", "--resolution", "150",
                                        "--option", "test-picture=Color pattern")
            self.assertNotIn("image-path", notice["hints"])  # image-data is there, the smaller
            with open(path, "rb") as f:
                width, height, depth, colour, rows = decode_png(f.read())
            self.assertEqual((depth, colour), (8, 2))
            factor = -(-max(width, height) // 128)
            self.assertGreater(factor, 1)
            got_width, got_height, pixels = read_ppm(desktop.picture)
            self.assertEqual((got_width, got_height), (-(-width // factor), -(-height // factor)))
            self.assertEqual(pixels, box_means(width, height, rows, factor))
            self.assertEqual(wait_ended(notice["pid"]), 0, WAITER_STATUS)
        finally:
            desktop.close()

    def test_without_a_thumbnail_a_picture_file_is_its_own_image(self):
        desktop = Desktop("--then", "close")
        try:
            for name, hints in (("page.png", {"image-path"}), ("page.JPG", {"image-path"}), ("doc.pdf", set())):
                with self.subTest(name=name):
                    path = os.path.join(desktop.out, name)
                    open(path, "wb").close()
                    done = desktop.send(path, "--no-picture")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    notice = parse_notify(desktop.wait_line("notify "))
                    self.assertEqual(set(notice["hints"]), hints)
                    if hints:
                        self.assertEqual(notice["hints"]["image-path"], file_uri(path))
                    self.assertEqual(wait_ended(notice["pid"]), 0, WAITER_STATUS)
        finally:
            desktop.close()

    def test_the_waiter_holds_none_of_the_scan_and_ends_when_the_notice_closes(self):
        desktop = Desktop("--then", "none")
        try:
            path, notice = self.scanned(desktop)
            waiter = notice["pid"]
            self.assertEqual(os.getpgid(waiter), os.getpgrp())  # ended with the scan's process group
            held = [os.readlink("/proc/%d/fd/%s" % (waiter, fd)) for fd in os.listdir("/proc/%d/fd" % waiter)]
            self.assertEqual(held.count("/dev/null"), 3, held)
            self.assertTrue(all(name == "/dev/null" or name.startswith("socket:") for name in held), held)
            os.kill(desktop.standin.pid, signal.SIGUSR1)  # the user closes it
            desktop.wait_line("closing id=%d" % notice["id"])
            self.assertEqual(wait_ended(waiter), 0, WAITER_STATUS)
            self.assertFalse(os.path.exists(desktop.opened))
            self.assertTrue(os.path.exists(path))
        finally:
            desktop.close()

    def test_after_the_bound_the_waiter_closes_the_notice_and_ends(self):
        desktop = Desktop("--then", "none")
        try:
            _, notice = self.scanned(desktop, PUSHSCAN_NOTIFY_WAIT_SECONDS="1")
            desktop.wait_line("close id=%d" % notice["id"])
            self.assertEqual(wait_ended(notice["pid"]), 0, WAITER_STATUS)
        finally:
            desktop.close()

    def test_a_server_without_actions_gets_none_and_no_waiter_stays(self):
        desktop = Desktop("--no-actions", "--then", "none")
        try:
            _, notice = self.scanned(desktop)
            self.assertEqual(notice["actions"], [])
            self.assertIn("image-data", notice["hints"])
            self.assertEqual(wait_ended(notice["pid"]), 0, WAITER_STATUS)
        finally:
            desktop.close()

    def test_without_a_notification_service_nothing_stays(self):
        desktop = Desktop(None)
        try:
            before = set(children())
            done = desktop.scan()
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr, b"")
            for pid in set(children()) - before:
                self.assertEqual(wait_ended(pid), 0, WAITER_STATUS)
        finally:
            desktop.close()


def children():
    """This process's children, from /proc."""
    pids = []
    for task in os.listdir("/proc/self/task"):
        with open("/proc/self/task/%s/children" % task, encoding="ascii") as f:
            pids += [int(pid) for pid in f.read().split()]
    return pids


@unittest.skipUnless(shutil.which("dbus-daemon") and os.access(STANDIN, os.X_OK), "needs dbus-daemon")
class FailedScan(unittest.TestCase):
    def test_the_notice_says_the_fix_and_offers_nothing(self):
        desktop = Desktop("--then", "none")
        try:
            done = desktop.scan("--option", "read-return-value=SANE_STATUS_JAMMED")
            self.assertEqual(done.returncode, 1, done.stderr)
            message = done.stderr.decode().strip()
            self.assertTrue(message.startswith("pushscan scan: "), message)
            notice = parse_notify(desktop.wait_line("notify "))
            self.assertEqual(notice["summary"], "Scan failed")
            self.assertEqual(notice["body"], message[len("pushscan scan: "):])
            self.assertEqual(notice["actions"], [])
            self.assertEqual(notice["hints"], {})
            self.assertEqual(os.listdir(desktop.out), [])
        finally:
            desktop.close()


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(SANE_DIR, ignore_errors=True)
