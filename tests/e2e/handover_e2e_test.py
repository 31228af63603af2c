# pushscan watch hands the emulated device over to its action: a scanner program gets it, watch takes it back.
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_support import (EMULATE, HOLD_FUNCTIONS, LINE_DEADLINE, MODEL, PRESS_WHEN_WATCHED, PUSHSCAN, STANDIN, Run,
                         Stream, emulate, environment, process_tree, wait_until)
from watch_e2e_test import EventFileTest, claims, watch

HANDED_OVER = "pushscan watch: the %s is handed over to the action" % MODEL
TAKEN_BACK = "pushscan watch: the %s at 0x01300000 is taken back; watching again" % MODEL


def standin_action(record):
    """An action that runs the stand-in scanner program and appends its exit status to record."""
    return '%s; echo "standin=$?" >> "%s"' % (STANDIN, record)


class Scratch(EventFileTest):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="pushscan-handover-")

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.scratch, name)

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read()
        except FileNotFoundError:
            return ""


class Session:
    """pushscan-emulate OPTIONS -- [WRAPPER...] pushscan watch ARGS, running: stderr lines as they
    come, the watch process, and the end. interactive: the emulator takes lines on stdin (send)."""

    def __init__(self, options, watch_args, stdout=subprocess.PIPE, wrapper=(), interactive=False):
        self.scratch = tempfile.mkdtemp(prefix="pushscan-e2e-")
        args = ([EMULATE] + PRESS_WHEN_WATCHED + (["--interactive"] if interactive else []) + list(options) +
                ["--"] + list(wrapper) + [PUSHSCAN, "watch"] + list(watch_args))
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE if interactive else subprocess.DEVNULL,
                                     stdout=stdout, stderr=subprocess.PIPE, text=True,
                                     env=environment({"TMPDIR": self.scratch}))
        self.err = Stream(self.proc.stderr)
        self.seen = 0  # wait_for looks at the lines from here on

    def wait_for(self, pattern, timeout=LINE_DEADLINE):
        """The first stderr line (from the last one found on) matching pattern; fails the test
        at the end of stderr or the deadline."""
        try:
            at = self.err.expect(pattern, self.seen, timeout)
        except AssertionError as e:
            raise AssertionError("%s\n--- processes\n%s" % (e, process_tree(self.proc.pid))) from None
        self.seen = at + 1
        return self.err.line(at)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def watch_pid(self):
        with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
            return int(f.read().split()[0])

    def finish(self, timeout=60):
        try:
            if self.proc.stdin:
                self.proc.stdin.close()
            self.proc.wait(timeout=timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.err.thread.join(timeout=10)
            self.proc.stderr.close()
            shutil.rmtree(self.scratch, ignore_errors=True)
        out = ""
        if self.proc.stdout and not self.proc.stdout.closed:
            out = self.proc.stdout.read()
            self.proc.stdout.close()
        return Run(self.proc.returncode, out, self.text())

    def text(self):
        return self.err.text()


def can_become_another_user():
    """Root that setpriv can turn into nobody: not so in a user namespace that maps root alone."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return False
    return subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"],
                          capture_output=True).returncode == 0


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


class HandOver(Scratch):
    def test_the_scanner_program_gets_the_device_and_watch_takes_it_back(self):
        # The second press comes after the quiet period of five seconds, which holds across the hand-over.
        run = watch(["--press-at", "1.5", "--press-at", "7.5", "--duration", "14"],
                    ["--json", "--count", "2", "--exec", standin_action(self.path("record"))])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 2, run)
        self.assertEqual(self.read("record"), "standin=0\nstandin=0\n", run)
        holders = [re.sub(r"process \d+ ", "", who) for who in claims(run)]
        # Taken back after the first action; after the last one (--count) watch just ends.
        self.assertEqual(holders, ["(pushscan)", "(scanner_standin)", "(pushscan)", "(scanner_standin)"], run)
        self.assertEqual(run.stderr.count(HANDED_OVER), 2, run)
        self.assertEqual(run.stderr.count(TAKEN_BACK), 1, run)
        self.assertRegex(run.stderr, r"pushscan watch: the action \(process \d+\) exited with status 0 after \d+\.\d s; "
                                     r"presses are not seen while the device is handed over")

    def test_keep_device_leaves_the_scanner_program_busy(self):
        # No --count: watch holds the device until the emulator ends it, however late the action runs.
        run = watch(["--press-at", "1.5", "--duration", "8"],
                    ["--keep-device", "--exec", standin_action(self.path("record"))])
        self.presses(run)
        self.assertEqual(run.returncode, 0, run)
        wait_until(lambda: self.read("record").endswith("\n"), "the action's record")  # not waited for by watch
        self.assertEqual(self.read("record"), "standin=6\n", run)  # LIBUSB_ERROR_BUSY
        self.assertNotIn(HANDED_OVER, run.stderr)

    def test_a_device_still_held_after_the_action_is_taken_back_later(self):
        # The first action leaves a scanner program behind that holds the device
        # until the test lets it go (closes its standard input), once watch has
        # found the device held; the action ends once that program has claimed it.
        log, marker, let_go = self.path("holder"), self.path("first"), self.path("let-go")
        os.mkfifo(let_go)
        writer = os.open(let_go, os.O_RDWR)  # the pipe's only writer: no open waits for another
        self.addCleanup(lambda: os.close(writer) if writer is not None else None)
        action = ('[ -e "%s" ] && exit 0; touch "%s"; %s --hold-until-eof < "%s" > "%s" & '
                  'while ! grep -q claimed "%s"; do kill -0 $! || exit 1; sleep 0.02; done'
                  % (marker, marker, STANDIN, let_go, log, log))
        session = Session(["--press-at", "1.5", "--press-at", "9"], ["--json", "--count", "2", "--exec", action])
        session.wait_for(r"is held by another program")
        os.close(writer)
        writer = None
        session.wait_for(r"pushscan watch: watching the %s at 0x01300000 again" % MODEL)
        run = session.finish()
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 2, run)
        self.assertRegex(run.stderr, r"pushscan watch: interface 0 of the %s at 0x01300000 is held by another program: "
                                     r"process \d+ \(scanner_standin\); .*; trying again\n" % MODEL)
        self.assertEqual(run.stderr.count("is held by another program"), 1, "said once, however many tries")
        self.assertIn("pushscan watch: watching the %s at 0x01300000 again" % MODEL, run.stderr)
        wait_until(lambda: "scanner: exchange ok" in self.read("holder"), "the holder's exchange as it let go")

    def test_one_action_at_a_time(self):
        # Presses every second; each action takes 1.5 s. A press while one runs is not
        # seen, so no two actions overlap; the first press after the take-back falls in
        # the quiet period, so a press is taken about every nine seconds.
        lock, log = self.path("lock"), self.path("log")
        action = ('mkdir "%s" 2>/dev/null || echo overlap >> "%s"; echo run >> "%s"; sleep 1.5; rmdir "%s"'
                  % (lock, log, log, lock))
        run = watch(["--press-every", "1", "--duration", "30"], ["--json", "--count", "3", "--exec", action])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 3, run)
        self.assertEqual(self.read("log"), "run\nrun\nrun\n", run)


class Timeout(Scratch):
    def test_a_hanging_action_is_ended_and_watching_resumes(self):
        for hang, killed in (("sleep 60", False), ("trap '' TERM; sleep 60", True)):
            with self.subTest(action=hang):
                # The first action hangs, the second does not.
                marker = self.path("hung-" + str(killed))
                action = '[ -e "%s" ] || { touch "%s"; %s; }' % (marker, marker, hang)
                run = watch(["--press-at", "1.5", "--press-at", "12", "--duration", "16"],
                            ["--json", "--count", "2", "--action-timeout", "1", "--exec", action])
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(len(self.presses(run)), 2, run)
                self.assertRegex(run.stderr, r"the action \(process \d+\) ran longer than 1 s \(--action-timeout\)")
                self.assertEqual("did not end on SIGTERM; killing it" in run.stderr, killed, run)
                self.assertIn("by signal %d" % (signal.SIGKILL if killed else signal.SIGTERM), run.stderr)
                self.assertIn(TAKEN_BACK, run.stderr)


class Signals(Scratch):
    def test_sigterm_during_an_action_ends_both(self):
        for action in ("sleep 60", "trap '' TERM; sleep 60"):
            with self.subTest(action=action):
                marker = self.path("pid")
                session = Session(["--press-at", "1.5", "--duration", "40"],
                                  ["--exec", 'echo $$ > "%s"; %s' % (marker, action)])
                session.wait_for(HANDED_OVER)
                watcher = session.watch_pid()
                wait_until(lambda: self.read("pid").endswith("\n"), "the action's process id")
                action_pid = int(self.read("pid"))
                started = time.monotonic()
                os.kill(watcher, signal.SIGTERM)
                session.wait_for(r"ending the action")
                run = session.finish()
                took = time.monotonic() - started
                print("\nSIGTERM during the action (%s): both ended after %.0f ms" % (action, took * 1000))
                self.assertEqual(run.returncode, 0, run)
                self.assertFalse(alive(action_pid), run)
                self.assertNotIn(TAKEN_BACK, run.stderr)
                self.assertEqual(len(claims(run)), 1, "no Start after the action")
                os.unlink(marker)

    def test_signals_reach_watch_when_they_start_blocked(self):
        # The emulator's preload can leave the main thread's SIGINT, SIGTERM and
        # SIGCHLD blocked; here they are blocked from the start.
        block = [sys.executable, "-c",
                 "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, "
                 "[signal.SIGINT, signal.SIGTERM, signal.SIGCHLD]); os.execv(sys.argv[1], sys.argv[1:])"]
        session = Session(["--press-at", "1.5", "--duration", "30"],
                          ["--exec", standin_action(self.path("record"))], wrapper=block)
        session.wait_for(TAKEN_BACK)  # SIGCHLD of the action came through
        os.kill(session.watch_pid(), signal.SIGTERM)
        run = session.finish()
        self.assertEqual(run.returncode, 0, run)
        self.assertNotIn("emulator: stopping the command", run.stderr, "watch ended on its SIGTERM")
        self.assertEqual(self.read("record"), "standin=0\n")

    def test_sigterm_with_stdout_blocked(self):
        # A reader that never reads: the pipe is full before watch starts.
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        try:
            session = Session(["--press-at", "1.5", "--press-at", "7", "--duration", "30"],
                              ["--count", "3", "--exec", standin_action(self.path("record"))], stdout=write_end)
            session.wait_for(TAKEN_BACK)  # the press was taken and its action ran, output or not
            session.wait_for(TAKEN_BACK)
            watcher = session.watch_pid()
            gone = os.pidfd_open(watcher)
            started = time.monotonic()
            os.kill(watcher, signal.SIGTERM)
            select.select([gone], [], [], 30)  # readable once watch has ended
            took = time.monotonic() - started
            os.close(gone)
            run = session.finish()
        finally:
            os.close(write_end)
            os.close(read_end)
        print("\nSIGTERM with stdout blocked: watch ended after %.0f ms" % (took * 1000))
        self.assertEqual(run.returncode, 0, run)
        self.assertNotIn("emulator: stopping the command", run.stderr, "watch ended on its SIGTERM")
        self.assertEqual(self.read("record"), "standin=0\nstandin=0\n")
        self.assertLess(took, 10, "not stuck in a write")

    def test_watch_ends_when_its_reader_goes_away(self):
        # pushscan watch | head -1: the reader leaves after the first line.
        session = Session(["--press-at", "1.5", "--duration", "40"], ["--json"])
        line = session.proc.stdout.readline()
        self.assertTrue(line.startswith("{"), line)
        session.proc.stdout.close()
        session.wait_for(r"device: interface 0 released by process \d+ \(pushscan\)")
        run = session.finish()
        self.assertEqual(run.returncode, 0, run)
        self.assertNotIn("emulator: stopping the command", run.stderr, "watch ended before --duration")


class Environment(Scratch):
    def test_the_action_learns_the_device_and_the_press(self):
        # A replug between the presses gives the device a new address.
        log = self.path("env")
        action = 'env | grep "^PUSHSCAN_[A-Z_]*=" | sort >> "%s"; echo --- >> "%s"' % (log, log)
        run = watch(["--press-at", "1.5", "--unplug-at", "4", "--replug-at", "4.5", "--press-at", "7",
                     "--duration", "12"], ["--json", "--count", "2", "--exec", action])
        self.assertEqual(run.returncode, 0, run)
        got = self.presses(run)
        self.assertEqual(len(got), 2, run)
        blocks = [dict(line.split("=", 1) for line in block.strip().splitlines())
                  for block in self.read("env").split("---\n") if block.strip()]
        self.assertEqual(len(blocks), 2, self.read("env"))
        for env, press, address in zip(blocks, got, (2, 3)):
            code = bytes.fromhex(press["eventData"])[4]
            self.assertEqual({k: env[k] for k in ("PUSHSCAN_USB_BUS", "PUSHSCAN_USB_ADDRESS", "PUSHSCAN_SANE_USB",
                                                  "PUSHSCAN_PRESS_CODE")},
                             {"PUSHSCAN_USB_BUS": "1", "PUSHSCAN_USB_ADDRESS": str(address),
                              "PUSHSCAN_SANE_USB": "libusb:001:%03d" % address, "PUSHSCAN_PRESS_CODE": str(code)})
            self.assertNotEqual(code, 0)
            self.assertEqual(env["PUSHSCAN_EVENT_FILE"], press["file"])

    def test_test_press_runs_the_action_without_the_button(self):
        log = self.path("env")
        run = watch([], ["--json", "--test-press", "--exec",
                         'env | grep "^PUSHSCAN_" | sort > "%s"; %s' % (log, STANDIN)])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 1, run)
        env = dict(line.split("=", 1) for line in self.read("env").splitlines())
        self.assertEqual((env["PUSHSCAN_SANE_USB"], env["PUSHSCAN_PRESS_CODE"], env["PUSHSCAN_EVENT_FILE"]),
                         ("libusb:001:002", "1", ""))
        self.assertIn("scanner: exchange ok", run.stderr)
        run = watch([], ["--test-press", "--exec", "exit 3"])
        self.assertEqual(run.returncode, 1, run)
        self.assertIn("exited with status 3", run.stderr)


class Device(Scratch):
    def test_no_permission_names_the_udev_rule(self):
        # The node of a device without pushscan's rule: root's alone. The rest of the
        # testbed stays open to the other user, as sysfs is.
        if not can_become_another_user():
            self.skipTest("needs root and setpriv to run watch as another user (a user namespace maps root alone)")
        script = ('chmod -R a+rX "$UMOCKDEV_DIR"; chmod 1777 "$UMOCKDEV_DIR"; chmod 755 "$(dirname "$UMOCKDEV_DIR")"; '
                  'find "$UMOCKDEV_DIR/ioctl" -type s -exec chmod 666 {} +; '
                  'chmod 600 "$UMOCKDEV_DIR/dev/bus/usb/001/002"; '
                  'setpriv --reuid=65534 --regid=65534 --clear-groups %s watch --no-wait; echo "watch=$?"' % PUSHSCAN)
        run = emulate([], ["sh", "-c", script])
        self.assertIn("watch=1", run.stdout, run)
        self.assertIn("pushscan watch: no permission to open the %s at 0x01300000 (/dev/bus/usb/001/002): install "
                      "pushscan's udev rule (70-pushscan-%s.rules" % (MODEL, MODEL.lower()), run.stderr)
        self.assertIn("uaccess", run.stderr)

    def test_busy_names_the_holder(self):
        script = HOLD_FUNCTIONS + 'hold; %s watch --no-wait 3<&- 4>&-; echo "watch=$?"; let_go' % PUSHSCAN
        run = emulate([], ["sh", "-c", script])
        self.assertIn("watch=1", run.stdout, run)
        self.assertRegex(run.stderr, r"pushscan watch: interface 0 of the %s at 0x01300000 is held by another program: "
                                     r"process \d+ \(scanner_standin\); pushscan can watch it once" % MODEL)

    def test_with_nothing_attached_watch_waits(self):
        run = watch(["--plug-at", "1", "--press-at", "3", "--duration", "6"], ["--json", "--count", "1"])
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("pushscan watch: no %s is attached; waiting for one to be plugged in" % MODEL, run.stderr)
        self.assertIn("pushscan watch: the %s at 0x01300000 is plugged in; watching it" % MODEL, run.stderr)
        self.assertEqual(len(self.presses(run)), 1, run)

    def test_no_wait_exits(self):
        run = watch(["--plug-at", "5", "--duration", "6"], ["--no-wait"])
        self.assertEqual(run.returncode, 1, run)
        self.assertIn("no %s is attached (see pushscan list)" % MODEL, run.stderr)
        self.assertNotIn("emulator: stopping the command", run.stderr)

    def test_a_failed_read_restarts_the_worker(self):
        # The second failure soon after the first waits longer.
        run = watch(["--fail-read-at", "2", "--fail-read-at", "5", "--press-at", "10.5", "--duration", "13"],
                    ["--json", "--count", "1"])
        self.assertEqual(run.returncode, 0, run)
        for seconds in (1, 2):
            self.assertIn("pushscan watch: watching the %s at 0x01300000 ended: a read from the device failed; "
                          "starting it again in %d s" % (MODEL, seconds), run.stderr)
        self.assertIn("pushscan watch: watching the %s at 0x01300000 again" % MODEL, run.stderr)
        self.assertEqual(len(self.presses(run)), 1, run)

    def test_a_replug_during_the_action_is_followed(self):
        # The device is unplugged and plugged in again while the first action
        # waits; the replug gives it a new address: the stand-in looks for it by its ids.
        go = self.path("go")
        os.mkfifo(go)
        writer = os.open(go, os.O_RDWR)  # a writer from the start: the action's open never waits
        self.addCleanup(os.close, writer)
        action = ('[ -e "%s" ] || { touch "%s"; read -r _ < "%s"; }; unset PUSHSCAN_USB_BUS PUSHSCAN_USB_ADDRESS; %s'
                  % (self.path("first"), self.path("first"), go, standin_action(self.path("record"))))
        session = Session(["--press-at", "1.5"], ["--json", "--count", "2", "--exec", action], interactive=True)
        session.wait_for(HANDED_OVER)
        handed_over = time.monotonic()
        session.send("unplug")
        session.wait_for(r"^device: unplugged$")
        session.send("replug")
        session.wait_for(r"^emulator: plugging the device in again$")
        os.write(writer, b"go\n")
        session.wait_for(TAKEN_BACK)
        # The second press, once watched again and past the quiet period that follows the
        # press that handed the device over (a press sooner is not taken, by design).
        time.sleep(max(0.0, 5.2 - (time.monotonic() - handed_over)))
        session.send("")
        run = session.finish()
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 2, run)
        self.assertEqual(self.read("record"), "standin=0\nstandin=0\n", run)


if __name__ == "__main__":
    unittest.main()
