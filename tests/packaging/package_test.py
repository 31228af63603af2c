# The Debian packages on this machine: installed with apt-get, the installed pushscan
# catches a press of the emulated device, the installed udev rule tags the device and
# only it, the user unit verifies and is not enabled by force, programs build on the
# -dev package, and a purge leaves nothing behind. Needs root and dpkg; it says why it skips otherwise.
#
#   python3 tests/packaging/package_test.py [-v] [--skip-note FILE] [DEB_DIR]   (default DEB_DIR: build-deb)
#
# A skip exits with status 77 (not 0, so that no caller takes it for a pass) and
# writes its reason to FILE as well, for ./dev's closing line.
import argparse
import fcntl
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEB_DIR = os.path.join(SOURCE_DIR, "build-deb")
MODULE = "/usr/lib/pushscan/pushscan-kr6350.so"
UNIT = "/usr/lib/systemd/user/pushscan.service"
APT = ["apt-get", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=600"]


def run(args, timeout=300, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(pushscan VERSION ([0-9.]+)", f.read()).group(1)


def debs():
    """The built packages that install on this machine: {name: path}."""
    found = {}
    for path in glob.glob(os.path.join(DEB_DIR, "*.deb")):
        name = os.path.basename(path).split("_")[0]
        if name in ("pushscan", "pushscan-dev", "pushscan-emulator"):
            found[name] = os.path.abspath(path)
    return found


def skip_reason():
    # Root in a user namespace is not enough: the dpkg database must be writable.
    if os.geteuid() != 0 or not os.access("/var/lib/dpkg", os.W_OK):
        return "installing a package needs root"
    if shutil.which("dpkg") is None or shutil.which("apt-get") is None:
        return "no dpkg and apt-get on this machine"
    if "pushscan" not in debs():
        return "no pushscan_*.deb in %s (run ./dev package)" % DEB_DIR
    if any(installed(name) for name in ("pushscan", "pushscan-dev", "pushscan-emulator")):
        return "a pushscan package is installed already; the test would replace it (apt-get purge pushscan)"
    return None


def installed(package):
    status = run(["dpkg-query", "-W", "-f=${Status}", package])
    return status.returncode == 0 and "install ok installed" in status.stdout


def install():
    result = run(APT + ["install"] + sorted(debs().values()), env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if result.returncode != 0:
        purge()  # whatever got in: tearDownClass does not run after a failed setUpClass
        raise AssertionError("apt-get install failed:\n" + result.stdout + result.stderr)


def purge():
    return run(APT + ["purge", "pushscan", "pushscan-dev", "pushscan-emulator"],
               env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def emulator():
    """The installed emulator, else the one built in build/, else None."""
    for path in ("/usr/bin/pushscan-emulate", os.environ.get("PUSHSCAN_EMULATE", ""),
                 os.path.join(SOURCE_DIR, "build", "emulator", "pushscan-emulate")):
        if path and os.access(path, os.X_OK):
            return path
    return None


def emulate(options, command, prepare="true", timeout=90):
    """pushscan-emulate OPTIONS -- COMMAND in a private /tmp, so that the press's
    event file and the testbed stay out of the machine's /tmp; the shell command
    prepare runs in it first. A last line "@@tmp NAMES" lists /tmp afterwards."""
    script = 'mount -t tmpfs tmpfs /tmp && %s && "$0" "$@"; status=$?; echo @@tmp $(ls /tmp); exit $status' % prepare
    return run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, emulator()] + options +
               ["--"] + command, timeout=timeout)


def tmp_after(result):
    return result.stdout.rsplit("@@tmp ", 1)[1].split()


def package_paths():
    """Every path, files and folders, that the built packages hold."""
    paths = set()
    for path in debs().values():
        listing = run(["dpkg-deb", "-c", path])
        for line in listing.stdout.splitlines():
            paths.add(os.path.normpath("/" + line.split(None, 5)[5].split(" -> ")[0]))
    paths.discard("/")
    return paths


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install()

    @classmethod
    def tearDownClass(cls):
        purge()

    def test_package_version_is_the_project_version(self):
        version = run(["dpkg-query", "-W", "-f=${Version}", "pushscan"])
        self.assertEqual(version.stdout, project_version())

    def test_module_exports_the_two_entry_points_only(self):
        result = run(["nm", "-D", "--defined-only", MODULE])
        self.assertEqual(result.returncode, 0, result.stderr)
        symbols = sorted(line.split()[-1] for line in result.stdout.splitlines() if line.split()[-2:-1] != ["A"])
        self.assertEqual(symbols, ["TWAINButtonPluginStart", "TWAINButtonPluginStop"], result.stdout)

    def test_scan_and_doctor_find_their_module(self):
        # Both live in /usr/lib/pushscan/pushscan-scan.so, which pushscan opens only for them.
        shown = run(["/usr/bin/pushscan", "scan", "--help"])
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("usage: pushscan scan", shown.stdout)
        doctor = run(["/usr/bin/pushscan", "doctor", "--json"])
        self.assertIn(doctor.returncode, (0, 1), doctor.stderr)
        self.assertIn("checks", json.loads(doctor.stdout))

    def test_installed_pushscan_reports_a_press_and_tidies_tmp(self):
        if emulator() is None:
            self.skipTest("no pushscan-emulate installed or built")
        # Event files of earlier days: one last changed two days ago, one just now.
        old, recent = "BTNE.20200101000000.plist", "BTNE.20200101000001.plist"
        prepare = "touch -d '2 days ago' /tmp/%s && touch /tmp/%s" % (old, recent)
        # The press waits until the plug-in has watched past its quiet period.
        result = emulate(["--press-after-wait", "1.2", "--press-at", "1.5", "--duration", "8"],
                         ["/usr/bin/pushscan", "watch", "--json", "--count", "1"], prepare)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        presses = [json.loads(line) for line in result.stdout.splitlines() if not line.startswith("@@tmp ")]
        self.assertEqual([press["event"] for press in presses], ["scan"], result.stdout + result.stderr)
        module = re.search(r"\(plug-in ([^)]+)\)", result.stderr)
        self.assertIsNotNone(module, result.stderr)
        self.assertEqual(os.path.realpath(module.group(1)), MODULE)
        left = tmp_after(result)
        self.assertNotIn(old, left)
        self.assertIn(recent, left)
        self.assertIn(os.path.basename(presses[0]["file"]), left)

    def test_udev_rule_tags_the_device_and_not_another_model(self):
        if emulator() is None:
            self.skipTest("no pushscan-emulate installed or built")
        # udevadm test reads the emulated sysfs through the emulator's preload.
        script = "for d in /sys/bus/usb/devices/*; do echo \"@@device $(cat $d/idProduct)\"; udevadm test $d 2>&1; done"
        result = emulate(["--other-model", "--duration", "30"], ["sh", "-c", script])
        summary = "\n".join(line for line in result.stdout.splitlines()
                            if line.startswith(("@@device ", "TAGS=", "DEVPATH=")) or "pushscan" in line or "idVendor" in line)
        self.assertEqual(result.returncode, 0, summary + result.stderr)
        self.assertRegex(result.stdout, r"Reading rules file: (/usr)?/lib/udev/rules.d/70-pushscan-kr6350.rules")
        tags = {}
        for block in re.split(r"^@@device ", result.stdout, flags=re.M)[1:]:
            found = re.search(r"^TAGS=(.*)$", block, re.M)
            tags[block.split("\n", 1)[0]] = found.group(1).split(":") if found else []
        products = re.findall(r"(?:KR6350|other model) [0-9a-f]{4}:([0-9a-f]{4})", result.stderr)
        self.assertEqual(sorted(tags), sorted(products), summary)
        for product, expected in ((products[0], True), (products[1], False)):
            with self.subTest(product=product):
                self.assertEqual("uaccess" in tags[product], expected, summary)

    def test_dev_package_builds_a_program(self):
        if "pushscan-dev" not in debs():
            self.skipTest("no pushscan-dev_*.deb")
        consumer = os.path.join(SOURCE_DIR, "tests", "e2e", "consumer")
        scratch = tempfile.mkdtemp(prefix="pushscan-package-dev-")
        try:
            cmake_build = os.path.join(scratch, "cmake")
            builds = {
                "cmake": [["cmake", "-S", consumer, "-B", cmake_build], ["cmake", "--build", cmake_build]],
                "pkg-config": [["sh", "-c", 'c++ -std=c++20 "$0" -o "$1" $(pkg-config --cflags --libs pushscan)',
                                os.path.join(consumer, "consumer.cpp"), os.path.join(scratch, "pkg-config")]],
            }
            programs = {"cmake": os.path.join(cmake_build, "consumer"), "pkg-config": os.path.join(scratch, "pkg-config")}
            for kind, steps in builds.items():
                with self.subTest(kind):
                    for step in steps:
                        built = run(step)
                        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
                    events = tempfile.mkdtemp(dir=scratch)
                    result = run([programs[kind], events])
                    self.assertEqual((result.returncode, result.stdout[:len("consumer ok: ")]), (0, "consumer ok: "),
                                     result.stdout + result.stderr)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    def test_user_unit_verifies_is_not_enabled_and_enables_per_user(self):
        home = tempfile.mkdtemp(prefix="pushscan-package-home-")
        try:
            runtime = os.path.join(home, "run")
            os.mkdir(runtime, 0o700)
            env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_RUNTIME_DIR": runtime}
            verify = run(["systemd-analyze", "--user", "verify", UNIT], env=env)
            self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
            self.assertEqual(glob.glob("/etc/systemd/user/*/pushscan.service"), [])
            # What the README tells a user to run, without a running user manager.
            enable = run(["systemctl", "--user", "enable", "pushscan.service"], env=dict(env, SYSTEMD_OFFLINE="1"))
            self.assertEqual(enable.returncode, 0, enable.stderr)
            link = os.path.join(home, ".config", "systemd", "user", "default.target.wants", "pushscan.service")
            self.assertEqual(os.path.realpath(link), UNIT)
        finally:
            shutil.rmtree(home, ignore_errors=True)


class Removed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        paths = package_paths()
        cls.new_paths = sorted(path for path in paths if not os.path.lexists(path))
        install()
        cls.listed = run(["dpkg", "-L", "pushscan", "pushscan-dev", "pushscan-emulator"]).stdout.split()
        cls.purged = purge()

    def test_purge_succeeds(self):
        self.assertEqual(self.purged.returncode, 0, self.purged.stdout + self.purged.stderr)
        self.assertFalse(installed("pushscan"))

    def test_nothing_of_the_package_is_left(self):
        self.assertIn("/usr/bin/pushscan", self.listed)
        self.assertIn(MODULE, self.new_paths)
        self.assertEqual([path for path in self.new_paths if os.path.lexists(path)], [])
        leftovers = glob.glob("/etc/systemd/user/*/pushscan.service")
        leftovers += glob.glob("/var/lib/systemd/deb-systemd-user-helper-*/*pushscan*")
        self.assertEqual(leftovers, [])


SKIPPED = 77


def main():
    global DEB_DIR
    parser = argparse.ArgumentParser(description="Installs, uses and purges the built Debian packages.")
    parser.add_argument("-v", "--verbose", action="store_true")
    parser.add_argument("--skip-note", metavar="FILE", help="where to write the reason of a skip")
    parser.add_argument("deb_dir", nargs="?", default=DEB_DIR)
    options = parser.parse_args()
    DEB_DIR = os.path.abspath(options.deb_dir)
    reason = skip_reason()
    if reason is None:
        # Two runs on one machine would install and purge under each other's feet.
        os.makedirs("/run/lock", exist_ok=True)
        lock = open("/run/lock/pushscan-package-test.lock", "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        reason = skip_reason()  # the run before may have left its packages behind
    if reason:
        print("package test skipped: " + reason, file=sys.stderr)
        if options.skip_note:
            with open(options.skip_note, "w", encoding="utf-8") as note:
                note.write(reason)
        return SKIPPED
    suite = unittest.TestSuite()
    for case in (Installed, Removed):  # in this order: Removed purges at the end
        suite.addTest(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    verbosity = 2 if options.verbose else 1
    return 0 if unittest.TextTestRunner(verbosity=verbosity).run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
