#!/usr/bin/python3
"""pushscan scan's page pipeline beside scanimage: peak memory by resolution and pages, bytes and PSNR, OCR time.

usage: scan_pages.py PUSHSCAN_BIN [memory|quality|ocr]...   (default: all three)
Runs with Debian's python3 and python3-pil (PSNR and the text page), poppler-utils,
sane-utils, img2pdf. SANE's test backend (full 200 x 200 mm area, "Color
pattern") and pnm backend (a page of text drawn here) in private SANE_CONFIG_DIRs.
Prints Markdown tables for docs/PERFORMANCE.md."""
import math
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageDraw, ImageFont, ImageStat

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
AREA = ["--option", "br-x=200", "--option", "br-y=200", "--option", "test-picture=Color pattern"]
THEIR_AREA = ["-x", "200", "-y", "200", "--test-picture", "Color pattern"]


def run(command, env):
    """(exit code, wall seconds, peak RSS in KB) from /usr/bin/time."""
    done = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + command, capture_output=True, env=env, timeout=900)
    wall, rss = done.stderr.decode().strip().splitlines()[-1].split()
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode())
    return done.returncode, float(wall), int(rss)


def sane_env(backend):
    folder = tempfile.mkdtemp(prefix="pushscan-measure-sane-")
    with open(os.path.join(folder, "dll.conf"), "w") as f:
        f.write(backend + "\n")
    return dict(os.environ, SANE_CONFIG_DIR=folder)


def psnr(reference, image):
    image = image.convert(reference.mode)
    stat = ImageStat.Stat(ImageChops.difference(reference, image))
    mse = sum(stat.sum2) / (reference.size[0] * reference.size[1] * len(stat.sum2))
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


def embedded(pdf, scratch):
    """The PDF's one image, decoded."""
    prefix = os.path.join(scratch, "embedded")
    subprocess.run(["pdfimages", "-png", pdf, prefix], check=True, capture_output=True)
    path = prefix + "-000.png"
    image = Image.open(path)
    image.load()
    os.unlink(path)
    return image


def memory(bin_path, scratch):
    env = sane_env("test")
    print("| job | pushscan scan | scanimage | budget (1.5 x scanimage + 10 MB) |")
    print("| --- | ---: | ---: | ---: |")
    jobs = [(m, dpi, fmt, False) for fmt in ("pdf", "png") for m in ("color", "gray") for dpi in (75, 300, 600)]
    jobs += [("color", 150, "pdf", True), ("color", 150, "pdf", "one")]
    for mode, dpi, fmt, feeder in jobs:
        sane_mode = "Color" if mode == "color" else "Gray"
        out = os.path.join(scratch, "mem")
        os.makedirs(out)
        ours = [bin_path, "scan", "--device", "test", "--format", fmt, "--mode", mode, "--resolution", str(dpi),
                "--dir", out] + AREA
        theirs = ["scanimage", "-d", "test", "--format=" + fmt, "--mode", sane_mode, "--resolution", str(dpi)]
        theirs += THEIR_AREA
        name = "%s %d dpi, %s" % (mode, dpi, fmt.upper())
        if feeder is True:
            ours += ["--source", "adf"]
            theirs += ["--source", "Automatic Document Feeder", "--batch=" + os.path.join(out, "p%d." + fmt)]
            name = "feeder, 10 colour pages at 150 dpi, PDF"
        else:
            theirs += ["-o", os.path.join(out, "scan." + fmt)]
            if feeder == "one":
                name = "flatbed, 1 colour page at 150 dpi, PDF"
        _, _, mine = run(ours, env)
        _, _, their = run(theirs, env)
        shutil.rmtree(out)
        print("| %s | %.1f MB | %.1f MB | %.1f MB |" % (name, mine / 1024, their / 1024, 1.5 * their / 1024 + 10))


def text_page(path, colour):
    """About 33 lines of 10-point text on a 200 mm square page at 300 dpi; some lines in colour."""
    image = Image.new("RGB" if colour else "L", (2362, 2362), "white")
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT, 35)
    for line in range(33):
        ink = (0, 0, 0) if line % 3 else (20, 50, 150)
        if line % 5 == 4:
            ink = (200, 25, 25)
        draw.text((35, 35 + 70 * line), "Line %d: the quick brown fox jumps over the lazy dog, 0123456789 "
                  "(sharp small print)." % (line + 1), font=font, fill=ink if colour else 0)
    image.save(path)


def quality_rows(bin_path, name, reference, ours_device, ours_args, theirs_args, env, scratch):
    rows = []
    out = os.path.join(scratch, "q")
    os.makedirs(out)
    pdf = os.path.join(out, "ours.pdf")
    subprocess.run([bin_path, "scan", "--device", ours_device, "--output", pdf] + ours_args, env=env, check=True,
                   capture_output=True)
    rows.append((name, "pushscan scan PDF", os.path.getsize(pdf), psnr(reference, embedded(pdf, scratch))))
    their_pdf = os.path.join(out, "theirs.pdf")
    subprocess.run(["scanimage", "--format=pdf", "-o", their_pdf] + theirs_args, env=env, check=True,
                   capture_output=True)
    rows.append((name, "scanimage --format=pdf", os.path.getsize(their_pdf),
                 psnr(reference, embedded(their_pdf, scratch))))
    for fmt in ("tiff", "png"):
        path = os.path.join(out, "theirs." + fmt)
        subprocess.run(["scanimage", "--format=" + fmt, "-o", path] + theirs_args, env=env, check=True,
                       capture_output=True)
    rows.append((name, "scanimage --format=tiff", os.path.getsize(os.path.join(out, "theirs.tiff")), float("inf")))
    lossless = os.path.join(out, "img2pdf.pdf")
    if shutil.which("img2pdf"):
        subprocess.run(["img2pdf", os.path.join(out, "theirs.png"), "-o", lossless], check=True, capture_output=True)
        rows.append((name, "img2pdf of scanimage's PNG", os.path.getsize(lossless), float("inf")))
    shutil.rmtree(out)
    return rows


