#!/usr/bin/env bash
# demo.sh BUILD_DIR: the whole system once, against the emulated device, in about 20 seconds.
set -euo pipefail

BUILD="${1:?usage: demo.sh BUILD_DIR}"
EMULATE="$BUILD/emulator/pushscan-emulate"
PUSHSCAN="$BUILD/host/pushscan"
for tool in "$EMULATE" "$PUSHSCAN"; do
  if [ ! -x "$tool" ]; then
    echo "demo: $tool is missing (is the emulator built? it needs PUSHSCAN_EMULATOR=ON)" >&2
    exit 1
  fi
done

say() { printf '\ndemo: %s\n' "$*" >&2; }

# The action notes every event file it was given; those, and no others, are
# removed at the end.
made="$(mktemp)"
trap 'rm -f "$made"' EXIT

say "pushscan list: the maker's USB interfaces the (emulated) system shows"
"$EMULATE" -- "$PUSHSCAN" list

say "pushscan watch, with an action for every press; the emulated KR6350 will:
   1 s    ask for the ModeShift exchange (the plug-in sends ModeShift, then the clock)
   2 s    have its scan button pressed (an event file, a line, the action)
   4 s    be pressed again: ignored, the plug-in rests 5 s after each press
   8.5 s  be pressed once more
  14 s    be unplugged: pushscan stops the plug-in
  15 s    come back: pushscan starts the plug-in again
  17 s    be pressed
  19.5 s  the demo ends: pushscan watch gets SIGTERM, stops the plug-in and exits 0
Lines: 'device:' what the device saw, 'emulator:' what it did, 'pushscan:' the
host's messages (stderr); the dated lines are pushscan's output and 'action:'
lines the action's (stdout)."

# The press reaches the action only through its environment.
action='echo "action: a press on the $PUSHSCAN_DEVICE at $PUSHSCAN_LOCATION (port $PUSHSCAN_PORT);" \
"event file $PUSHSCAN_EVENT_FILE, event data ${PUSHSCAN_EVENT_DATA%%00000000*}..."
echo "$PUSHSCAN_EVENT_FILE" >>"$DEMO_EVENT_FILES"'
status=0
DEMO_EVENT_FILES="$made" "$EMULATE" --request-at 1 --press-at 2 --press-at 4 --press-at 8.5 \
  --unplug-at 14 --replug-at 15 --press-at 17 --duration 19.5 -- "$PUSHSCAN" watch --exec "$action" || status=$?

if [ -x "$PUSHSCAN" ] && "$PUSHSCAN" last-event --help >/dev/null 2>&1; then
  say "pushscan last-event: the newest fresh event file, as any program can pick it up"
  "$PUSHSCAN" last-event || true
fi

sleep 0.2  # the last action may still be writing its note
count=0
while IFS= read -r file; do
  case "$file" in /tmp/BTNE.*.plist) rm -f -- "$file"; count=$((count + 1)) ;; esac
done <"$made"
[ "$count" -eq 0 ] || say "removed the $count event files the demo made"
[ "$status" -eq 0 ] || { say "pushscan watch exited with status $status"; exit "$status"; }

# From a press to a saved scan: pushscan watch hands the device over and runs
# pushscan scan, here on SANE's test backend (its private configuration lists
# only that backend, so nothing else probes the emulated USB).
scans="$BUILD/demo-scans"
sane="$(mktemp -d)"
trap 'rm -f "$made"; rm -rf "$sane"' EXIT
echo test >"$sane/dll.conf"
mkdir -p "$scans"
say "a press saves a scan: pushscan watch --exec 'pushscan scan --device test ...', pressed at 1.5 s;
the PDF goes to $scans"
before="$(ls "$scans")"
SANE_CONFIG_DIR="$sane" "$EMULATE" --press-at 1.5 --duration 20 -- "$PUSHSCAN" watch --count 1 \
  --exec "\"$PUSHSCAN\" scan --device test --resolution 150 --option test-picture='Color pattern' --dir \"$scans\"" \
  | tee "$sane/presses" || status=$?
# The press's event file, named on its line, goes as the others did.
event="$(grep -o '/tmp/BTNE\.[0-9]*\.plist' "$sane/presses" || true)"
[ -z "$event" ] || rm -f -- "$event"
saved="$(ls -t "$scans" | grep -vxF -e "$before" | grep '\.pdf$' | head -n 1 || true)"
if [ "$status" -ne 0 ] || [ -z "$saved" ]; then
  say "no scan was saved (pushscan watch exited with status $status)"
  exit 1
fi
pdf="$scans/$saved"
say "saved: $pdf"
if command -v pdfinfo >/dev/null; then pdfinfo "$pdf" | grep -E '^(Pages|Page size|Creator):' >&2; fi
if command -v pdftoppm >/dev/null; then
  pdftoppm -png -r 24 -f 1 -singlefile "$pdf" "${pdf%.pdf}-page1"
  say "its first page as a small picture: ${pdf%.pdf}-page1.png"
fi
say "done"
echo "$pdf"
