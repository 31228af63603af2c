#!/usr/bin/env python3
"""Wall time of many small pushscan scan runs on SANE's test backend: median, maximum, slow outliers.

usage: scan_end_times.py PUSHSCAN_BIN [RUNS [SCAN ARGUMENTS...]]
Runs RUNS scans (default 400) one after another, each of a 10 x 10 mm area at
50 dpi (or of the scan arguments given) into a fresh folder, and prints the median, the 99th percentile and
the maximum wall time, and how many runs took more than 1 s longer than the
median (a process stuck at its end, on the dynamic loader's lock, shows as
such an outlier). A run that fails or saves no file is counted and named."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ARGS = ["--device", "test", "--resolution", "50", "--option", "br-x=10", "--option", "br-y=10"]
OUTLIER_SECONDS = 1.0


def one_scan(bin_path, env, folder, args):
    os.makedirs(folder)
    start = time.monotonic()
    done = subprocess.run([bin_path, "scan", "--dir", folder] + args, capture_output=True, env=env,
                          timeout=120)
    wall = time.monotonic() - start
    ok = done.returncode == 0 and len(os.listdir(folder)) == 1
    shutil.rmtree(folder)
    return wall, ok, done.stderr.decode(errors="replace").strip()


def main():
    bin_path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    args = ["--device", "test"] + sys.argv[3:] if len(sys.argv) > 3 else ARGS
    scratch = tempfile.mkdtemp(prefix="pushscan-scan-end-")
    with open(os.path.join(scratch, "dll.conf"), "w") as f:
        f.write("test\n")
    env = dict(os.environ, SANE_CONFIG_DIR=scratch, HOME=scratch)
    env.pop("PUSHSCAN_SANE_USB", None)
    walls, failures = [], []
    try:
        for i in range(runs):
            wall, ok, err = one_scan(bin_path, env, os.path.join(scratch, "out%d" % i), args)
            walls.append(wall)
            if not ok:
                failures.append("run %d: %s" % (i, err))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    median = statistics.median(walls)
    ordered = sorted(walls)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    outliers = [w for w in walls if w > median + OUTLIER_SECONDS]
    print("scans=%d median=%.3f s p99=%.3f s max=%.3f s outliers(>median+%.0f s)=%d failed=%d"
          % (runs, median, p99, max(walls), OUTLIER_SECONDS, len(outliers), len(failures)))
    for line in failures[:10]:
        print("  " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
