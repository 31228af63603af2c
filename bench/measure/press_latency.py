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

A press whose second already had an event file of another writer when it
was pressed cannot make its file, so the plug-in drops it (no callback):
such presses are counted as "collided" (other tests share /tmp) and left
out of the figures. Prints one line "latency presses=... callbacks=...
median_ms=... p99_ms=..." (--details writes one line per press) and exits
1 when fewer than 95 % of the presses that did not collide reached the
callback."""
import argparse
import math
import os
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
    """For each packet, (latency in ms, callback's wall-clock time) of the
    callback that followed it within a second, or None."""
    matched = []
    pending = list(callbacks)
    for packet in packets:
        found = None
        for i, (mono, real) in enumerate(pending):
            if packet <= mono < packet + 1.0:
                found = ((mono - packet) * 1000.0, real)
                del pending[i]
                break
        matched.append(found)
    return matched


class Press:
    def __init__(self, pair, when, collided):
        self.pair, self.when, self.collided = pair, when, collided
        self.file_after = False  # whether the second had an event file 0.4 s after the press
        self.latency = None


def press_all(pairs, plan):
    """Presses as planned, each followed by a look at its second's event file
    0.4 s later (still within its second); the presses of each pair, in order."""
    done = [[] for _ in pairs]
    events = sorted([(when, 0, k) for when, k in plan] + [(when + 0.4, 1, k) for when, k in plan])
    for when, look, k in events:
        time.sleep(max(0.0, when - time.time()))
        if look:
            press = next(p for p in done[k] if abs(p.when + 0.4 - when) < 1e-6)
            press.file_after = os.path.exists(ms.event_path(press.when))
            continue
        collided = os.path.exists(ms.event_path(when))
        pairs[k].press()
        done[k].append(Press(k, when, collided))
    time.sleep(1.0)
    return done


def run(build, presses, pair_count, cycle):
    pairs = start_pairs(build, pair_count)
    try:
        # The worker's wait must be more than a second old at the first press.
        done = press_all(pairs, schedule(pair_count, presses, cycle, time.time() + 1.5))
    finally:
        for pair in pairs:
            pair.stop()
    everything, sent, removed = [], 0, 0
    for pair, pressed in zip(pairs, done):
        packets, callbacks = stamps(pair)
        sent += len(packets)
        for press, found in zip(pressed, match(packets, callbacks)):
            if found is not None:
                press.latency = found[0]
                removed += ms.remove_event_file(found[1], ms.EMULATED_LOCATION)
        everything += pressed
    return sorted(everything, key=lambda p: p.when), sent, removed


def write_details(path, presses):
    with open(path, "w") as f:
        f.write("pair wall_clock latency_ms file_before file_after\n")
        for p in presses:
            f.write("%d %.1f %s %s %s\n" % (p.pair, p.when, "-" if p.latency is None else "%.3f" % p.latency,
                                              "yes" if p.collided else "no", "yes" if p.file_after else "no"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build tree with the emulator, module and probe")
    parser.add_argument("--presses", type=int, default=20)
    parser.add_argument("--pairs", type=int, default=4)
    parser.add_argument("--cycle", type=int, default=7, help="seconds between presses of one pair")
    parser.add_argument("--details", help="file for one line per press")
    args = parser.parse_args()
    build = ms.Build(args.build)
    if build.missing():
        print("press_latency: missing " + ", ".join(build.missing()), file=sys.stderr)
        return 2
    if not 1 <= args.pairs <= args.cycle or args.cycle < 7 or args.presses < 1:
        print("press_latency: need 1 <= pairs <= cycle, cycle >= 7 and presses >= 1", file=sys.stderr)
        return 2
    presses, sent, removed = run(build, args.presses, args.pairs, args.cycle)
    if args.details:
        write_details(args.details, presses)
    latencies = sorted(p.latency for p in presses if p.latency is not None)
    collided = sum(1 for p in presses if p.collided and p.latency is None)
    lost = sum(1 for p in presses if not p.collided and p.latency is None)
    print("latency presses=%d packets=%d callbacks=%d collided=%d lost=%d files_removed=%d "
          "median_ms=%.3f p99_ms=%.3f min_ms=%.3f max_ms=%.3f" % (
              args.presses, sent, len(latencies), collided, lost, removed,
              ms.percentile(latencies, 0.5), ms.percentile(latencies, 0.99),
              latencies[0] if latencies else float("nan"), latencies[-1] if latencies else float("nan")))
    return 0 if lost <= 0.05 * (args.presses - collided) and latencies else 1


if __name__ == "__main__":
    sys.exit(main())
