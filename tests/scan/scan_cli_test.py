#!/usr/bin/env python3
"""pushscan scan against SANE's test backend: files checked by real peers, faults, cancel, lock."""
import json
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, SANITIZED, decode_png, png_size, private_sane_config, run_tool, scan_env  # noqa: E402

SANE_DIR = private_sane_config()
# A 40 mm square keeps the pixel comparison quick at 300 dpi.
SMALL = ["--option", "br-x=40", "--option", "br-y=40"]


def listing(folder):
    """Every name in folder, hidden ones too: a partial file must not hide there either."""
    return sorted(os.listdir(folder))


class ScanCli(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="pushscan-scan-cli-")
        self.dir = os.path.join(self.scratch.name, "out")
        self.runtime = os.path.join(self.scratch.name, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.env = scan_env(SANE_DIR, XDG_RUNTIME_DIR=self.runtime, HOME=self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def scan(self, *args, env=None):
        return run_tool(BIN, "scan", "--device", "test", *args, env=env or self.env)

    def scan_json(self, *args):
        done = self.scan("--json", "--dir", self.dir, *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def pdf_info(self, path):
        info = run_tool("pdfinfo", path)
        self.assertEqual(info.returncode, 0, info.stderr)
        fields = dict(line.split(":", 1) for line in info.stdout.decode().splitlines() if ":" in line)
        return {k.strip(): v.strip() for k, v in fields.items()}

    def assert_pdf_sound(self, path, pages, size):
        info = self.pdf_info(path)
        self.assertEqual(int(info["Pages"]), pages)
        shown = [float(v) for v in info["Page size"].split(" pts")[0].split(" x ")]
        self.assertAlmostEqual(shown[0], size[0], delta=0.01)
        self.assertAlmostEqual(shown[1], size[1], delta=0.01)
        checked = run_tool("qpdf", "--check", path)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        rendered = run_tool("pdftoppm", "-r", "10", "-png", path, os.path.join(self.scratch.name, "page"))
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        self.assertEqual(len([n for n in os.listdir(self.scratch.name) if n.startswith("page")]), pages)

    def assert_pdf_shows(self, pdf, png, dpi, gray):
        """The PDF's page, rendered back at the scan's resolution, is the scan: the brightness of
        its pixels is the scan's, give or take what JPEG changes (a page left black is far off)."""
        base = os.path.join(self.scratch.name, "rendered")
        rendered = run_tool("pdftoppm", "-r", str(dpi), "-png", "-singlefile", pdf, base)
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        with open(base + ".png", "rb") as f:
            theirs = decode_png(f.read())
        os.unlink(base + ".png")
        with open(png, "rb") as f:
            ours = decode_png(f.read())
        channels = 1 if gray else 3
        width, height = min(theirs[0], ours[0]), min(theirs[1], ours[1])
        total = count = 0
        for y in range(0, height, 5):
            mine, seen = ours[4][y], theirs[4][y]
            for x in range(0, width, 3):
                luma = sum(mine[x * channels + c] for c in range(channels)) / channels
                total += abs(luma - sum(seen[x * 3:x * 3 + 3]) / 3)
                count += 1
        self.assertLess(total / count, 8, "the PDF's page does not show the scan")

    def test_png_pixels_equal_scanimage(self):
        cases = [("color", "Color", "Color pattern", "8"), ("gray", "Gray", "Grid", "8"),
                 ("gray", "Gray", "Color pattern", "16"), ("lineart", "Gray", "Grid", "1")]
        for mode, sane_mode, picture, depth in cases:
            with self.subTest(mode=mode, depth=depth):
                ours = os.path.join(self.scratch.name, f"ours-{mode}-{depth}.png")
                extra = [] if mode == "lineart" else ["--option", "depth=" + depth]
                done = self.scan("--mode", mode, "--resolution", "300", "--output", ours, *SMALL,
                                 "--option", "test-picture=" + picture, *extra)
                self.assertEqual(done.returncode, 0, done.stderr)
                theirs = run_tool("scanimage", "-d", "test", "--format=png", "--mode", sane_mode, "--depth", depth,
                                  "--resolution", "300", "-x", "40", "-y", "40", "--test-picture", picture,
                                  env=self.env)
                self.assertEqual(theirs.returncode, 0, theirs.stderr)
                with open(ours, "rb") as f:
                    mine = decode_png(f.read())
                their = decode_png(theirs.stdout)
                self.assertEqual(mine[:4], their[:4])
                self.assertTrue(mine[4] == their[4], "pixels differ")

    def test_three_pass_and_unknown_height_equal_scanimage(self):
        # scanimage cannot write these as PNG, so its PNM is the reference.
        for option in ("three-pass=yes", "hand-scanner=yes"):
            with self.subTest(option=option):
                if option == "three-pass=yes" and SANITIZED:
                    # The test backend cancels each pass's reader thread asynchronously; under
                    # ASan that thread can die holding the dynamic loader's lock, and the next
                    # pass's thread then never starts. The normal build covers three passes.
                    self.skipTest("the test backend's three passes can deadlock under ASan")
                ours = os.path.join(self.scratch.name, "ours.png")
                done = self.scan("--mode", "color", "--resolution", "100", "--output", ours,
                                 "--option", "test-picture=Color pattern", "--option", option)
                self.assertEqual(done.returncode, 0, done.stderr)
                name, value = option.split("=")
                theirs = run_tool("scanimage", "-d", "test", "--format=pnm", "--mode", "Color", "--resolution",
                                  "100", "--test-picture", "Color pattern", "--" + name + "=" + value, env=self.env)
                self.assertEqual(theirs.returncode, 0, theirs.stderr)
                header = [l for l in theirs.stdout.split(b"\n", 4)[:4] if not l.startswith(b"#")][:3]
                width, height = map(int, header[1].split())
                pixels = theirs.stdout[-width * height * 3:]
                with open(ours, "rb") as f:
                    mine = decode_png(f.read())
                os.unlink(ours)
                self.assertEqual(mine[:2], (width, height))
                self.assertTrue(b"".join(mine[4]) == pixels, "pixels differ")

    def test_pdf_pages_follow_resolution(self):
        # The page is the scanned area: pixels at the resolution, in points; the widest
        # case, 200 mm at 300 dpi, is 566.93 points (the test backend scans at most 200 mm).
        # Grid pictures: a page left black would not pass for one, and JPEG keeps them close.
        cases = [(["--resolution", "300", "--option", "test-picture=Grid"], None),
                 (["--resolution", "150", "--mode", "gray", "--option", "test-picture=Grid"], None),
                 (["--mode", "lineart", "--resolution", "200"], None),
                 (["--resolution", "300", "--option", "br-x=200", "--option", "br-y=200", "--option",
                   "test-picture=Grid"], 566.93)]
        for args, width in cases:
            with self.subTest(args=args):
                made = self.scan_json(*args)
                self.assertEqual((made["pages"], made["format"]), (1, "pdf"))
                image = self.scan_json("--format", "png", *args)["files"][0]
                with open(image, "rb") as f:
                    columns, rows = png_size(f.read())
                dpi = made["resolution"]
                self.assert_pdf_sound(made["files"][0], 1, (columns * 72 / dpi, rows * 72 / dpi))
                if "lineart" not in args and width is None:
                    self.assert_pdf_shows(made["files"][0], image, dpi, "gray" in args)
                if width is not None:
                    self.assertAlmostEqual(columns * 72 / dpi, width, delta=0.2)
                os.unlink(made["files"][0])

    def test_jpeg_says_its_size_colours_and_resolution(self):
        for mode, components in (("color", 3), ("gray", 1), ("lineart", 1)):
            with self.subTest(mode=mode):
                made = self.scan_json("--format", "jpeg", "--mode", mode, "--resolution", "120")
                with open(made["files"][0], "rb") as f:
                    data = f.read()
                self.assertEqual(data[:2], b"\xff\xd8")
                self.assertEqual(data[-2:], b"\xff\xd9")
                self.assertEqual(data[6:11], b"JFIF\0")
                unit, xdpi, ydpi = struct.unpack(">BHH", data[13:18])
                self.assertEqual((unit, xdpi, ydpi), (1, 120, 120))
                frame = data.index(b"\xff\xc0")  # baseline frame header
                height, width, count = struct.unpack(">HHB", data[frame + 5:frame + 10])
                image = self.scan_json("--format", "png", "--mode", mode, "--resolution", "120")["files"][0]
                with open(image, "rb") as f:
                    self.assertEqual((width, height, count), png_size(f.read()) + (components,))

    def test_feeder_gives_every_page(self):
        made = self.scan_json("--source", "adf", "--resolution", "75")
        self.assertEqual(made["pages"], 10)
        self.assertEqual(len(made["files"]), 1)
        self.assert_pdf_sound(made["files"][0], 10, (236 * 72 / 75, 295 * 72 / 75))
        images = self.scan_json("--source", "adf", "--resolution", "50", "--format", "png")
        self.assertEqual(images["pages"], 10)
        self.assertEqual([os.path.basename(f)[-8:] for f in images["files"]],
                         [f"-p{n:02d}.png" for n in range(1, 11)])

    def test_never_overwrites(self):
        first = self.scan_json("--resolution", "50")["files"][0]
        # A scan in the same second gets the next free name, not the first one's.
        second = self.scan_json("--resolution", "50")["files"][0]
        self.assertNotEqual(first, second)
        with open(first, "rb") as f:
            before = f.read()
        taken = self.scan("--output", first, "--resolution", "50")
        self.assertEqual(taken.returncode, 1)
        self.assertIn(b"already there", taken.stderr)
        with open(first, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_default_folder_is_documents_scans(self):
        config = os.path.join(self.scratch.name, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Papiere"\n')
        cases = [({}, "Documents"), ({"XDG_CONFIG_HOME": config}, "Papiere")]
        for extra, folder in cases:
            with self.subTest(folder=folder):
                done = run_tool(BIN, "scan", "--device", "test", "--resolution", "50",
                                env=dict(self.env, **extra))
                self.assertEqual(done.returncode, 0, done.stderr)
                path = done.stdout.decode().strip()
                self.assertEqual(os.path.dirname(path), os.path.join(self.scratch.name, folder, "Scans"))
                self.assertRegex(os.path.basename(path), r"^scan-\d{4}-\d\d-\d\d-\d{6}\.pdf$")

    def test_scanner_faults_give_plain_messages_and_no_file(self):
        cases = [("SANE_STATUS_JAMMED", "kScanJammed", "paper is jammed"),
                 ("SANE_STATUS_COVER_OPEN", "kScanCoverOpen", "cover is open"),
                 ("SANE_STATUS_NO_DOCS", "kScanNoDocs", "no paper in the document feeder"),
                 ("SANE_STATUS_IO_ERROR", "kScanIoError", "stopped answering"),
                 ("SANE_STATUS_DEVICE_BUSY", "kScanDeviceBusy", "busy"),
                 ("SANE_STATUS_ACCESS_DENIED", "kScanAccessDenied", "udev rule"),
                 ("SANE_STATUS_NO_MEM", "kScanNoMemory", "memory")]
        os.makedirs(self.dir)
        for value, status, words in cases:
            for fmt in ("pdf", "png"):
                with self.subTest(value=value, format=fmt):
                    done = self.scan("--dir", self.dir, "--format", fmt, "--json", "--resolution", "50",
                                     "--option", "read-return-value=" + value)
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(words, done.stderr.decode())
                    self.assertEqual(json.loads(done.stdout)["name"], status)
                    self.assertEqual(listing(self.dir), [])

    def test_device_choice(self):
        os.makedirs(self.dir)
        cases = [({}, 1, "more than one scanner: choose one with --device NAME (SANE sees: test:0, test:1)"),
                 ({"PUSHSCAN_SANE_USB": "libusb:001:005"}, 1, "no SANE scanner at libusb:001:005: choose one with --device NAME"),
                 ({"PUSHSCAN_SANE_USB": "test:1"}, 0, "")]
        for extra, code, words in cases:
            with self.subTest(extra=extra):
                done = run_tool(BIN, "scan", "--dir", self.dir, "--resolution", "50", "--json",
                                env=dict(self.env, **extra))
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(words, done.stderr.decode())
                if code == 0:
                    self.assertEqual(json.loads(done.stdout)["device"], "test:1")
        unknown = self.scan("--device", "nosuch", "--dir", self.dir)
        self.assertIn("SANE has no scanner 'nosuch' (SANE sees: test:0, test:1)", unknown.stderr.decode())

    def test_a_scanner_that_stops_sending_is_cancelled(self):
        # The preloaded backend answers the first read, then nothing until it is cancelled.
        env = dict(self.env, LD_PRELOAD=os.environ["PUSHSCAN_STALLING_READ"])
        os.makedirs(self.dir)
        done = self.scan("--dir", self.dir, "--resolution", "50", "--stall-timeout", "1", "--json", env=env)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("the scanner stopped sending the scan, so it was cancelled and nothing was saved",
                      done.stderr.decode())
        self.assertIn("(no data for 1 s on page 1)", done.stderr.decode())
        self.assertEqual(json.loads(done.stdout)["name"], "kScanStalled")
        self.assertEqual(listing(self.dir), [])

    def slow_scan_on_a_terminal(self, *extra, env=None):
        """pushscan scan with stderr on a pty, reading slowly; returns the process and the pty."""
        os.makedirs(self.dir, exist_ok=True)
        controller, terminal = pty.openpty()
        process = subprocess.Popen(
            [BIN, "scan", "--device", "test", "--dir", self.dir, "--resolution", "100", "--option", "read-limit=yes",
             "--option", "read-limit-size=4096", "--option", "read-delay=yes",
             "--option", "read-delay-duration=20000", *extra],
            stdout=subprocess.PIPE, stderr=terminal, env=env or self.env)
        os.close(terminal)
        return process, controller

    def rest_of(self, controller):
        """What is left to read on the pty; closes it."""
        rest = b""
        while select.select([controller], [], [], 0)[0]:
            try:
                rest += os.read(controller, 4096)
            except OSError:
                break
        os.close(controller)
        return rest

    def wait_for_bar(self, controller):
        seen = b""
        while b"page 1 [" not in seen:
            ready, _, _ = select.select([controller], [], [], 60)
            self.assertTrue(ready, "no progress bar: " + seen.decode(errors="replace"))
            seen += os.read(controller, 4096)
        return seen

    def signalled_scan(self, signals, env=None):
        """Sends the signals to a slow scan once its bar shows; its exit code and what it wrote."""
        process, controller = self.slow_scan_on_a_terminal(env=env)
        try:
            self.wait_for_bar(controller)
            for sig in signals:
                process.send_signal(sig)
            process.wait(timeout=60)
        finally:
            process.kill()
            process.wait()
            rest = self.rest_of(controller)
            process.stdout.close()
        return process.returncode, rest

    def test_signal_mid_scan_cancels_and_leaves_no_file(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                returncode, rest = self.signalled_scan([sig])
                self.assertEqual(returncode, 1)
                self.assertIn(b"cancelled", rest)
                self.assertEqual(listing(self.dir), [])

    def test_a_second_signal_ends_a_scan_whose_cancel_hangs(self):
        env = dict(self.env, LD_PRELOAD=os.environ["PUSHSCAN_HANGING_CANCEL"])
        # The first starts a cancel that never returns; the second must end the scan.
        returncode, rest = self.signalled_scan([signal.SIGTERM, signal.SIGINT], env=env)
        self.assertEqual(returncode, 1)
        self.assertIn(b"abandoned at the second signal; no file was saved", rest)
        self.assertEqual(listing(self.dir), [])

    def test_one_scan_per_device(self):
        process, controller = self.slow_scan_on_a_terminal()
        try:
            self.wait_for_bar(controller)
            second = self.scan("--dir", self.dir, "--resolution", "50")
            self.assertEqual(second.returncode, 1)
            self.assertIn(f"another pushscan scan is using this scanner; wait for it to finish (pushscan process "
                          f"{process.pid})", second.stderr.decode())
            other = run_tool(BIN, "scan", "--device", "test:1", "--dir", self.dir, "--resolution", "50", env=self.env)
            self.assertEqual(other.returncode, 0, other.stderr)
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=60)
            os.close(controller)
            process.stdout.close()

    def test_progress_only_on_a_terminal(self):
        done = self.scan("--dir", self.dir, "--resolution", "50")
        self.assertEqual(done.returncode, 0)
        self.assertNotIn(b"page 1", done.stderr)

    def test_notify_without_a_session_bus_is_silent(self):
        done = self.scan("--dir", self.dir, "--resolution", "50", "--notify")
        self.assertEqual((done.returncode, done.stderr), (0, b""))


class Notification(unittest.TestCase):
    """--notify on a private session bus, watched by dbus-monitor."""

    @unittest.skipUnless(shutil.which("dbus-daemon") and shutil.which("dbus-monitor"), "needs dbus-daemon")
    def test_notify_calls_the_notification_service(self):
        with tempfile.TemporaryDirectory(prefix="pushscan-scan-bus-") as scratch:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                address = bus.stdout.readline().decode().strip()
                monitor = subprocess.Popen(["dbus-monitor", "--address", address,
                                            "interface='org.freedesktop.Notifications'"],
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                try:
                    # The monitor is ready once it has said hello to the bus.
                    first = monitor.stdout.readline()
                    self.assertTrue(first)
                    env = scan_env(SANE_DIR, DBUS_SESSION_BUS_ADDRESS=address, HOME=scratch)
                    for args, summary in ((["--resolution", "50"], "Scan saved: scan-"),
                                          (["--option", "read-return-value=SANE_STATUS_JAMMED"], "Scan failed")):
                        done = run_tool(BIN, "scan", "--device", "test", "--dir", scratch, "--notify", *args, env=env)
                        self.assertIn(done.returncode, (0, 1), done.stderr)
                        seen = b""
                        while summary.encode() not in seen:
                            ready, _, _ = select.select([monitor.stdout], [], [], 30)
                            self.assertTrue(ready, seen.decode(errors="replace"))
                            seen += os.read(monitor.stdout.fileno(), 65536)
                        self.assertIn(b"member=Notify", seen)
                finally:
                    monitor.kill()
                    monitor.wait()
                    monitor.stdout.close()
            finally:
                bus.kill()
                bus.wait()
                bus.stdout.close()


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(SANE_DIR, ignore_errors=True)
