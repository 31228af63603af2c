// One page read from SANE, its rows handed to a sink as they arrive (private to scan/).
#pragma once

#include <string>

#include <sane/sane.h>

#include "scan/scan_status.h"
#include "scan/src/page_sink.h"

namespace pushscan::scan {

// Called as bytes arrive: done of expected (expected 0 when the height is not
// known in advance, as with hand scanners).
using PageProgress = void (*)(void* cookie, long long done, long long expected);

struct PageRead {
  int resolution = 0;  // handed on in the sink's format
  PageProgress progress = nullptr;
  void* cookie = nullptr;
  std::string spoolDir;  // where a page that cannot stream waits (see ReadPage)
};

// After sane_start has succeeded: reads the frame (three frames for a
// three-pass colour scanner, each after its own sane_start) to its end and
// hands its rows to sink.
//
// A frame of known height streams: each row goes to the sink as it arrives,
// nothing of the page is held. A frame that ends early is made up to its
// announced height with white rows (the encoders have been told the height
// and the paper is white there); rows beyond it are dropped. One that ends
// before its first row is kScanEof.
//
// A frame whose height is unknown until its end (SANE lines -1, as hand
// scanners give) and the three frames of a three-pass scanner are first
// written to an unnamed temporary file in spoolDir, at most 2 GiB
// (kScanNoMemory beyond), then handed to the sink row by row: the encoders
// need the height before the first row, and a colour row needs all three
// frames. Memory stays a few rows; the disk holds the raw page meanwhile.
ScanStatus ReadPage(SANE_Handle handle, const PageRead& read, PageSink* sink);

}  // namespace pushscan::scan
