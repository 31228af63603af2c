# The holder lookup beside a file on a FUSE mount that no longer answers: it names the holder and never waits on the mount.
import ctypes
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest

import reliability_support  # noqa: F401 (puts tests/e2e on the path)
from e2e_support import MODEL, PUSHSCAN, STANDIN, emulate

# The kernel's FUSE messages this file system answers (protocol 7.22).
INIT, LOOKUP, GETATTR, OPEN, RELEASE, FLUSH = 26, 1, 3, 14, 18, 25
IN_HEADER = struct.Struct("=IIQQIIII")
ENOSYS = 38
FILE_NODE = 2


def attr(node, mode):
    # ino size blocks atime mtime ctime, their nsec, mode nlink uid gid rdev blksize padding
    return struct.pack("=QQQQQQIIIIIIIIII", node, 0, 0, 0, 0, 0, 0, 0, 0, mode, 1, 0, 0, 0, 4096, 0)


class FrozenFuse:
    """A FUSE file system of one file, "held", that answers until freeze() and
    then answers nothing: every look at the file waits until close()."""

    def __init__(self, mountpoint):
        self.mountpoint = mountpoint
        self.fd = os.open("/dev/fuse", os.O_RDWR)
        self.frozen = threading.Event()
        libc = ctypes.CDLL(None, use_errno=True)
        options = "fd=%d,rootmode=40000,user_id=0,group_id=0" % self.fd
        if libc.mount(b"frozen", mountpoint.encode(), b"fuse", 0, options.encode()) != 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, os.strerror(error))
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _reply(self, unique, body=b"", error=0):
        os.write(self.fd, struct.pack("=IiQ", 16 + len(body), -error, unique) + body)

    def _serve(self):
        while not self.frozen.is_set():
            try:
                request = os.read(self.fd, 1 << 17)
            except OSError:
                return
            if self.frozen.is_set():
                return  # the request waits: nobody will answer it
            _, opcode, unique, node, _, _, _, _ = IN_HEADER.unpack_from(request)
            if opcode == INIT:
                self._reply(unique, struct.pack("=IIIIHHI", 7, 22, 0, 0, 0, 0, 4096))
            elif opcode == LOOKUP and request[IN_HEADER.size:].rstrip(b"\0") == b"held":
                self._reply(unique, struct.pack("=QQQQII", FILE_NODE, 0, 0, 0, 0, 0) + attr(FILE_NODE, 0o100644))
            elif opcode == GETATTR:
                mode = 0o100644 if node == FILE_NODE else 0o40755
                self._reply(unique, struct.pack("=QII", 0, 0, 0) + attr(node, mode))
            elif opcode == OPEN:
                self._reply(unique, struct.pack("=QII", 1, 0, 0))
            elif opcode in (RELEASE, FLUSH):
                self._reply(unique)
            else:
                self._reply(unique, error=ENOSYS)

    def freeze(self):
        self.frozen.set()

    def close(self):
        # Closing the device ends the connection: every waiting request fails.
        os.close(self.fd)
        subprocess.run(["umount", "--lazy", self.mountpoint], capture_output=True)


class FrozenMount(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            self.skipTest("needs root and /dev/fuse to mount a FUSE file system")
        self.scratch = tempfile.mkdtemp(prefix="pushscan-fuse-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        try:
            self.fuse = FrozenFuse(self.scratch)
        except OSError as error:
            self.skipTest("cannot mount a FUSE file system here: %s" % error)
        self.addCleanup(self.fuse.close)

    def test_the_busy_message_names_the_holder_beside_a_frozen_mount(self):
        # Another process holds the mount's file open; then the mount stops answering.
        with open(os.path.join(self.scratch, "held")) as held:
            holder = subprocess.Popen(["sleep", "600"], stdin=held)
        self.addCleanup(holder.kill)
        self.fuse.freeze()
        script = ('%s --hold 20 & sleep 1; %s watch --no-wait; echo "watch=$?"; kill $!; wait'
                  % (STANDIN, PUSHSCAN))
        started = time.monotonic()
        run = emulate([], ["sh", "-c", script], timeout=60)
        print("[ figure ] pushscan watch --no-wait beside a frozen FUSE file: %.2f s" % (time.monotonic() - started))
        self.assertIn("watch=1", run.stdout, run)
        self.assertRegex(run.stderr, r"pushscan watch: interface 0 of the %s at 0x01300000 is held by another program: "
                                     r"process \d+ \(scanner_standin\);" % MODEL)


if __name__ == "__main__":
    unittest.main()