def quality(bin_path, scratch):
    rows = []
    pnm_env = sane_env("pnm")
    for colour in (True, False):
        source = os.path.join(scratch, "text." + ("ppm" if colour else "pgm"))
        text_page(source, colour)
        reference = Image.open(source)
        reference.load()
        picked = ["--option", "filename=" + source, "--resolution", "300"]
        rows += quality_rows(bin_path, "text, %s, 300 dpi" % ("colour" if colour else "grey"), reference, "pnm:0",
                             picked, ["-d", "pnm:0", "--filename", source, "--resolution", "300"], pnm_env,
                             scratch)
    test_env = sane_env("test")
    for mode, sane_mode in (("color", "Color"), ("gray", "Gray")):
        ref_path = os.path.join(scratch, "pattern.pnm")
        subprocess.run(["scanimage", "-d", "test", "--format=pnm", "--mode", sane_mode, "--resolution", "300",
                        "-o", ref_path] + THEIR_AREA, env=test_env, check=True, capture_output=True)
        reference = Image.open(ref_path)
        reference.load()
        rows += quality_rows(bin_path, "test pattern, %s, 300 dpi" % ("colour" if mode == "color" else "grey"),
                             reference, "test", ["--mode", mode, "--resolution", "300"] + AREA,
                             ["-d", "test", "--mode", sane_mode, "--resolution", "300"] + THEIR_AREA, test_env,
                             scratch)
    ref_path = os.path.join(scratch, "lineart.pnm")
    grid = ["-x", "200", "-y", "200", "--test-picture", "Grid"]
    subprocess.run(["scanimage", "-d", "test", "--format=pnm", "--mode", "Gray", "--depth", "1", "--resolution",
                    "300", "-o", ref_path] + grid, env=test_env, check=True, capture_output=True)
    reference = Image.open(ref_path).convert("L")
    rows += quality_rows(bin_path, "grid, line art, 300 dpi", reference, "test",
                         ["--mode", "lineart", "--resolution", "300", "--option", "br-x=200", "--option", "br-y=200",
                          "--option", "test-picture=Grid"],
                         ["-d", "test", "--mode", "Gray", "--depth", "1", "--resolution", "300"] + grid, test_env,
                         scratch)
    print("| page | written by | bytes | PSNR of the image |")
    print("| --- | --- | ---: | ---: |")
    for name, program, size, value in rows:
        shown = "lossless" if value == float("inf") else "%.2f dB" % value
        print("| %s | %s | %.0f KB | %s |" % (name, program, size / 1024, shown))


def ocr(bin_path, scratch):
    pnm = sane_env("pnm")
    test = sane_env("test")
    source = os.path.join(scratch, "ocr.pgm")
    text_page(source, False)
    blank = os.path.join(scratch, "blank.pgm")
    Image.new("L", (2362, 2362), "white").save(blank)
    picture = ["--option", "test-picture=Color pattern"]
    jobs = [("text page, grey, 300 dpi (pnm)", pnm, "pnm:0", ["--option", "filename=" + source]),
            ("white page, grey, 300 dpi (pnm)", pnm, "pnm:0", ["--option", "filename=" + blank]),
            ("test pattern, colour, 300 dpi", test, "test", AREA),
            ("test pattern, colour, 600 dpi (OCR copy at 300)", test, "test",
             AREA + ["--resolution", "600"]),
            ("feeder, 10 grey pages of the test pattern, 300 dpi", test, "test",
             ["--source", "adf", "--mode", "gray"] + picture)]
    print("| job | OCR | wall | peak RSS | words found |")
    print("| --- | --- | ---: | ---: | ---: |")
    for name, env, device, args in jobs:
        if "--resolution" not in args:
            args = args + ["--resolution", "300"]
        for asked in ([], ["--ocr", "eng"]):
            pdf = os.path.join(scratch, "ocr.pdf")
            code, wall, rss = run([bin_path, "scan", "--device", device, "--output", pdf] + args + asked, env)
            words = subprocess.run(["pdftotext", pdf, "-"], capture_output=True).stdout.decode().split()
            os.unlink(pdf)
            print("| %s | %s | %.2f s | %.1f MB | %d |" % (name, "eng" if asked else "none", wall, rss / 1024,
                                                          len(words)))


def main():
    bin_path = os.path.abspath(sys.argv[1])
    parts = sys.argv[2:] or ["memory", "quality", "ocr"]
    scratch = tempfile.mkdtemp(prefix="pushscan-scan-pages-")
    try:
        for part in parts:
            {"memory": memory, "quality": quality, "ocr": ocr}[part](bin_path, scratch)
            print()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
