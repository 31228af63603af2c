# cmake --install to a fresh prefix and to a user's ~/.local: the module's exports, the
# CLI with its module, the udev rule, the user unit and the steps the install prints to
# enable it, programs built against the installed libraries, and the uninstall.
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import BUILD_DIR, MODEL, PRESS_WHEN_WATCHED, PRODUCT, SOURCE_DIR, VENDOR, emulate

SANITIZE = os.environ.get("PUSHSCAN_SANITIZE", "OFF") == "ON"
CXX = os.environ.get("PUSHSCAN_CXX", "c++")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=240, **kwargs)


def cmake_install(prefix, env=None):
    result = run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env)
    if result.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
    return result.stdout


def user_environment(home):
    """A user's environment with HOME at home and no XDG_* of ours."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("XDG_")}
    env["HOME"] = home
    return env


def summary_commands(output, prefix):
    """The commands the install's summary says to run, starting with prefix."""
    return [line.strip() for line in output.splitlines() if line.strip().startswith(prefix)]


class EnableSteps:
    """Runs the summary's systemctl --user steps for a user at home, offline (no user
    manager runs here): link when told, then enable, which must find the unit."""

    def check_enable_steps(self, output, home, unit):
        env = dict(user_environment(home), SYSTEMD_OFFLINE="1")
        steps = summary_commands(output, "systemctl --user ")
        self.assertIn("systemctl --user enable --now pushscan.service", steps, output)
        for step in steps:
            if step.split()[2] in ("link", "enable"):
                args = [word for word in step.split() if word != "--now"]
                result = run(args, env=env)
                self.assertEqual(result.returncode, 0, step + "\n" + result.stderr)
        wanted = os.path.join(home, ".config", "systemd", "user", "default.target.wants", "pushscan.service")
        self.assertEqual(os.path.realpath(wanted), os.path.realpath(unit))


class Installed(unittest.TestCase, EnableSteps):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pushscan-install-")
        cls.prefix = os.path.join(cls.scratch, "prefix")
        cls.output = cmake_install(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_module_exports_the_two_entry_points_only(self):
        module = self.path("lib", "pushscan", "pushscan-kr6350.so")
        result = run(["nm", "-D", "--defined-only", module])
        self.assertEqual(result.returncode, 0, result.stderr)
        symbols = sorted(line.split()[-1] for line in result.stdout.splitlines() if line.split()[-2:-1] != ["A"])
        self.assertEqual(symbols, ["TWAINButtonPluginStart", "TWAINButtonPluginStop"], result.stdout)

    def test_udev_rule_and_user_unit(self):
        with open(self.path("lib", "udev", "rules.d", "70-pushscan-%s.rules" % MODEL.lower())) as f:
            rule = [line for line in f if not line.startswith("#")]
        self.assertEqual(rule, ['SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="%04x", '
                                'ATTR{idProduct}=="%04x", TAG+="uaccess"\n' % (VENDOR, PRODUCT)])
        with open(self.path("lib", "systemd", "user", "pushscan.service")) as f:
            unit = f.read()
        self.assertIn("ExecStart=%s watch --exec '" % self.path("bin", "pushscan"), unit)
        self.assertIn('exec "%s" scan --notify' % self.path("bin", "pushscan"), unit)
        for page in ("pushscan.1", "pushscan-emulate.1"):
            self.assertTrue(os.path.exists(self.path("share", "man", "man1", page)), page)

    def test_summary_links_a_unit_systemd_does_not_read(self):
        unit = self.path("lib", "systemd", "user", "pushscan.service")
        self.assertIn("user unit: %s\n" % unit, self.output)
        self.assertEqual(summary_commands(self.output, "systemctl --user link"), ["systemctl --user link " + unit])
        home = tempfile.mkdtemp(dir=self.scratch)
        self.check_enable_steps(self.output, home, unit)

    def test_installed_cli_uses_the_installed_module(self):
        files_before = set(glob.glob("/tmp/BTNE.*.plist"))
        result = emulate(PRESS_WHEN_WATCHED + ["--press-at", "1.5", "--duration", "6"],
                         [self.path("bin", "pushscan"), "watch", "--json", "--count", "1"])
        presses = [json.loads(line) for line in result.stdout.splitlines()]
        for press in presses:
            if press["file"] and press["file"] not in files_before:
                os.unlink(press["file"])
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(len(presses), 1, result)
        self.assertIn("(plug-in %s)" % self.path("bin", "..", "lib", "pushscan", "pushscan-kr6350.so"),
                      result.stderr)

    def sanitizer_flags(self):
        return ["-fsanitize=address,undefined"] if SANITIZE else []

    def test_cmake_package(self):
        build = os.path.join(self.scratch, "consumer-cmake")
        flags = " ".join(self.sanitizer_flags())
        configure = run(["cmake", "-S", os.path.join(SOURCE_DIR, "tests", "e2e", "consumer"), "-B", build,
                         "-DCMAKE_PREFIX_PATH=" + self.prefix, "-DCMAKE_CXX_COMPILER=" + CXX,
                         "-DCMAKE_CXX_FLAGS=" + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags])
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        built = run(["cmake", "--build", build])
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.check_consumer(os.path.join(build, "consumer"))

    def test_pkg_config(self):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "pushscan"], env=env)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        program = os.path.join(self.scratch, "consumer-pc")
        built = run([CXX, "-std=c++20", os.path.join(SOURCE_DIR, "tests", "e2e", "consumer", "consumer.cpp"),
                     "-o", program] + self.sanitizer_flags() + flags.stdout.split())
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.check_consumer(program)

    def check_consumer(self, program):
        events = tempfile.mkdtemp(dir=self.scratch)
        result = run([program, events])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "consumer ok: %s\n" % MODEL)


