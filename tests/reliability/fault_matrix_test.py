# Fault matrix: pushscan watch with the real module and libusb while the emulated device fails in each worker state.
#
# Each case puts the worker into one state (waiting for a packet, awaiting the
# ModeShift answer, awaiting the clock reply, resting after a press) and then
# unplugs the device or stops pushscan there. pushscan must not crash or hang,
# must hold the same threads and descriptors once it watches again, must stop
# within a loose bound (the figures are printed), and after a replug must catch
# the next press.
import os
import time
import unittest

from reliability_support import (BACK, LEFT, MAIN_LOCATION, WAIT, WATCHING, WINDOW, PressFiles, Session, figure,
                                 spread, wait_for_worker)

# Loose bound for Stop; the aim is 200 ms, and the printed figures show it.
STOP_BOUND = 2.0
REPEATS = 3
RACES = 6


def sleep_until(moment):
    delay = moment - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def enter_waiting(session):
    return None


def enter_modeshift_awaited(session):
    session.send("request")
    return session.expect(r"^device: (ModeShift left unanswered|vanishing while)")


def enter_clock_awaited(session):
    session.send("request")
    return session.expect(r"^device: (clock reply withheld|vanishing while)")


def enter_flood(session):
    session.send("request")
    return session.expect(r"^device: ModeShift command ok$")


class MatrixTest(unittest.TestCase):
    def start(self, options):
        session = Session(options)
        self.addCleanup(session.close)
        at = session.expect(WATCHING)
        return session, session.err.time_of(at)

    def stop_and_check(self, session):
        took = session.terminate()
        self.assertEqual(session.finish(), 0, session.log())
        self.assertLess(took, STOP_BOUND, session.log())
        session.expect(r"^device: interface 0 released")  # its line may still be on the way to us
        return took * 1000


class StopInEachState(MatrixTest):
    """SIGTERM while the worker is blocked somewhere other than in a press: no
    event files are made here."""

    STATES = (
        ("waiting for a packet", [], enter_waiting),
        ("awaiting the ModeShift answer (it never comes)", ["--answer", "none"], enter_modeshift_awaited),
        ("awaiting the clock reply (it never comes)", ["--no-clock-reply"], enter_clock_awaited),
        ("amid a flood of request packets", ["--flood-requests", "100000"], enter_flood),
    )

    def test_stop_ends_pushscan_quickly_in_every_state(self):
        for name, options, enter in self.STATES:
            with self.subTest(state=name):
                times = []
                for _ in range(REPEATS):
                    session, _ = self.start(options)
                    enter(session)
                    wait_for_worker(session)  # inside the transfer of that state
                    times.append(self.stop_and_check(session))
                    session.close()
                figure("Stop (SIGTERM to pushscan watch) %s: %s" % (name, spread(times)))

    def test_stop_racing_an_unplug_and_the_restart_after_a_replug(self):
        def unplug(session):
            session.send("unplug")

        def replug(session):
            session.send("unplug")
            session.expect(LEFT)
            session.send("replug")

        for name, before_stop in (("an unplug", unplug), ("the restart after a replug", replug)):
            with self.subTest(race=name):
                times = []
                for offset in range(RACES):
                    session, _ = self.start([])
                    wait_for_worker(session)
                    before_stop(session)
                    time.sleep(offset * 0.0007)  # from at once to a few milliseconds later
                    took = session.terminate()
                    self.assertEqual(session.finish(), 0, session.log())
                    self.assertLess(took, STOP_BOUND, session.log())
                    times.append(took * 1000)
                    session.close()
                figure("Stop racing %s: %s" % (name, spread(times)))

    def test_an_answer_that_never_comes_holds_nothing_more(self):
        session, _ = self.start(["--answer", "none"])
        wait_for_worker(session)
        before = session.counts()
        enter_modeshift_awaited(session)
        time.sleep(2.0)  # how long the answer is overdue
        wait_for_worker(session)  # still awaiting it
        during = session.counts()
        self.assertIsNone(session.proc.poll(), session.log())
        self.assertEqual((during.threads, during.fds), (before.threads, before.fds), session.log())
        figure("Stop with the ModeShift answer 2 s overdue: %.1f ms" % self.stop_and_check(session))


