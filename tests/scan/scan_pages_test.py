#!/usr/bin/env python3
"""pushscan scan's pages read back by poppler: exact page size, whole-page images, blank pages, OCR text."""
import json
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, SANITIZED, decode_png, private_sane_config, run_tool, scan_env  # noqa: E402

RENDER_WORDS = os.environ.get("PUSHSCAN_RENDER_WORDS", "render_words")
# fontconfig keeps its caches to the process's end, which LeakSanitizer reports
# in a sanitizer build of the test's page drawer (not of pushscan).
DRAW_ENV = dict(os.environ)
if "ASAN_OPTIONS" in DRAW_ENV:
    DRAW_ENV["ASAN_OPTIONS"] += ":detect_leaks=0"
SANE_DIR = private_sane_config()
# SANE's pnm backend scans a file: the page of known words for OCR.
PNM_DIR = tempfile.mkdtemp(prefix="pushscan-sane-pnm-")
with open(os.path.join(PNM_DIR, "dll.conf"), "w", encoding="utf-8") as f:
    f.write("pnm\n")


def image_list(pdf):
    """pdfimages -list's rows as (page, width, height, colour, bits, encoding)."""
    done = run_tool("pdfimages", "-list", pdf)
    assert done.returncode == 0, done.stderr
    rows = done.stdout.decode().splitlines()[2:]
    return [(int(r.split()[0]), int(r.split()[3]), int(r.split()[4]), r.split()[5], int(r.split()[7]),
             r.split()[8]) for r in rows]


def page_size(pdf):
    done = run_tool("pdfinfo", pdf)
    line = [l for l in done.stdout.decode().splitlines() if l.startswith("Page size:")][0]
    return tuple(float(v) for v in line.split(":", 1)[1].split(" pts")[0].split(" x "))


