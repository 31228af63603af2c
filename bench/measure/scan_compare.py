#!/usr/bin/env python3
"""pushscan scan beside scanimage on the same jobs of SANE's test backend: wall time, peak memory, file size.

usage: scan_compare.py PUSHSCAN_BIN [RUNS]
Each job runs RUNS times (default 5) per program, in turn; the table shows the
median wall time, the largest peak resident size (/usr/bin/time's %M) and the
size of what was written, and whether pdfinfo reads the PDF."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

AREA = ["br-x=200", "br-y=200", "test-picture=Color pattern"]
JOBS = [
    ("colour 300 dpi, 200 x 200 mm, PNG", "png", ["--mode", "color", "--resolution", "300"],
     ["--mode", "Color", "--resolution", "300"], False),
    ("colour 300 dpi, 200 x 200 mm, PDF", "pdf", ["--mode", "color", "--resolution", "300"],
     ["--mode", "Color", "--resolution", "300"], False),
    ("grey 300 dpi, 200 x 200 mm, PDF", "pdf", ["--mode", "gray", "--resolution", "300"],
     ["--mode", "Gray", "--resolution", "300"], False),
    ("feeder, 10 colour pages at 150 dpi, PDF", "pdf", ["--mode", "color", "--resolution", "150", "--source", "adf"],
     ["--mode", "Color", "--resolution", "150", "--source", "Automatic Document Feeder"], True),
]


def timed(command, env):
    done = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + command, capture_output=True, env=env, timeout=600)
    wall, rss = done.stderr.decode().strip().splitlines()[-1].split()
    return done.returncode, float(wall), int(rss)


def readable(paths):
    return all(subprocess.run(["pdfinfo", p], capture_output=True).returncode == 0 for p in paths)


def run_job(bin_path, job, runs, env, scratch):
    name, fmt, ours, theirs, batch = job
    rows = []
    for program in ("pushscan scan", "scanimage"):
        walls, peak, size, ok = [], 0, 0, True
        for i in range(runs):
            out = os.path.join(scratch, "%s-%d" % (program.split()[0], i))
            os.makedirs(out)
            if program == "pushscan scan":
                command = [bin_path, "scan", "--device", "test", "--format", fmt, "--dir", out] + ours
                for option in AREA:
                    command += ["--option", option]
            else:
                command = ["scanimage", "-d", "test", "--format=" + fmt, "-x", "200", "-y", "200",
                           "--test-picture", "Color pattern"] + theirs
                command += ["--batch=" + os.path.join(out, "p%d." + fmt)] if batch else \
                    ["-o", os.path.join(out, "scan." + fmt)]
            code, wall, rss = timed(command, env)
            files = [os.path.join(out, f) for f in os.listdir(out)]
            walls.append(wall)
            peak = max(peak, rss)
            size = sum(os.path.getsize(f) for f in files)
            if code != 0 or not files or (fmt == "pdf" and not readable(files)):
                ok = False
            shutil.rmtree(out)
        rows.append((name, program, statistics.median(walls), peak, size, ok))
    return rows


def main():
    bin_path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    scratch = tempfile.mkdtemp(prefix="pushscan-scan-compare-")
    with open(os.path.join(scratch, "dll.conf"), "w") as f:
        f.write("test\n")
    env = dict(os.environ, SANE_CONFIG_DIR=scratch)
    print("| job | program | wall (median of %d) | peak RSS | written | read back |" % runs)
    print("| --- | --- | ---: | ---: | ---: | --- |")
    try:
        for job in JOBS:
            for name, program, wall, peak, size, ok in run_job(bin_path, job, runs, env, scratch):
                print("| %s | %s | %.2f s | %.1f MB | %.0f KB | %s |"
                      % (name, program, wall, peak / 1024, size / 1024, "yes" if ok else "no"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
