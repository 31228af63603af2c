# Stress: Start/Stop cycles of the real module, and unplug/replug cycles under pushscan watch, with /proc counts.
#
# The short forms run with the tests; ./dev soak sets PUSHSCAN_START_STOP_CYCLES
# and PUSHSCAN_PLUG_CYCLES for the long ones. After the warm-up, threads and
# descriptors must come back equal; memory may only move within the allocator's
# own settling (its per-thread caches filling, pages of its arena being
# touched), which is bounded whatever the number of cycles, while a leak grows
# with them.
import json
import re
import time
import unittest

from reliability_support import (BACK, CYCLE_PROBE, LEFT, MAIN_LOCATION, PLUGIN_MODULE, SANITIZED, WAIT, WATCHING,
                                 WINDOW, PressFiles, Session, emulate, figure, int_env)

START_STOP_CYCLES = int_env("PUSHSCAN_START_STOP_CYCLES", 100)
PLUG_CYCLES = int_env("PUSHSCAN_PLUG_CYCLES", 10)
# The emulated transport queues at most 10 uevents for each listener (the
# kernel's net.unix.max_dgram_qlen); a fuller queue makes the testbed fail. A
# pair is two uevents, so a burst sends 4 pairs at once, in 5 rounds.
BURST = 4
BURST_ROUNDS = 5
HEAP_SETTLING = 16 * 1024
RSS_SETTLING_KB = 256


class StartStopCycles(unittest.TestCase):
    """A probe host starts and stops the module over and over while the device
    floods it with requests, so that Stop lands before the first read, in a
    read, and inside the ModeShift and clock exchanges."""

    def test_cycles_hold_nothing(self):
        began = time.monotonic()
        run = emulate(["--request-at", "0", "--flood-requests", "100000"],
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
        time.sleep(max(0.0, (back or time.monotonic()) + WINDOW + 0.5 - time.monotonic()))
        self.assertEqual(files.press(session)["port"], MAIN_LOCATION)
        stop = session.terminate()
        self.assertEqual(session.finish(), 0, session.log())
        self.assertLess(stop, 2.0, session.log())
        figure("%d unplug/replug cycles under pushscan watch in %.1f s (%.0f ms each): threads %d -> %d, "
               "fds %d -> %d, VmRSS %d -> %d kB (after 1 warm-up cycle); the next press caught; Stop %.1f ms" % (
                   PLUG_CYCLES, took, took * 1000 / max(PLUG_CYCLES - 1, 1), before.threads, after.threads,
                   before.fds, after.fds, before.rss_kb, after.rss_kb, stop * 1000))

    @staticmethod
    def nth_replug(session, n):
        """The index of the n-th replug line of the emulator (waiting for it)."""
        at = -1
        for _ in range(n):
            at = session.expect(r"^emulator: plugging the device in again$", start=at + 1)
        return at

    @staticmethod
    def wait_quiet(session, quiet):
        """Waits until no line has come for quiet seconds (within the usual bound)."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if time.monotonic() - session.err.time_of(len(session.err.lines) - 1) >= quiet:
                return
            time.sleep(0.05)

    @staticmethod
    def latest_line_once_it_matches(session, pattern):
        """pushscan's latest line, once it matches pattern (or the usual bound ran out)."""
        deadline = time.monotonic() + WAIT
        while True:
            lines = [line for line in session.err.lines if line.startswith("pushscan watch: ")]
            last = lines[-1] if lines else ""
            if re.match(pattern, last) or time.monotonic() >= deadline:
                return last
            time.sleep(0.05)

    def test_a_burst_of_unplugs_and_replugs_ends_watching(self):
        """Unplugs and replugs faster than pushscan follows them: some Starts find
        the device gone again, but once the bus is still pushscan watches."""
        files = PressFiles()
        self.addCleanup(files.remove)
        session = Session()
        self.addCleanup(session.close)
        session.expect(WATCHING)
        time.sleep(0.3)
        before = session.counts()
        for rounds_done in range(BURST_ROUNDS):
            for _ in range(BURST):
                session.send("unplug")
                session.send("replug")
            self.nth_replug(session, BURST * (rounds_done + 1))
            # A quiet spell lets the burst's hot-plug events settle; on a loaded
            # machine the last arrival can still come after it, so the test
            # waits for pushscan to say it watches rather than for a silence.
            self.wait_quiet(session, WINDOW + 0.2)
            self.assertRegex(self.latest_line_once_it_matches(session, BACK), BACK, session.log())
        after = session.counts()
        files.press(session)
        self.assertEqual((after.threads, after.fds), (before.threads, before.fds),
                         "before %r, after %r\n%s" % (before, after, session.log()))
        refused = session.err.count(r"could not watch it \(Start returned -1\)$")
        figure("%d bursts of %d unplug/replug pairs: %d Starts found the device gone again; watching after each, "
               "the next press caught" % (BURST_ROUNDS, BURST, refused))
        session.terminate()
        self.assertEqual(session.finish(), 0, session.log())


if __name__ == "__main__":
    unittest.main()