class HomeInstall(unittest.TestCase, EnableSteps):
    """cmake --install --prefix ~/.local, as a user without root does."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pushscan-home-")
        cls.prefix = os.path.join(cls.home, ".local")
        cls.output = cmake_install(cls.prefix, env=user_environment(cls.home))
        cls.unit = os.path.join(cls.prefix, "share", "systemd", "user", "pushscan.service")
        cls.rule = os.path.join(cls.prefix, "lib", "udev", "rules.d", "70-pushscan-%s.rules" % MODEL.lower())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_user_unit_is_where_systemd_user_looks(self):
        self.assertTrue(os.path.isfile(self.unit), self.output)
        self.assertEqual(glob.glob(os.path.join(self.prefix, "lib", "systemd", "user", "*")), [])
        paths = run(["systemd-analyze", "--user", "unit-paths"], env=user_environment(self.home))
        self.assertEqual(paths.returncode, 0, paths.stderr)
        self.assertIn(os.path.dirname(self.unit), paths.stdout.split())
        self.assertEqual(summary_commands(self.output, "systemctl --user link"), [])
        self.check_enable_steps(self.output, self.home, self.unit)

    def test_summary_says_where_the_rule_went_and_how_udev_reads_it(self):
        self.assertIn("udev rule: %s (udev does not read this folder)" % self.rule, self.output)
        self.assertEqual(summary_commands(self.output, "sudo install"),
                         ["sudo install -m 0644 %s /etc/udev/rules.d/" % self.rule])
        self.assertEqual(len(summary_commands(self.output, "sudo udevadm control --reload-rules")), 1)

    def test_uninstall_removes_every_installed_file(self):
        # A fresh install of its own: the uninstall line reads the latest install's manifest.
        home = tempfile.mkdtemp(dir=self.home)
        prefix = os.path.join(home, ".local")
        output = cmake_install(prefix, env=user_environment(home))
        uninstall = [line.split(":", 1)[1].split(" (")[0].strip()
                     for line in output.splitlines() if line.startswith("To uninstall:")]
        self.assertEqual(len(uninstall), 1, output)
        self.assertTrue(os.path.isfile(os.path.join(prefix, "bin", "pushscan")))
        result = run(["sh", "-c", uninstall[0]])
        self.assertEqual(result.returncode, 0, result.stderr)
        left = [os.path.join(d, f) for d, _, files in os.walk(prefix) for f in files]
        self.assertEqual(left, [])


class Summary(unittest.TestCase):
    """The install-time choice of the unit's folder and the summary's next steps, by
    prefix, without installing anything into the system's folders."""

    CASES = [  # prefix (~ is HOME), XDG_DATA_HOME, unit folder, copy the rule?, link the unit?
        ("/usr", None, "/usr/lib/systemd/user", False, False),
        ("/usr/local", None, "/usr/local/lib/systemd/user", False, False),
        ("~/.local", None, "~/.local/share/systemd/user", True, False),
        ("~/.local/", None, "~/.local/share/systemd/user", True, False),
        ("~/.local", "~/data", "~/.local/lib/systemd/user", True, True),
        ("/opt/pushscan", None, "/opt/pushscan/lib/systemd/user", True, True),
    ]

    def summary(self, prefix, data_home, home):
        driver = os.path.join(home, "driver.cmake")
        with open(driver, "w") as f:
            for script in ("InstallLayout.cmake", "InstallSummary.cmake"):
                f.write('include("%s")\n' % os.path.join(SOURCE_DIR, "packaging", script))
        env = user_environment(home)
        if data_home:
            env["XDG_DATA_HOME"] = data_home
        result = run(["cmake", "-DCMAKE_INSTALL_PREFIX=" + prefix, "-DPUSHSCAN_UDEV_RULES_DIR=lib/udev/rules.d",
                      "-DPUSHSCAN_SYSTEMD_USER_DIR=", "-DPUSHSCAN_UDEV_RULE_NAME=70-pushscan-kr6350.rules",
                      "-DPUSHSCAN_INSTALL_UDEV_RULE=ON", "-DPUSHSCAN_BUILD_DIR=/src/build", "-P", driver], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_unit_folder_and_next_steps_by_prefix(self):
        home = tempfile.mkdtemp(prefix="pushscan-summary-")

        def expand(path):
            return path.replace("~", home) if path else path

        try:
            for prefix, data_home, unit_dir, copy, link in self.CASES:
                with self.subTest(prefix=prefix, data_home=data_home):
                    output = self.summary(expand(prefix), expand(data_home), home)
                    unit = os.path.join(expand(unit_dir), "pushscan.service")
                    self.assertIn("user unit: %s\n" % unit, output)
                    self.assertEqual(len(summary_commands(output, "sudo install -m 0644")), int(copy), output)
                    self.assertEqual(summary_commands(output, "systemctl --user link"),
                                     ["systemctl --user link " + unit] if link else [], output)
                    self.assertIn("systemctl --user enable --now pushscan.service", output)
        finally:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
