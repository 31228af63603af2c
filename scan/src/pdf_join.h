// One PDF from the pages of two: appended, or interleaved as fronts and backs (private to scan/).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "scan/scan_status.h"

namespace pushscan::scan {

// The order of the joined document's pages: (from added, index) for each.
// Appended: every page of base, then every page of added. Interleaved: after
// each front (base) its back, the backs taken from added last first (a
// stack of sheets turned over); pages left over by a count that differs come
// at the end, in their own order.
std::vector<std::pair<bool, int>> JoinOrder(int base, int added, bool interleave);

// Writes to fd the PDF of base's pages and added's (a file) in JoinOrder.
// The pages are copied as they are, their streams never decoded or encoded
// again. *pages: the pages written. kScanOutputFailed with *detail when a
// PDF does not read or the write fails.
ScanStatus JoinPdf(FILE* base, const std::string& added, bool interleave, int fd, int* pages,
                   std::string* detail);

// The pages of a PDF, -1 when it does not read.
int CountPdfPages(const std::string& path);

}  // namespace pushscan::scan
