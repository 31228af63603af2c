#!/usr/bin/env bash
# bench/measure.sh: measurements of the running system, run by ./dev bench after the benchmark programs.
#
# usage: bench/measure.sh ROOT
# Measures, in the Release build tree of ./dev bench:
#   - the path engine and the protocol beside pugixml in one run, and the
#     engine's cost at 1x, 10x and 100x document size (tables);
#   - the worker's wake-ups while it waits (fake backend, 10 s);
#   - memory over press-and-exchange cycles at full speed (fake backend,
#     the plug-in's harness copy);
#   - the resident size of `pushscan watch` waiting under the emulator;
#   - press-to-callback latency through the emulator and libusb;
#   - pushscan scan's pages beside scanimage: peak memory by resolution and
#     pages, bytes and PSNR of the PDF pages, OCR's time and memory.
# Environment:
#   PUSHSCAN_BENCH_DIR        build tree (default ROOT/build-bench)
#   PUSHSCAN_LATENCY_PRESSES  presses of the latency run (default 20, about
#                             a minute; 200 is the long form, about 6 minutes)
#   PUSHSCAN_LATENCY_PAIRS    emulator and probe pairs pressing in turn (default 4)
#   PUSHSCAN_MEMORY_CYCLES    press-and-exchange cycles (default 100000)
#   PUSHSCAN_MEASURE_OUT      folder for the raw results (default: a new one in /tmp)
set -euo pipefail

ROOT="$(cd "${1:?usage: bench/measure.sh ROOT}" && pwd)"
BUILD="${PUSHSCAN_BENCH_DIR:-$ROOT/build-bench}"
BUILD="$(cd "$BUILD" && pwd)"
MEASURE="$ROOT/bench/measure"
OUT="${PUSHSCAN_MEASURE_OUT:-$(mktemp -d /tmp/pushscan-measure-XXXXXX)}"
mkdir -p "$OUT"
PRESSES="${PUSHSCAN_LATENCY_PRESSES:-20}"
PAIRS="${PUSHSCAN_LATENCY_PAIRS:-4}"
CYCLES="${PUSHSCAN_MEMORY_CYCLES:-100000}"
failed=0

log() { printf 'measure: %s\n' "$*" >&2; }

# step NAME COMMAND...: runs one measurement, keeps its output, notes a failure.
step() {
  local name="$1"; shift
  log "$name"
  if "$@" >"$OUT/$name.txt" 2>"$OUT/$name.err"; then
    cat "$OUT/$name.txt"
  else
    cat "$OUT/$name.txt"
    log "$name FAILED (see $OUT/$name.err)"
    tail -n 20 "$OUT/$name.err" >&2
    failed=1
  fi
}

machine() {
  echo "machine nproc=$(nproc) model=\"$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)\"" \
    "kernel=$(uname -r) load=\"$(cut -d' ' -f1-3 /proc/loadavg)\""
}

# The path engine and the protocol beside pugixml, both in this one run.
engine_tables() {
  local b
  for b in bench_xmlpath bench_protocol; do
    "$BUILD/bench/$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
      --benchmark_out="$OUT/$b.json" --benchmark_out_format=json >/dev/null
  done
  python3 "$MEASURE/bench_summary.py" "$OUT/bench_xmlpath.json" "$OUT/bench_protocol.json"
}

step machine machine
step engine_tables engine_tables
step idle_wakeups "$BUILD/bench/measure/measure_idle_wakeups" 10
step memory_cycles "$BUILD/bench/measure/measure_memory_cycles" "$CYCLES"
if [ -x "$BUILD/emulator/pushscan-emulate" ]; then
  step watch_memory python3 "$MEASURE/watch_memory.py" --build "$BUILD"
  step press_latency python3 "$MEASURE/press_latency.py" --build "$BUILD" \
    --presses "$PRESSES" --pairs "$PAIRS" --details "$OUT/press_latency_details.txt"
else
  log "no emulator in $BUILD (configured with -DPUSHSCAN_EMULATOR=OFF): no watch memory, no latency"
fi
if [ -x "$BUILD/host/pushscan" ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
  step scan_pages /usr/bin/python3 "$MEASURE/scan_pages.py" "$BUILD/host/pushscan"
else
  log "no pushscan in $BUILD or no python3-pil: no scan pages tables"
fi
log "raw results in $OUT"
exit "$failed"
