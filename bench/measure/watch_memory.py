#!/usr/bin/env python3
# Resident size of `pushscan watch` while it waits, under the emulator.
"""Runs pushscan-emulate -- pushscan watch --plugin MODULE, waits until it
watches and then SETTLE seconds more, and reads VmRSS and VmHWM of the
pushscan process, its proportional (Pss) and private dirty share, and the
part that belongs to the emulation's preload (libumockdev-preload), which a
real system would not load. Prints one line "watch rss_kib=... ...".
The idle CPU of this process cannot be taken here: under the emulation
libusb spins on the device node (a plain file to poll())."""
import argparse
import sys
import time

import measure_support as ms

PRELOAD_PARTS = ("umockdev",)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--settle", type=float, default=5.0)
    args = parser.parse_args()
    build = ms.Build(args.build)
    if build.missing():
        print("watch_memory: missing " + ", ".join(build.missing()), file=sys.stderr)
        return 2
    watch = ms.Emulated(build, [], [build.pushscan, "watch", "--plugin", build.module])
    try:
        if watch.wait_for(lambda s, t: t.startswith("pushscan watch: watching"), 20) is None:
            print("watch_memory: pushscan did not start watching:\n" +
                  "\n".join(t for _, t in watch.kept), file=sys.stderr)
            return 1
        time.sleep(args.settle)
        pid = watch.command_pid()
        status = ms.proc_status(pid)
        preload = ms.rss_by_mapping(pid, PRELOAD_PARTS)
        rollup = ms.smaps_rollup(pid)
        print("watch rss_kib=%d hwm_kib=%d pss_kib=%d private_dirty_kib=%d preload_kib=%d threads=%s" % (
            ms.kib(status["VmRSS"]), ms.kib(status["VmHWM"]), rollup["Pss"], rollup["Private_Dirty"],
            preload, status["Threads"]))
    finally:
        watch.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
