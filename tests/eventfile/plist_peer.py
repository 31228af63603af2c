#!/usr/bin/env python3
"""Event files through an independent property-list implementation (plistlib).

check PATH NAME_HEX PORT EVENT_HEX
    PATH must hold exactly the six entries of an event file with these values
    (the device name is given as the hex of its UTF-8 bytes); exit 0 when it does.
write PATH FORMAT NAME_HEX PORT EVENT_HEX
    Writes such an event file in FORMAT "xml" or "binary".
"""
import plistlib
import sys

STRINGS = {"FileID": "VelmoRQ_PushScan", "Version": "1.0.0", "Connection": "USB"}


def check(path, name_hex, port, event_hex):
    with open(path, "rb") as f:
        raw = f.read()
    if not raw.startswith(b"<?xml"):
        return "not an XML property list"
    value = plistlib.loads(raw, fmt=plistlib.FMT_XML)
    if not isinstance(value, dict):
        return "root is %s, not a dictionary" % type(value).__name__
    expected = dict(STRINGS, DeviceName=bytes.fromhex(name_hex).decode("utf-8"), PortName=port)
    if set(value) != set(expected) | {"EventData"}:
        return "entries %s" % sorted(value)
    for key, text in expected.items():
        if not isinstance(value[key], str) or value[key] != text:
            return "%s is %r, expected %r" % (key, value[key], text)
    if not isinstance(value["EventData"], bytes) or value["EventData"] != bytes.fromhex(event_hex):
        return "EventData is %r" % (value["EventData"],)
    return None


def write(path, fmt, name_hex, port, event_hex):
    value = dict(STRINGS, DeviceName=bytes.fromhex(name_hex).decode("utf-8"), PortName=port,
                 EventData=bytes.fromhex(event_hex))
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY if fmt == "binary" else plistlib.FMT_XML)


def main(argv):
    if len(argv) == 6 and argv[1] == "check":
        problem = check(*argv[2:])
        if problem:
            print("plist_peer: %s: %s" % (argv[2], problem), file=sys.stderr)
            return 1
        return 0
    if len(argv) == 7 and argv[1] == "write" and argv[3] in ("xml", "binary"):
        write(argv[2], *argv[3:])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
