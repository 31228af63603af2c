# pushscan release beside a running pushscan watch: the device handed to a command and taken back, the status told.
import json
import os
import re
import shutil
import socket
import tempfile
import threading
import time
import unittest

from e2e_support import MODEL, PUSHSCAN, STANDIN, emulate
from handover_e2e_test import TAKEN_BACK, Session
from watch_e2e_test import EventFileTest, claims

# Inside the emulator: watch ("$@") in the background; once it answers on its
# socket, a release for the command $C (a shell command). The status is asked
# only once the socket is there: without it, release lists the USB devices, and
# two processes that start libusb at once in one emulated testbed can take each
# other's udev monitor (umockdev binds one socket per descriptor number), which
# made watch's start fail now and then.
SCRIPT = r'''
"$@" & w=$!
until [ -S "$XDG_RUNTIME_DIR/pushscan/control" ] &&
      "$P" release --status --json 2>/dev/null | grep -q '"holder": *"watch"'; do
  kill -0 $w || exit 9; sleep 0.05
done
"$P" release --for 60 -- sh -c "$C"
echo "release=$?" >&2
wait $w
'''


class Release(EventFileTest):
    def setUp(self):
        super().setUp()
        self.runtime = tempfile.mkdtemp(prefix="pushscan-runtime-")  # 0700: ours alone
        self.addCleanup(shutil.rmtree, self.runtime, True)
        self.saved = {k: os.environ.get(k) for k in ("XDG_RUNTIME_DIR", "P", "S", "C")}
        os.environ.update({"XDG_RUNTIME_DIR": self.runtime, "P": PUSHSCAN, "S": STANDIN})
        self.addCleanup(self.restore)

    def restore(self):
        for key, value in self.saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value

    def session(self, command):
        os.environ["C"] = command
        return Session([], ["--json", "--count", "1"], wrapper=["sh", "-c", SCRIPT, "sh"], interactive=True)

    def press_when_watched(self, session, since):
        # The release's exit status and watch's taking back race: look from before either.
        session.seen = since
        session.wait_for(TAKEN_BACK)
        # The plug-in, started again, lets a press through after its own one-second
        # quiet period; the five-second one after a hand-over does not apply: a
        # release is not a press.
        time.sleep(1.3)
        session.send("")
        return session.finish()

    def test_a_command_gets_the_device_and_a_press_after_is_taken(self):
        session = self.session('"$P" release --status --json >&2 && exec "$S"')
        session.wait_for(r"pushscan watch: the %s is released for process \d+ \(pushscan release\)" % MODEL)
        status = json.loads(session.wait_for(r'^\{.*"holder"'))
        since = session.seen
        session.wait_for(r"^release=0$")
        run = self.press_when_watched(session, since)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 1, run)
        self.assertEqual(status["holder"], "release", status)
        self.assertGreater(status["watch"], 0, status)
        self.assertGreater(status["pid"], 0, status)
        holders = [re.sub(r"process \d+ ", "", who) for who in claims(run)]
        self.assertEqual(holders[:3], ["(pushscan)", "(scanner_standin)", "(pushscan)"], run)
        self.assertRegex(run.stderr, r"the %s is given back by process \d+ \(user \d+\); taking it back" % MODEL)

    def test_the_device_is_taken_back_when_the_asker_is_gone(self):
        # pushscan release killed before it can send its "end": watch sees its process end.
        session = self.session("kill -KILL $PPID")
        session.wait_for(r"^release=137$")
        run = self.press_when_watched(session, 0)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 1, run)
        self.assertRegex(run.stderr, r"process \d+, released the %s was for, has ended; taking it back" % MODEL)


class StandInWatch:
    """A watch's control socket under runtime that answers every request and keeps what was asked."""

    def __init__(self, runtime):
        folder = os.path.join(runtime, "pushscan")
        os.mkdir(folder, 0o700)
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(os.path.join(folder, "control"))
        self.server.listen(8)
        self.asked = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                peer, _ = self.server.accept()
            except OSError:
                return
            with peer:
                line = peer.makefile().readline()
                if not line:
                    continue
                ask = json.loads(line)
                self.asked.append(ask)
                holder = "release" if ask["request"] == "release" else "watch"
                answer = {"ok": True, "watch": os.getpid(), "holder": holder, "location": "0x01300000"}
                peer.sendall((json.dumps(answer) + "\n").encode())

    def close(self):
        self.server.close()


class ScanCooperates(unittest.TestCase):
    """pushscan scan asks a watch for the device it is to scan with: SANE has no backend for the
    emulated device, so the scan fails, and gives the device back all the same."""

    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="pushscan-runtime-")
        self.addCleanup(shutil.rmtree, self.runtime, True)
        self.sane = tempfile.mkdtemp(prefix="pushscan-sane-")
        self.addCleanup(shutil.rmtree, self.sane, True)
        self.watch = StandInWatch(self.runtime)
        self.addCleanup(self.watch.close)

    def scan(self, device, extra=None):
        # No SANE backend at all (an empty SANE_CONFIG_DIR): the scan fails at once.
        env = dict({"XDG_RUNTIME_DIR": self.runtime, "SANE_CONFIG_DIR": self.sane}, **(extra or {}))
        return emulate([], [PUSHSCAN, "scan", "--device", device, "--output",
                            os.path.join(self.runtime, "out.pdf")], env=env)

    def requests(self):
        return [ask["request"] for ask in self.watch.asked]

    def test_a_scan_of_the_watched_device_asks_for_a_release_and_ends_it(self):
        # The emulated device is bus 1, address 2.
        run = self.scan("nobackend:libusb:001:002")
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(self.requests(), ["status", "release", "end"], run)
        release = self.watch.asked[1]
        self.assertEqual(release["seconds"], 600, release)
        self.assertGreater(release["pid"], 0, release)
        self.assertIn("released the device for this scan", run.stderr)

    def test_no_release_for_another_device_nor_for_watch_s_own_action(self):
        for device, extra in (("nobackend:libusb:001:009", None), ("nobackend:usb-less", None),
                              ("nobackend:libusb:001:002", {"PUSHSCAN_SANE_USB": "libusb:001:002"})):
            with self.subTest(device=device, extra=extra):
                self.watch.asked.clear()
                run = self.scan(device, extra)
                self.assertNotIn("release", self.requests(), run)


if __name__ == "__main__":
    unittest.main()
