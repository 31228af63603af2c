# The emulated device through libusb alone (usb_probe), and the emulator as a launcher.
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import (EMULATE, HOLD_FUNCTIONS, IDS, LINE_DEADLINE, OTHER_IDS, PROBE, STANDIN, Stream, emulate,
                         environment)


class Enumeration(unittest.TestCase):
    def test_one_device_with_both_interfaces(self):
        run = emulate([], [PROBE, "list"])
        self.assertEqual(run.returncode, 0, run)
        lines = run.stdout.splitlines()
        self.assertEqual(len(lines), 1, run)
        self.assertRegex(lines[0], r"^device " + IDS + r" bus 1 address 2 ports 3 "
                         r"\| if 0 class 255 protocol 255 endpoints 3 \| if 1 class 7 protocol 2 endpoints 2$")

    def test_second_device_and_other_model(self):
        run = emulate(["--second-device", "--other-model"], [PROBE, "list"])
        self.assertEqual(run.returncode, 0, run)
        devices = sorted(line.split(" | ")[0] for line in run.stdout.splitlines())
        self.assertEqual(devices, sorted(["device %s bus 1 address 2 ports 3" % IDS,
                                          "device %s bus 1 address 3 ports 4" % IDS,
                                          "device %s bus 1 address 4 ports 5" % OTHER_IDS]), run)


class Transfers(unittest.TestCase):
    def test_press_and_request_packets(self):
        # Both packets wait until the probe's read has waited: a slow start loses none.
        run = emulate(["--press-after-wait", "0.05", "--press-at", "0.3", "--request-at", "0.5"],
                      [PROBE, "read", "2"])
        self.assertEqual(run.returncode, 0, run)
        reads = [line for line in run.stdout.splitlines() if line.startswith("interrupt")]
        self.assertEqual(len(reads), 2, run)
        # Held back on a slow start, the two may come in either order: told apart by byte 4.
        press, request = sorted((bytes.fromhex(line.split()[3]) for line in reads), key=lambda p: p[4] == 0)
        self.assertEqual(len(press), 32)
        self.assertNotEqual(press[4], 0)
        self.assertEqual(request[2:5], b"\x00\x01\x00")
        self.assertRegex(run.stderr, r"device: interface 0 claimed by process \d+ \(usb_probe\)\n")
        self.assertRegex(run.stderr, r"device: interface 0 released by process \d+ \(usb_probe\)\n")

    def test_held_presses_come_one_per_read_once_it_has_waited(self):
        run = emulate(["--timestamps", "--press-after-wait", "0.5", "--press-at", "0", "--press-at", "0"],
                      [PROBE, "read", "2"])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout.count("interrupt completed 32"), 2, run)
        self.assertEqual(run.stderr.count("emulator: holding the press until the interrupt read has waited 0.50 s"),
                         2, run)
        out = [float(t) for t in re.findall(r"device: status packet out at monotonic (\d+\.\d+)", run.stderr)]
        self.assertEqual(len(out), 2, run)
        self.assertGreaterEqual(out[1] - out[0], 0.5, "the second press waited for a read of its own")

    def test_periodic_presses(self):
        run = emulate(["--press-every", "0.3"], [PROBE, "read", "2"])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout.count("interrupt completed 32"), 2, run)

    def test_enter_presses_the_button(self):
        scratch = tempfile.mkdtemp(prefix="pushscan-e2e-")
        try:
            proc = subprocess.Popen([EMULATE, "--interactive", "--", PROBE, "read", "2"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                    env=environment({"TMPDIR": scratch}))
            out, err = Stream(proc.stdout), Stream(proc.stderr)
            try:
                err.expect(r"^emulator: press Enter to press the button$")  # it reads its stdin from now on
                proc.stdin.write("\n\n")
                proc.stdin.close()
                proc.wait(timeout=LINE_DEADLINE)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                out.thread.join(10)
                err.thread.join(10)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        self.assertEqual(proc.returncode, 0, err.text())
        self.assertEqual(out.text().count("interrupt completed 32"), 2, out.text() + err.text())

    def test_cancel_from_another_thread(self):
        run = emulate([], [PROBE, "cancel"])
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("interrupt cancelled 0", run.stdout)

    def test_abandoned_read_does_not_take_the_next_packet(self):
        # The first client leaves a read in flight and exits without closing.
        run = emulate(["--press-at", "1"], ["sh", "-c", '"$0" abandon && "$0" read 1', PROBE])
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("abandoned a read", run.stdout)
        self.assertRegex(run.stdout, r"interrupt completed 32 [0-9a-f]{64}\n")


class Claims(unittest.TestCase):
    """One claimer of an interface at a time, across processes, as the kernel enforces it."""

    def test_second_process_gets_busy_until_the_first_lets_go(self):
        # The first holds interface 0 while the second tries; then the first
        # releases and a third claims it again.
        script = HOLD_FUNCTIONS + ('hold; %s 3<&- 4>&-; echo second=$?; let_go; %s; echo third=$?'
                                   % (STANDIN, STANDIN))
        run = emulate([], ["sh", "-c", script])
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("second=6", run.stdout, run)  # LIBUSB_ERROR_BUSY
        self.assertIn("third=0", run.stdout, run)
        self.assertIn("scanner: claim of interface 0 failed: LIBUSB_ERROR_BUSY", run.stderr)
        lines = [line for line in run.device_lines() if " interface 0 " in line]
        kinds = [re.sub(r"process \d+", "process N", line) for line in lines]
        self.assertEqual(kinds, [
            "device: interface 0 claimed by process N (scanner_standin)",
            "device: interface 0 refused to process N (scanner_standin): held by process N (scanner_standin)",
            "device: interface 0 released by process N (scanner_standin)",
            "device: interface 0 claimed by process N (scanner_standin)",
            "device: interface 0 released by process N (scanner_standin)"], run)
        pids = [re.findall(r"process (\d+)", line) for line in lines]
        self.assertEqual(pids[1][1], pids[0][0], "the refusal names the holder")
        self.assertNotEqual(pids[1][0], pids[0][0])

    def test_closing_without_release_frees_the_interface(self):
        run = emulate(["--press-at", "0.3"], ["sh", "-c", "%s abandon; %s" % (PROBE, STANDIN)])
        self.assertEqual(run.returncode, 0, run)
        self.assertRegex(run.stderr, r"device: interface 0 released by process \d+ \(usb_probe\) as it closed")
        self.assertIn("scanner: exchange ok", run.stdout)


class Unplug(unittest.TestCase):
    def test_waiting_read_fails_with_no_device(self):
        # The unplug comes at a fixed time; on a busy machine the probe may not read yet
        # by then (the emulator then says no transfer was in flight): later, then.
        for unplug_at in ("0.5", "2", "5"):
            run = emulate(["--unplug-at", unplug_at], [PROBE, "wait-gone"])
            if "device: 0 transfers in flight ended by the unplug" not in run.device_lines():
                break
        self.assertIn("interrupt no-device 0", run.stdout, run)
        self.assertIn("device: 1 transfers in flight ended by the unplug", run.device_lines())

    def test_hotplug_left_and_arrived(self):
        run = emulate(["--unplug-at", "0.5", "--replug-at", "1"], [PROBE, "hotplug", "1.6"])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout.splitlines(), ["hotplug left %s address 2" % IDS,
                                                   "hotplug arrived %s address 3" % IDS], run)


