#!/usr/bin/env python3
"""A press whose action is pushscan scan --notify: watch ends its run while the notification's waiter
still serves the notice, outside watch's pipes; nothing of it outlives the run."""
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import notification_test  # noqa: E402
from notification_test import WAITER_STATUS, Desktop, become_subreaper, parse_notify, wait_ended  # noqa: E402
from scan_support import SANITIZED  # noqa: E402
from watch_e2e_test import PRESS_WHEN_WATCHED, EventFileTest  # noqa: E402
from e2e_support import PUSHSCAN, emulate  # noqa: E402


# As press_to_scan_e2e_test: the emulator's preload and the test backend under ASan can hang.
@unittest.skipIf(SANITIZED, "the test backend can leave the loader locked under ASan")
@unittest.skipUnless(shutil.which("dbus-daemon") and os.access(notification_test.STANDIN, os.X_OK),
                     "needs dbus-daemon")
class PressToNotification(EventFileTest):
    def test_watch_is_not_held_by_the_waiter_and_closing_ends_it(self):
        become_subreaper()
        desktop = Desktop("--then", "none")
        try:
            action = '"%s" scan --device test --resolution 50 --dir "%s" --notify' % (PUSHSCAN, desktop.out)
            env = {"DBUS_SESSION_BUS_ADDRESS": desktop.address, "SANE_CONFIG_DIR": notification_test.SANE_DIR}
            # The run's pipes stay open for as long as any process holds them: a waiter that kept
            # the action's output would hold this call until its bound, far past the timeout.
            run = emulate(PRESS_WHEN_WATCHED + ["--press-at", "1.5", "--duration", "20"],
                          [PUSHSCAN, "watch", "--json", "--count", "1", "--exec", action], timeout=90, env=env)
            self.assertEqual(run.returncode, 0, run)
            self.assertEqual(len(self.presses(run)), 1, run)
            self.assertEqual(len(os.listdir(desktop.out)), 1, run)
            notice = parse_notify(desktop.wait_line("notify "))
            self.assertEqual(notice["actions"][0::2], ["default", "open", "show-folder"])
            # The emulator ends what its command left running once the command has ended, so
            # the waiter, still serving when watch ended, is gone with the run; closing a
            # notice ends its waiter by itself (notification_test.py).
            try:
                wait_ended(notice["pid"])
            except AssertionError as gone:
                self.assertIn("is not there", str(gone))
        finally:
            desktop.close()


def tearDownModule():
    shutil.rmtree(notification_test.SANE_DIR, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
