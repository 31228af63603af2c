// Pages into one PDF document through cairo's PDF surface, as JPEG images (line art as a one-bit mask).
#pragma once

#include "scan/page_reader.h"
#include "scan/scan_status.h"

namespace pushscan::scan {

struct PdfWriter;

// A document written to fd as pages are added. *writer is null on failure.
ScanStatus OpenPdfWriter(int fd, PdfWriter** writer);

// One page whose size is the scan's size at its resolution (a 300 dpi A4 scan
// is an A4 page); a page without a resolution is taken at 72 dpi.
ScanStatus AddPdfPage(PdfWriter* writer, const ScanPage& page);

// Finishes the document and frees the writer; kScanOutputFailed when any
// write failed. Also the way to give up on a document.
ScanStatus ClosePdfWriter(PdfWriter* writer);

}  // namespace pushscan::scan