class Pages(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="pushscan-scan-pages-")
        self.dir = os.path.join(self.scratch.name, "out")
        os.makedirs(self.dir)
        runtime = os.path.join(self.scratch.name, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = scan_env(SANE_DIR, XDG_RUNTIME_DIR=runtime, HOME=self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def scan_json(self, *args, device="test", env=None, code=0):
        done = run_tool(BIN, "scan", "--device", device, "--json", "--dir", self.dir, *args, env=env or self.env)
        self.assertEqual(done.returncode, code, done.stderr)
        return json.loads(done.stdout), done.stderr.decode()

    def test_the_page_is_the_scan_to_the_hundredth_of_a_point(self):
        # 200 mm at 300 dpi is 2362 pixels, 566.88 points: no whole-point rounding.
        # Solid black shows a white strip at any edge the image does not reach.
        area = ["--option", "br-x=200", "--option", "br-y=200", "--option", "test-picture=Solid black"]
        cases = [("color", 300, "rgb", 8, "jpeg", []), ("gray", 300, "gray", 8, "jpeg", []),
                 ("lineart", 300, "gray", 1, "image", []), ("color", 75, "rgb", 8, "jpeg", []),
                 ("color", 100, "rgb", 8, "jpeg", ["--option", "hand-scanner=yes"]),
                 ("color", 100, "rgb", 8, "jpeg", ["--option", "three-pass=yes"])]
        for mode, dpi, colour, bits, encoding, extra in cases:
            if "three-pass=yes" in extra and SANITIZED:
                continue  # the test backend's three passes can deadlock under ASan (scan_cli_test.py)
            with self.subTest(mode=mode, dpi=dpi, extra=extra):
                made, _ = self.scan_json("--mode", mode, "--resolution", str(dpi), *area, *extra)
                png, _ = self.scan_json("--format", "png", "--mode", mode, "--resolution", str(dpi), *area, *extra)
                with open(png["files"][0], "rb") as f:
                    width, height = decode_png(f.read())[:2]
                pdf = made["files"][0]
                self.assertEqual(image_list(pdf), [(1, width, height, colour, bits, encoding)])
                size = page_size(pdf)
                self.assertAlmostEqual(size[0], round(width * 72 / dpi, 2), delta=0.006)
                self.assertAlmostEqual(size[1], round(height * 72 / dpi, 2), delta=0.006)
                base = os.path.join(self.scratch.name, "render")
                done = run_tool("pdftoppm", "-r", str(dpi), "-gray", "-png", "-singlefile", pdf, base)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(base + ".png", "rb") as f:
                    shown = decode_png(f.read())
                self.assertEqual(shown[:2], (width, height))
                self.assertLess(max(shown[4][-1]), 64, "the last row is not the scan's")
                self.assertLess(max(row[-1] for row in shown[4]), 64, "the last column is not the scan's")
                os.unlink(pdf)

    def test_a_frame_that_ends_short_keeps_its_size_in_white(self):
        # 100 dpi, 40 mm: 157 x 157 grey pixels of a black page; the frame ends half-way,
        # in the middle of a row, or before its first row.
        args = ["--mode", "gray", "--resolution", "100", "--option", "br-x=40", "--option", "br-y=40",
                "--option", "test-picture=Solid black"]
        whole, _ = self.scan_json("--format", "png", *args)
        with open(whole["files"][0], "rb") as f:
            width, height = decode_png(f.read())[:2]
        short = dict(self.env, LD_PRELOAD=os.environ["PUSHSCAN_SHORT_FRAME"])
        for fmt in ("png", "pdf"):
            with self.subTest(format=fmt):
                made, _ = self.scan_json("--format", fmt, *args,
                                         env=dict(short, SHORT_FRAME_BYTES=str(width * (height // 2) + 7)))
                path = made["files"][0]
                if fmt == "pdf":
                    self.assertEqual(image_list(path), [(1, width, height, "gray", 8, "jpeg")])
                    base = os.path.join(self.scratch.name, "short")
                    run_tool("pdfimages", "-png", path, base)
                    path = base + "-000.png"
                with open(path, "rb") as f:
                    rows = decode_png(f.read())[4]
                self.assertEqual(len(rows), height)
                self.assertLess(max(rows[height // 2 - 1]), 64, "the rows that came are kept")
                self.assertGreater(min(rows[height // 2 + 1]), 191, "the missing rows are white")
        none, _ = self.scan_json("--format", "pdf", *args, env=dict(short, SHORT_FRAME_BYTES="7"), code=1)
        self.assertEqual(none["name"], "kScanEof")
        self.assertEqual(len(os.listdir(self.dir)), 3, "the failed scan left a file")  # whole, short png, short pdf

    def test_skip_blank_drops_blank_pages_and_says_how_many(self):
        feeder = ["--source", "adf", "--resolution", "50"]
        cases = [("pdf", "Solid white", [], 0, 10, 0), ("pdf", "Color pattern", [], 10, 0, 1),
                 ("png", "Solid white", [], 0, 10, 0), ("png", "Grid", [], 10, 0, 10),
                 ("pdf", "Grid", ["--skip-blank=100"], 0, 10, 0)]
        for fmt, picture, skip, pages, blank, files in cases:
            with self.subTest(format=fmt, picture=picture, skip=skip):
                made, said = self.scan_json("--format", fmt, *feeder, *(skip or ["--skip-blank"]),
                                            "--option", "test-picture=" + picture)
                self.assertEqual((made["pages"], made["blank_pages"], len(made["files"])), (pages, blank, files))
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(os.path.basename(f) for f in made["files"]))
                if blank:
                    self.assertIn("%d blank pages dropped" % blank, said)
                if fmt == "pdf" and files:
                    self.assertEqual(len(image_list(made["files"][0])), pages)
                for name in os.listdir(self.dir):
                    os.unlink(os.path.join(self.dir, name))

    def test_bad_ocr_and_blank_requests(self):
        cases = [(["--ocr", "../../etc/x"], 2, "--ocr takes a language code"),
                 (["--ocr", "eng", "--format", "png"], 2, "goes with --format pdf"),
                 (["--ocr", "zzz"], 2, "no OCR data for the language 'zzz'"),
                 (["--ocr", "eng+qqq"], 2, "apt install tesseract-ocr-qqq)"),
                 (["--skip-blank=lots"], 2, "--skip-blank takes a percentage"),
                 (["--skip-blank=101"], 2, "--skip-blank takes a percentage")]
        for args, code, words in cases:
            with self.subTest(args=args):
                done = run_tool(BIN, "scan", "--device", "test", "--dir", self.dir, *args, env=self.env)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(words, done.stderr.decode())
                self.assertEqual(os.listdir(self.dir), [])

    def test_ocr_lays_the_words_under_the_page(self):
        env = scan_env(PNM_DIR, XDG_RUNTIME_DIR=self.env["XDG_RUNTIME_DIR"], HOME=self.scratch.name)
        words = os.path.join(self.scratch.name, "words.pgm")
        blank = os.path.join(self.scratch.name, "blank.pgm")
        lines = ["Quick brown foxes jump", "over seven lazy dogs"]
        for path, text in ((words, lines), (blank, [])):
            done = run_tool(RENDER_WORDS, path, "1600", "500", "48", *text, env=DRAW_ENV)
            self.assertEqual(done.returncode, 0, done.stderr)
        for path, expected in ((words, lines), (blank, [])):
            with self.subTest(page=os.path.basename(path)):
                # The pnm backend's 300 dpi choice gives the OCR the page as drawn.
                made, _ = self.scan_json("--ocr", "eng", "--resolution", "300", "--option", "filename=" + path,
                                         device="pnm:0", env=env)
                pdf = made["files"][0]
                self.assertEqual(run_tool("qpdf", "--check", pdf).returncode, 0)
                text = run_tool("pdftotext", "-layout", pdf, "-").stdout.decode()
                self.assertEqual([l.split() for l in text.splitlines() if l.strip()], [l.split() for l in expected])
                fonts = run_tool("pdffonts", pdf).stdout.decode().splitlines()[2:]
                self.assertEqual(len(fonts), 1 if expected else 0)
                if expected:  # libtesseract's font without glyphs, embedded: no viewer looks for it
                    self.assertEqual(fonts[0].split()[4], "yes", fonts)
                self.assert_words_where_drawn(pdf)
                os.unlink(pdf)

    def test_a_cancel_while_ocr_reads_saves_nothing(self):
        # A page of many lines keeps the OCR busy for a second or more after the
        # scan's last byte (the bar at 100 %): the signal comes while it reads.
        env = scan_env(PNM_DIR, XDG_RUNTIME_DIR=self.env["XDG_RUNTIME_DIR"], HOME=self.scratch.name)
        page = os.path.join(self.scratch.name, "long.pgm")
        lines = ["line %d of a long page of words that takes OCR a while to read" % n for n in range(60)]
        done = run_tool(RENDER_WORDS, page, "3000", "4000", "30", *lines, env=DRAW_ENV)
        self.assertEqual(done.returncode, 0, done.stderr)
        controller, terminal = pty.openpty()
        process = subprocess.Popen([BIN, "scan", "--device", "pnm:0", "--dir", self.dir, "--ocr", "eng",
                                    "--resolution", "300", "--option", "filename=" + page],
                                   stdout=subprocess.PIPE, stderr=terminal, env=env)
        os.close(terminal)
        seen = b""
        try:
            while b"100%" not in seen:
                ready, _, _ = select.select([controller], [], [], 60)
                self.assertTrue(ready, "no progress bar: " + seen.decode(errors="replace"))
                seen += os.read(controller, 4096)
            process.send_signal(signal.SIGINT)
            self.assertEqual(process.wait(timeout=60), 1)
            while select.select([controller], [], [], 1)[0]:
                try:
                    seen += os.read(controller, 4096)
                except OSError:
                    break
        finally:
            process.kill()
            process.wait()
            process.stdout.close()
            os.close(controller)
        self.assertIn(b"cancelled", seen)
        self.assertEqual(os.listdir(self.dir), [])

    def assert_words_where_drawn(self, pdf):
        """Each word's box from pdftotext -bbox lies on the page, in the upper part where it was drawn."""
        done = run_tool("pdftotext", "-bbox", pdf, "-")
        for line in done.stdout.decode().splitlines():
            if "<word " not in line:
                continue
            fields = dict(part.split("=") for part in line.split(">")[0].split()[1:])
            ymin = float(fields["yMin"].strip('"'))
            xmax = float(fields["xMax"].strip('"'))
            self.assertLess(ymin, 500 * 72 / 300)
            self.assertLess(xmax, 1600 * 72 / 300)


if __name__ == "__main__":
    unittest.main()
