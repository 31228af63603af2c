# cmake --install to a fresh prefix: the module's exports, the CLI with its module, the
# udev rule, the user unit, and programs built against the installed libraries.
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import BUILD_DIR, MODEL, PRODUCT, SOURCE_DIR, VENDOR, emulate

SANITIZE = os.environ.get("PUSHSCAN_SANITIZE", "OFF") == "ON"
CXX = os.environ.get("PUSHSCAN_CXX", "c++")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=240, **kwargs)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pushscan-install-")
        cls.prefix = os.path.join(cls.scratch, "prefix")
        result = run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix])
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)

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

    def test_installed_cli_uses_the_installed_module(self):
        files_before = set(glob.glob("/tmp/BTNE.*.plist"))
        result = emulate(["--press-at", "1.5", "--duration", "6"],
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


if __name__ == "__main__":
    unittest.main()