class Launcher(unittest.TestCase):
    def test_exit_status_is_the_commands(self):
        self.assertEqual(emulate([], ["sh", "-c", "exit 7"]).returncode, 7)

    def test_command_sees_the_preload(self):
        run = emulate([], ["sh", "-c", 'echo "$LD_PRELOAD|$UMOCKDEV_DIR"'])
        preload, root = run.stdout.strip().split("|")
        self.assertTrue(preload.startswith("libumockdev-preload.so.0"), run)
        self.assertTrue(root, run)

    def test_duration_stops_the_command(self):
        run = emulate(["--duration", "0.5"], ["sleep", "30"], timeout=20)
        self.assertEqual(run.returncode, 128 + 15, run)
        self.assertIn("emulator: stopping the command", run.stderr)

    def test_command_that_ignores_sigterm_is_killed(self):
        run = emulate(["--duration", "0.3"], ["sh", "-c", "trap '' TERM; exec sleep 30"], timeout=20)
        self.assertEqual(run.returncode, 128 + 9, run)

    def test_missing_command(self):
        run = emulate([], ["/nonexistent/command"])
        self.assertEqual(run.returncode, 127, run)
        self.assertIn("cannot run /nonexistent/command", run.stderr)

    def test_usage(self):
        for args, status in ((["--help"], 0), (["--bogus"], 2), (["--answer", "maybe"], 2)):
            run = emulate(args)
            self.assertEqual(run.returncode, status, run)
        self.assertIn("--press-at S", emulate(["--help"]).stdout)

    def test_without_command_until_duration(self):
        run = emulate(["--duration", "0.2"])
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("UMOCKDEV_DIR=", run.stderr)


if __name__ == "__main__":
    unittest.main()
