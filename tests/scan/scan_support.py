"""Shared pieces of the scan tests: a private SANE set-up with only the test backend, a PNG decoder."""
import os
import struct
import subprocess
import tempfile
import zlib

BIN = os.environ.get("PUSHSCAN_BIN", "pushscan")
SANITIZED = os.environ.get("PUSHSCAN_SANITIZE") == "ON"
# A sanitizer build scans several times slower; a busy machine slows it again.
SCAN_SECONDS = 180 if SANITIZED else 60


def private_sane_config():
    """A SANE_CONFIG_DIR whose dll.conf loads only the test backend, so no other backend probes USB."""
    folder = tempfile.mkdtemp(prefix="pushscan-sane-")
    with open(os.path.join(folder, "dll.conf"), "w", encoding="utf-8") as f:
        f.write("test\n")
    return folder


def scan_env(sane_dir, **extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PUSHSCAN_SANE_USB", "DBUS_SESSION_BUS_ADDRESS")}
    env["SANE_CONFIG_DIR"] = sane_dir
    if "ASAN_OPTIONS" in env:
        # The test backend loses its reader thread's buffer when it cancels that thread, and
        # it is unloaded before LeakSanitizer looks, so the leak cannot be told from ours by a
        # suppression. Leaks of pushscan scan are checked under valgrind instead
        # (scan_valgrind_test.py), where the backend's loss is matched by its thread.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    env.update(extra)
    return env


def png_size(data):
    """(width, height) from a PNG's header."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
    return struct.unpack(">II", data[16:24])


def decode_png(data):
    """(width, height, bit depth, colour type, rows of unfiltered bytes) of a non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert interlace == 0
    channels = {0: 1, 2: 3}[colour]
    bpp = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, depth, colour, rows


def run_tool(*args, **kwargs):
    """A program run to its end. A pushscan scan that outlasts SCAN_SECONDS is tried again, up to
    three times: SANE's test backend cancels its reader thread asynchronously, which now and
    then deadlocks that thread in malloc inside sane_cancel (scanimage hangs the same way,
    about one run in thirty with failing reads, less often otherwise). A hang of our own
    would hang every try and still fail the test."""
    command = list(args)
    scanning = len(command) > 1 and command[0] == BIN and command[1] == "scan"
    output = command[command.index("--output") + 1] if scanning and "--output" in command[:-1] else None
    for _ in range(3 if scanning else 1):
        try:
            limit = SCAN_SECONDS if scanning else 2 * SCAN_SECONDS
            return subprocess.run(command, capture_output=True, timeout=limit, **kwargs)
        except subprocess.TimeoutExpired:
            if not scanning:
                raise
            # A try killed after its file was in place must not make the next one refuse to overwrite it.
            if output is not None and os.path.exists(output):
                os.unlink(output)
    raise AssertionError("pushscan scan hung three times: " + " ".join(command))
