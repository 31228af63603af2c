// A PDF that grows press by press: pages of further presses within a time (batch), or fronts then backs (manual duplex).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scan/scan_job.h"

namespace pushscan::scan {

struct DocumentJoin {
  // A press within this many seconds of the last one's save adds its pages
  // to that document; 0: off.
  int batchSeconds = 0;
  // A press scans the fronts, the next (within batchSeconds when set, else
  // kBacksSeconds) the backs, which are interleaved last first.
  bool manualDuplex = false;
  std::string key;  // whose document: a profile's name (letters, digits, - and _)
};

inline constexpr int kBacksSeconds = 900;

// True when the join adds anything to a scan.
bool JoinsPresses(const DocumentJoin& join);

// RunScan for a PDF whose pages may go into the document of the last press.
// That document is replaced at once by one with the new pages (the earlier
// copied as they are), so that it is a whole PDF at every moment; only a
// document left as the last press left it is joined, else a new one starts.
// The state lives in $XDG_RUNTIME_DIR/pushscan (else in the folder), locked
// while a press is on it, so that presses take turns. A failed press leaves
// the document as it was. result->pages: this press's pages.
ScanStatus RunJoinedScan(const ScanRequest& request, const DocumentJoin& join, ScanResult* result);

// The order of the joined document's pages: (from added, index) for each.
// Appended: every page of base, then every page of added. Interleaved: after
// each front (base) its back, the backs taken from added last first (a
// stack of sheets turned over); pages left over by a count that differs come
// at the end (backs still last first).
std::vector<std::pair<bool, int>> JoinOrder(int base, int added, bool interleave);

}  // namespace pushscan::scan
