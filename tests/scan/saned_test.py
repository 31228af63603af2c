#!/usr/bin/env python3
"""A scanner across the network: pushscan scan through saned on loopback saves the pixels of a direct scan."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, decode_png, run_tool, scan_env  # noqa: E402

# The net backend reaches saned only at sane-port (6566), so the test takes a network
# namespace of its own: its loopback is private, and no other run's saned is met.
ENTER = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", "--net"]
# A colour pattern, so that a row out of place or a wrong byte shows.
SMALL = ["--option", "test-picture=Color pattern", "--option", "br-x=30", "--option", "br-y=30",
         "--resolution", "100"]


def write(folder, name, text):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)


def wait_for_port(port, deadline):
    while time.monotonic() < deadline:
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return True
        time.sleep(0.05)
    return False


def inside(folder):
    """In the private namespace: saned serving the test backend, then both scans."""
    server, client = os.path.join(folder, "server"), os.path.join(folder, "client")
    saned = subprocess.Popen(["saned", "-l", "-e", "-b", "127.0.0.1", "-d", "1"], env=scan_env(server),
                             stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "saned.log"), "w"))
    try:
        if not wait_for_port(6566, time.monotonic() + 30):
            return "saned did not listen"
        for name, env, device in (("direct.png", scan_env(server), "test:0"),
                                  ("net.png", scan_env(client), "net:127.0.0.1:test:0")):
            done = run_tool(BIN, "scan", "--device", device, "--format", "png", *SMALL,
                            "--output", os.path.join(folder, name), env=env)
            if done.returncode != 0:
                return "%s: %s" % (device, done.stderr.decode(errors="replace"))
        return ""
    finally:
        saned.terminate()
        saned.wait(timeout=30)


class NetworkScanner(unittest.TestCase):
    @unittest.skipUnless(shutil.which("saned") and shutil.which("ip") and shutil.which("unshare"),
                         "saned, ip or unshare is not installed")
    def test_a_scan_through_saned_has_the_pixels_of_a_direct_scan(self):
        if subprocess.run([*ENTER, "true"], capture_output=True).returncode != 0:
            self.skipTest("no network namespace can be made here")
        with tempfile.TemporaryDirectory(prefix="pushscan-saned-") as folder:
            for side, backends in (("server", "test\n"), ("client", "net\n")):
                os.mkdir(os.path.join(folder, side))
                write(os.path.join(folder, side), "dll.conf", backends)
            write(os.path.join(folder, "server"), "saned.conf", "127.0.0.1\n")
            write(os.path.join(folder, "client"), "net.conf", "connect_timeout = 10\n127.0.0.1\n")
            done = subprocess.run([*ENTER, "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                                   sys.executable, os.path.abspath(__file__), "--inside", folder],
                                  capture_output=True, text=True, timeout=600)
            self.assertEqual((done.returncode, done.stdout.strip()), (0, ""), done.stderr)
            with open(os.path.join(folder, "direct.png"), "rb") as f:
                direct = decode_png(f.read())
            with open(os.path.join(folder, "net.png"), "rb") as f:
                over_the_network = decode_png(f.read())
            self.assertEqual(direct[:4], (118, 118, 8, 2))
            self.assertEqual(over_the_network[:4], direct[:4])
            self.assertGreater(len(set(direct[4])), 1, "the pattern is missing")
            self.assertTrue(over_the_network[4] == direct[4], "the pixels differ")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--inside"]:
        problem = inside(sys.argv[2])
        print(problem)
        sys.exit(1 if problem else 0)
    unittest.main()
