# Stress: Start/Stop cycles of the real module, and unplug/replug cycles under pushscan watch, with /proc counts.
#
# The short forms run with the tests; ./dev soak sets PUSHSCAN_START_STOP_CYCLES
# and PUSHSCAN_PLUG_CYCLES for the long ones. After the warm-up, threads and
# descriptors must come back equal; memory may only move within the allocator's
# own settling (its per-thread caches filling, pages of its arena being
# touched), which is bounded whatever the number of cycles, while a leak grows
# with them.
import json
import time
import unittest

from reliability_support import (BACK, CYCLE_PROBE, LEFT, MAIN_LOCATION, PLUGIN_MODULE, SANITIZED, WATCHING,
                                 WINDOW, PressFiles, Session, emulate, figure, int_env)

START_STOP_CYCLES = int_env("PUSHSCAN_START_STOP_CYCLES", 100)
PLUG_CYCLES = int_env("PUSHSCAN_PLUG_CYCLES", 10)
HEAP_SETTLING = 16 * 1024
RSS_SETTLING_KB = 256


class StartStopCycles(unittest.TestCase):
    """A probe host starts and stops the module over and over while the device
    floods it with requests, so that Stop lands before the first read, in a
    read, and inside the ModeShift and clock exchanges."""

    def test_cycles_hold_nothing(self):
        began = time.monotonic()
        run = emulate(["--request-at", "0", "--flood-requests", "1000000"],
                      [CYCLE_PROBE, PLUGIN_MODULE, "0x%08x" % MAIN_LOCATION, str(START_STOP_CYCLES)],
                      timeout=60 + START_STOP_CYCLES * 0.2)
        took = time.monotonic() - began
        self.assertEqual(run.returncode, 0, run)
        report = json.loads(run.stdout.splitlines()[-1])
        before, after = report["before"], report["after"]
        self.assertEqual(report["failures"], 0, report)
        self.assertEqual((after["threads"], after["fds"]), (before["threads"], before["fds"]), report)
        if not SANITIZED:
            self.assertLessEqual(after["heapBytes"] - before["heapBytes"], HEAP_SETTLING, report)
            self.assertLessEqual(after["rssKb"] - before["rssKb"], RSS_SETTLING_KB, report)
        lines = run.device_lines()
        commands = lines.count("device: ModeShift command ok")
        clocks = sum(1 for line in lines if line.startswith("device: clock ") and line.endswith("checksum ok"))
        figure("%d Start/Stop cycles in %.1f s: threads %d -> %d, fds %d -> %d, VmRSS %d -> %d kB, heap %d -> %d bytes "
               "(after %d warm-up cycles); Stop median %.2f ms, max %.1f ms; %d ModeShift commands taken, %d of "
               "them cut by Stop before the clock packet" % (
                   report["cycles"], took, before["threads"], after["threads"], before["fds"], after["fds"],
                   before["rssKb"], after["rssKb"], before["heapBytes"], after["heapBytes"], report["warmup"],
                   report["stopMedianMs"], report["stopMaxMs"], commands, commands - clocks))


class PlugCycles(unittest.TestCase):
    """pushscan watch with hot-plug while the device is unplugged and plugged in
    again over and over; afterwards it still catches a press."""

    def cycle(self, session):
        start = len(session.err.lines)
        session.send("unplug")
        session.expect(LEFT, start=start)
        start = len(session.err.lines)
        session.send("replug")
        return session.err.time_of(session.expect(BACK, start=start))

    def test_cycles_hold_nothing_and_the_next_press_is_caught(self):
        files = PressFiles()
        self.addCleanup(files.remove)
        session = Session()
        self.addCleanup(session.close)
        session.expect(WATCHING)
        self.cycle(session)  # the warm-up
        time.sleep(0.3)
        before = session.counts()
        began = time.monotonic()
        back = None
        for _ in range(PLUG_CYCLES - 1):
            back = self.cycle(session)
        took = time.monotonic() - began
        time.sleep(0.3)
        after = session.counts()
        self.assertEqual((after.threads, after.fds), (before.threads, before.fds),
                         "before %r, after %r" % (before, after))
        if not SANITIZED:
            self.assertLessEqual(after.rss_kb - before.rss_kb, RSS_SETTLING_KB, "before %r, after %r" % (before, after))
        time.sleep(max(0.0, (back or time.monotonic()) + WINDOW + 0.1 - time.monotonic()))
        session.send("")
        press = json.loads(session.out.line(session.expect(r"^\{", stream="out")))
        files.note(press)
        self.assertEqual(press["port"], MAIN_LOCATION)
        stop = session.terminate()
        self.assertEqual(session.finish(), 0, session.log())
        self.assertLess(stop, 2.0, session.log())
        figure("%d unplug/replug cycles under pushscan watch in %.1f s (%.0f ms each): threads %d -> %d, "
               "fds %d -> %d, VmRSS %d -> %d kB (after 1 warm-up cycle); the next press caught; Stop %.1f ms" % (
                   PLUG_CYCLES, took, took * 1000 / max(PLUG_CYCLES - 1, 1), before.threads, after.threads,
                   before.fds, after.fds, before.rss_kb, after.rss_kb, stop * 1000))


if __name__ == "__main__":
    unittest.main()
