#!/usr/bin/env python3
# The hand-over's two delays through the emulator: a press to the start of its action, the action's end to watching again.
"""pushscan-emulate --interactive --timestamps runs pushscan watch with the
action measure_monotonic_stamp, which prints CLOCK_MONOTONIC as the one thing
it does (so its stamp is both its start and its end). Per press:

  press -> action    the action's stamp minus the emulator's stamp of the
                     status packet it handed to libusb
  action -> watching the emulator's stamp of pushscan's next claim of
                     interface 0 minus the action's stamp

A press is an Enter on the emulator's stdin, sent 1.2 s after pushscan took
the device back (the plug-in takes a press only after one second of waiting).
Each event file is removed afterwards. Prints one line per figure with the
median, the 10th and the 90th percentile over PRESSES presses."""
import argparse
import glob
import os
import re
import statistics
import sys
import time

import measure_support as ms

STAMP = re.compile(r"(?:device: status packet out|device: interface 0 claimed|action:) at monotonic (\d+\.\d+)")


def next_stamp(pair, kind, timeout=20):
    line = pair.wait_for(lambda s, t: t.startswith(kind) and " at monotonic " in t, timeout)
    if line is None:
        raise RuntimeError("no %r line:\n%s" % (kind, "\n".join(t for _, t in pair.kept[-40:])))
    return float(STAMP.search(line[1]).group(1))


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="a build tree configured with -DPUSHSCAN_BENCH=ON")
    parser.add_argument("--presses", type=int, default=50)
    args = parser.parse_args()
    build = ms.Build(args.build)
    stamp = os.path.join(build.dir, "bench", "measure", "measure_monotonic_stamp")
    missing = build.missing() + ([] if os.path.exists(stamp) else [stamp])
    if missing:
        sys.exit("missing: " + ", ".join(missing))
    before = set(glob.glob("/tmp/BTNE.*.plist"))
    pair = ms.Emulated(build, ["--interactive", "--timestamps"],
                       [build.pushscan, "watch", "--location", hex(ms.EMULATED_LOCATION), "--exec", stamp])
    to_action, to_watching = [], []
    try:
        next_stamp(pair, "device: interface 0 claimed")
        for _ in range(args.presses):
            time.sleep(1.2)
            pair.press()
            packet = next_stamp(pair, "device: status packet out")
            action = next_stamp(pair, "action:")
            claimed = next_stamp(pair, "device: interface 0 claimed")
            to_action.append((action - packet) * 1000)
            to_watching.append((claimed - action) * 1000)
    finally:
        pair.stop()
        for path in set(glob.glob("/tmp/BTNE.*.plist")) - before:
            seconds = time.mktime(time.strptime(os.path.basename(path)[5:19], "%Y%m%d%H%M%S"))
            ms.remove_event_file(seconds, ms.EMULATED_LOCATION)
    for name, values in (("press_to_action", to_action), ("action_end_to_watching", to_watching)):
        print("%s presses=%d median_ms=%.1f p10_ms=%.1f p90_ms=%.1f" % (
            name, len(values), statistics.median(values), percentile(values, 0.1), percentile(values, 0.9)))


if __name__ == "__main__":
    main()
