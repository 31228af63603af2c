#!/usr/bin/env python3
# Press-to-callback latency through the emulator and the real libusb backend, several pairs at once.
"""Each pair is pushscan-emulate --interactive --timestamps running
measure_press_probe, which loads the real module. A press is an Enter on the
emulator's stdin; the emulator stamps the status packet it hands to libusb
(CLOCK_MONOTONIC) and the probe stamps its callback (the same clock). The
latency of a press is the callback's stamp minus the packet's.

Presses respect the plug-in's timing: each pair presses once every CYCLE
seconds (default 7: at least 1 s into a wait after the 5 s quiet period),
and pair k presses only in wall-clock seconds s with s % CYCLE == k, at
s + 0.5, so no two presses share the second that names their event file.
Each event file a callback stands for is removed afterwards (only those).

Prints one line "latency presses=... callbacks=... median_ms=... p99_ms=..."
and exits 1 when fewer than 95 % of the presses reached the callback."""
import argparse
import math
import sys
import time

import measure_support as ms

PACKET = "device: status packet out at monotonic "


def start_pairs(build, count):
    pairs = []
    for _ in range(count):
        pair = ms.Emulated(build, ["--interactive", "--timestamps"],
                           [build.probe, build.module, hex(ms.EMULATED_LOCATION)])
        pairs.append(pair)
    for pair in pairs:
        if pair.wait_for(lambda s, t: s == "out" and t == "probe: watching", 20) is None:
            raise RuntimeError("a probe did not start:\n" + "\n".join(t for _, t in pair.kept))
    return pairs


def schedule(pair_count, presses, cycle, earliest):
    """(wall-clock time, pair index) of every press, in time order."""
    per_pair = [presses // pair_count + (1 if k < presses % pair_count else 0) for k in range(pair_count)]
    plan = []
    base = math.floor(earliest / cycle) * cycle
    for k, count in enumerate(per_pair):
        first = base + k
        while first + 0.5 < earliest:
            first += cycle
        plan += [(first + 0.5 + i * cycle, k) for i in range(count)]
    return sorted(plan)


def stamps(pair):
    packets, callbacks = [], []
    for stream, text in pair.kept:
        if stream == "err" and text.startswith(PACKET):
            packets.append(float(text[len(PACKET):]))
        elif stream == "out" and text.startswith("callback "):
            mono, real = text.split()[1:3]
            callbacks.append((float(mono), float(real)))
    return packets, callbacks


def match(packets, callbacks):
    """Latencies in ms of packets whose callback followed within a second, and
    the wall-clock times of the callbacks matched."""
    latencies, walls = [], []
    pending = list(callbacks)
    for packet in packets:
        for i, (mono, real) in enumerate(pending):
            if packet <= mono < packet + 1.0:
                latencies.append((mono - packet) * 1000.0)
                walls.append(real)
                del pending[i]
                break
    return latencies, walls


def run(build, presses, pair_count, cycle):
    pairs = start_pairs(build, pair_count)
    try:
        # The worker's wait must be more than a second old at the first press.
        for when, k in schedule(pair_count, presses, cycle, time.time() + 1.5):
            time.sleep(max(0.0, when - time.time()))
            pairs[k].press()
        time.sleep(1.0)
    finally:
        for pair in pairs:
            pair.stop()
    latencies, sent, removed = [], 0, 0
    for pair in pairs:
        packets, callbacks = stamps(pair)
        sent += len(packets)
        found, walls = match(packets, callbacks)
        latencies += found
        removed += sum(ms.remove_event_file(real, ms.EMULATED_LOCATION) for real in walls)
    return sorted(latencies), sent, removed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build tree with the emulator, module and probe")
    parser.add_argument("--presses", type=int, default=20)
    parser.add_argument("--pairs", type=int, default=4)
    parser.add_argument("--cycle", type=int, default=7, help="seconds between presses of one pair")
    args = parser.parse_args()
    build = ms.Build(args.build)
    if build.missing():
        print("press_latency: missing " + ", ".join(build.missing()), file=sys.stderr)
        return 2
    if not 1 <= args.pairs <= args.cycle or args.cycle < 7 or args.presses < 1:
        print("press_latency: need 1 <= pairs <= cycle, cycle >= 7 and presses >= 1", file=sys.stderr)
        return 2
    latencies, sent, removed = run(build, args.presses, args.pairs, args.cycle)
    print("latency presses=%d packets=%d callbacks=%d files_removed=%d median_ms=%.3f p99_ms=%.3f "
          "min_ms=%.3f max_ms=%.3f" % (args.presses, sent, len(latencies), removed,
                                       ms.percentile(latencies, 0.5), ms.percentile(latencies, 0.99),
                                       latencies[0] if latencies else float("nan"),
                                       latencies[-1] if latencies else float("nan")))
    return 0 if len(latencies) >= 0.95 * args.presses else 1


if __name__ == "__main__":
    sys.exit(main())
