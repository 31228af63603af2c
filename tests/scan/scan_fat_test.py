#!/usr/bin/env python3
"""pushscan scan saving on FAT: a real FAT image, mounted by the kernel's vfat or, where the kernel
has none, by FUSE's fusefat; there is no O_TMPFILE there and link() is refused."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, SCAN_SECONDS, private_sane_config, run_tool, scan_env  # noqa: E402

SANE_DIR = private_sane_config()
# A feeder job of ten slow pages: its PDF is pending from the first page to the last.
SLOW_FEEDER = ["--source", "adf", "--resolution", "50", "--option", "read-limit=yes",
               "--option", "read-limit-size=4096", "--option", "read-delay=yes",
               "--option", "read-delay-duration=20000"]


def mount_fat(image, mountpoint):
    """How the image got mounted ("vfat" or "fusefat"), or None."""
    if subprocess.run(["mount", "-t", "vfat", "-o", "loop", image, mountpoint], capture_output=True).returncode == 0:
        return "vfat"
    if shutil.which("fusefat") and subprocess.run(["fusefat", "-o", "rw+", image, mountpoint],
                                                  capture_output=True).returncode == 0:
        return "fusefat"
    return None


def unmount(mountpoint):
    subprocess.run(["umount", mountpoint], capture_output=True)


def hidden(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("."))


@unittest.skipUnless(os.geteuid() == 0, "mounting a FAT image needs root")
@unittest.skipUnless(shutil.which("mkfs.vfat"), "mkfs.vfat (dosfstools) is not installed")
class FatFolder(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="pushscan-scan-fat-")
        image = os.path.join(self.scratch, "fat.img")
        with open(image, "wb") as f:
            f.truncate(32 << 20)
        subprocess.run(["mkfs.vfat", image], check=True, capture_output=True)
        self.mountpoint = os.path.join(self.scratch, "mnt")
        os.makedirs(self.mountpoint)
        self.how = mount_fat(image, self.mountpoint)
        if self.how is None:
            shutil.rmtree(self.scratch)
            self.skipTest("neither the kernel (vfat) nor fusefat can mount a FAT image here")
        self.dir = os.path.join(self.mountpoint, "Scans")
        self.env = scan_env(SANE_DIR, HOME=self.scratch)

    def tearDown(self):
        unmount(self.mountpoint)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def scan(self, *args):
        return run_tool(BIN, "scan", "--device", "test", "--dir", self.dir, "--resolution", "50", *args,
                        env=self.env)

    def test_scans_are_saved(self):
        for args, count in ((["--format", "pdf"], 1), (["--format", "png", "--source", "adf"], 10)):
            with self.subTest(args=args, mount=self.how):
                done = self.scan(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                files = done.stdout.decode().split()
                self.assertEqual(len(files), count)
                for path in files:
                    with open(path, "rb") as f:
                        self.assertIn(f.read(4), (b"%PDF", b"\x89PNG"))
                self.assertEqual(hidden(self.dir), [])
        taken = run_tool(BIN, "scan", "--device", "test", "--resolution", "50", "--output", files[0], env=self.env)
        self.assertEqual(taken.returncode, 1)
        self.assertIn(b"already there", taken.stderr)

    def signalled_while_written(self, signals, env):
        """A slow feeder job sent the signals once its temporary file is there; that file's name
        and the job's exit status."""
        os.makedirs(self.dir, exist_ok=True)
        process = subprocess.Popen([BIN, "scan", "--device", "test", "--dir", self.dir, *SLOW_FEEDER],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        try:
            deadline = time.monotonic() + SCAN_SECONDS
            while not hidden(self.dir) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.02)  # waiting for the temporary file to appear, not a timing
            left = hidden(self.dir)
            self.assertEqual(len(left), 1, "no temporary file while the job was written")
            for sig in signals:
                process.send_signal(sig)
            process.wait(timeout=SCAN_SECONDS)
            stderr = process.stderr.read()
        finally:
            process.kill()
            process.wait()
            process.stderr.close()
        return left, process.returncode, stderr

    def test_a_second_signal_removes_the_temporary_file(self):
        # The cancel never returns (hanging_cancel), so the second signal ends the scan at once.
        env = dict(self.env, LD_PRELOAD=os.environ["PUSHSCAN_HANGING_CANCEL"])
        _, code, stderr = self.signalled_while_written([signal.SIGTERM, signal.SIGINT], env)
        self.assertEqual(code, 1)
        self.assertIn(b"abandoned at the second signal", stderr)
        self.assertEqual(os.listdir(self.dir), [])

    def test_a_killed_scan_leaves_nothing_a_later_scan_keeps(self):
        left, _, _ = self.signalled_while_written([signal.SIGKILL], self.env)
        self.assertRegex(left[0], r"^\.pushscan-0-[A-Za-z0-9]{6}\.part$")
        self.assertEqual(os.listdir(self.dir), left)
        # A young one may be another scan's that is still writing: it stays.
        self.assertEqual(self.scan().returncode, 0)
        self.assertEqual(hidden(self.dir), left)
        stale = time.time() - 2 * 3600
        os.utime(os.path.join(self.dir, left[0]), (stale, stale))
        done = self.scan()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(hidden(self.dir), [])
        self.assertEqual(len(os.listdir(self.dir)), 2)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(SANE_DIR, ignore_errors=True)
