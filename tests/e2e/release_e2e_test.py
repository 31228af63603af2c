# pushscan release beside a running pushscan watch: the device handed to a command and taken back, the status told.
import json
import os
import re
import shutil
import tempfile
import time
import unittest

from e2e_support import MODEL, PUSHSCAN, STANDIN
from handover_e2e_test import TAKEN_BACK, Session
from watch_e2e_test import EventFileTest, claims

# Inside the emulator: watch ("$@") in the background; once it answers on its
# socket, a release for the command $C (a shell command).
SCRIPT = r'''
"$@" & w=$!
until "$P" release --status --json 2>/dev/null | grep -q '"holder": *"watch"'; do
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

    def press_when_watched(self, session):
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
        session.wait_for(r"^release=0$")
        run = self.press_when_watched(session)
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
        run = self.press_when_watched(session)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 1, run)
        self.assertRegex(run.stderr, r"process \d+, released the %s was for, has ended; taking it back" % MODEL)


if __name__ == "__main__":
    unittest.main()