class PressingTest(MatrixTest):
    """Cases that press, and so make event files in /tmp."""

    def setUp(self):
        self.files = PressFiles()
        self.addCleanup(self.files.remove)

    def press(self, session, not_before, timeout=WAIT, read=lambda: True):
        """Presses once the wait has lasted the window; the press as reported."""
        wait_for_worker(session)  # the wait has begun by now
        sleep_until(max(not_before, time.monotonic()) + WINDOW + 0.1)
        press = self.files.press(session, timeout, read=read)
        self.assertEqual(press["port"], MAIN_LOCATION)
        self.assertTrue(os.path.exists(press["file"]), press)
        return press

    def enter_quiet(self, session, watching):
        self.press(session, watching)
        wait_for_worker(session, "sleep")  # inside the five quiet seconds


class UnplugInEachState(PressingTest):
    """The device vanishes with the worker in each state; hot-plug stops the
    plug-in, the replug starts it again, and the next press is caught."""

    def run_case(self, options, enter, in_flight):
        session, watching = self.start(options)
        wait_for_worker(session)
        before = session.counts()
        enter(session, watching)
        if "--unplug-on" not in options:
            session.send("unplug")
        unplugged = session.err.time_of(session.expect(r"^device: unplugged$"))
        session.expect(r"^device: %d transfers in flight ended by the unplug$" % in_flight)
        left = session.err.time_of(session.expect(LEFT))
        session.send("replug")
        back = session.err.time_of(session.expect(BACK))
        wait_for_worker(session)  # the new worker waits for a packet
        after = session.counts()
        self.assertEqual((after.threads, after.fds), (before.threads, before.fds),
                         "before %r, after %r\n%s" % (before, after, session.log()))
        self.press(session, back)
        stop_ms = self.stop_and_check(session)
        return (left - unplugged) * 1000, stop_ms

    def test_unplug_and_replug_in_every_state(self):
        states = (
            ("waiting for a packet", [], lambda s, w: None, 1),
            ("awaiting the ModeShift answer", ["--unplug-on", "modeshift"],
             lambda s, w: enter_modeshift_awaited(s), 1),
            ("awaiting the clock reply", ["--unplug-on", "clock"], lambda s, w: enter_clock_awaited(s), 1),
            ("in the quiet period after a press", [], self.enter_quiet, 0),
        )
        for name, options, enter, in_flight in states:
            with self.subTest(state=name):
                handled_ms, stop_ms = self.run_case(options, enter, in_flight)
                figure("unplug %s: plug-in stopped %.1f ms after the unplug; recovered, next press caught; "
                       "Stop %.1f ms" % (name, handled_ms, stop_ms))


class StopInTheQuietPeriod(PressingTest):
    def test_stop_in_the_quiet_period(self):
        times = []
        for _ in range(REPEATS):
            session, watching = self.start([])
            self.enter_quiet(session, watching)
            times.append(self.stop_and_check(session))
            session.close()
        figure("Stop (SIGTERM to pushscan watch) in the quiet period after a press: %s" % spread(times))


class Flood(PressingTest):
    """A device that floods the interrupt pipe with request packets: every one is
    served in turn, a press behind them is still caught, nothing accumulates."""

    REQUESTS = 500

    def test_every_request_is_served_and_the_press_behind_them_caught(self):
        session, watching = self.start(["--flood-requests", str(self.REQUESTS)])
        wait_for_worker(session)
        before = session.counts()
        session.send("request")
        first = session.err.time_of(session.expect(r"^device: ModeShift command ok$"))
        served = r"^device: clock .* checksum ok$"
        # Under a sanitizer on a busy machine the 500 exchanges can take over a minute.
        self.press(session, watching, timeout=150, read=lambda: session.err.count(served) >= self.REQUESTS)
        clocks = [i for i, line in enumerate(list(session.err.lines)) if line.startswith("device: clock ")]
        last = session.err.time_of(clocks[-1])
        after = session.counts()
        self.assertEqual(session.err.count(r"^device: ModeShift command ok$"), self.REQUESTS)
        self.assertEqual(session.err.count(served), self.REQUESTS)
        self.assertEqual((after.threads, after.fds), (before.threads, before.fds),
                         "before %r, after %r" % (before, after))
        figure("flood of %d request packets: all served, %.0f exchanges a second; VmRSS %d -> %d kB"
               % (self.REQUESTS, self.REQUESTS / max(last - first, 1e-3), before.rss_kb, after.rss_kb))
        figure("Stop after the flood, in the quiet period: %.1f ms" % self.stop_and_check(session))


if __name__ == "__main__":
    unittest.main()
