// One PDF from the pages of two: appended, or interleaved as fronts and backs (private to scan/).
#pragma once

#include <cstdio>
#include <string>

#include "scan/document_batch.h"
#include "scan/scan_status.h"

namespace pushscan::scan {

// Writes to fd the PDF of base's pages and added's (a file) in JoinOrder.
// The pages are copied as they are, their streams never decoded or encoded
// again. *pages: the pages written. kScanOutputFailed with *detail when a
// PDF does not read or the write fails.
ScanStatus JoinPdf(FILE* base, const std::string& added, bool interleave, int fd, int* pages,
                   std::string* detail);

// The pages of a PDF, -1 when it does not read.
int CountPdfPages(const std::string& path);

}  // namespace pushscan::scan
