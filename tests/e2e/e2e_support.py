# Shared helpers of the end-to-end tests: running commands under the emulated device.
import os
import shutil
import subprocess
import tempfile

from build_settings import MODEL, PRODUCT, VENDOR  # noqa: F401 (MODEL is for the tests)

EMULATE = os.environ.get("PUSHSCAN_EMULATE", "")
PROBE = os.environ.get("PUSHSCAN_PROBE", "")
STANDIN = os.environ.get("PUSHSCAN_SCANNER_STANDIN", "")  # a stand-in for a scanner program
PUSHSCAN = os.environ.get("PUSHSCAN_BIN", "")
BUILD_DIR = os.environ.get("PUSHSCAN_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("PUSHSCAN_SOURCE_DIR", "")

# Scripted presses wait until the plug-in has watched the button longer than its
# one-second quiet period: a loaded machine may take longer than a script's first
# seconds to start pushscan watching, and a press in that period is dropped by design.
PRESS_WHEN_WATCHED = ["--press-after-wait", "1.2"]

OTHER_PRODUCT = (PRODUCT + 1) & 0xFFFF  # the emulator's --other-model
IDS = "%04x:%04x" % (VENDOR, PRODUCT)
OTHER_IDS = "%04x:%04x" % (VENDOR, OTHER_PRODUCT)


def environment(extra=None):
    """Our environment, fit for sanitizer builds: the preload comes before ASan's runtime."""
    env = dict(os.environ)
    asan = env.get("ASAN_OPTIONS", "")
    if "verify_asan_link_order" not in asan:
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    env.update(extra or {})
    return env


class Run:
    """One finished run: exit status, stdout and stderr as text."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def device_lines(self):
        return [line for line in self.stderr.splitlines() if line.startswith("device: ")]

    def __repr__(self):
        return "exit %s\n--- stdout\n%s--- stderr\n%s" % (self.returncode, self.stdout, self.stderr)


def emulate(options, command=(), timeout=60, env=None):
    """Runs pushscan-emulate OPTIONS -- COMMAND. The testbed lives in a private
    TMPDIR that is removed afterwards, also when the emulator was killed."""
    scratch = tempfile.mkdtemp(prefix="pushscan-e2e-")
    try:
        args = [EMULATE] + list(options)
        if command:
            args += ["--"] + list(command)
        proc = subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                              env=environment(dict(env or {}, TMPDIR=scratch)))
        return Run(proc.returncode, proc.stdout, proc.stderr)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
