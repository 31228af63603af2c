// Pages into one PDF document streamed by PoDoFo: each page's JPEG (line art: deflated bits) as its image, words as an invisible layer (private to scan/).
#pragma once

#include <string>

#include "scan/scan_status.h"
#include "scan/src/image_writers.h"
#include "scan/src/ocr_words.h"
#include "scan/src/page_sink.h"

namespace pushscan::scan {

struct PdfWriter;

// A document written to fd as it grows: a page's encoded image waits in an
// unnamed temporary file in spoolDir until the page ends, then goes to fd in
// pieces; memory holds only the small objects that are written at the end
// (pages, fonts, the cross-reference table). *writer is null on failure.
ScanStatus OpenPdfWriter(const std::string& spoolDir, const JpegSettings& jpeg, int fd,
                         PdfWriter** writer);

// The sink of the next page's rows, the writer's own, until EndPdfPage: a
// baseline JPEG of the page, or for one-bit grey its bits turned to PDF's
// 0-is-black, appended to the temporary file as the rows come.
PageSink* PdfPageSink(PdfWriter* writer);

// Ends the page whose rows went to PdfPageSink. keep: it becomes the
// document's next page, the scan's pixels at their resolution (width and
// height in points to the hundredth, the image filling the page; a page
// without a resolution is taken at 72 dpi), *index its number from 0.
// Its image is written to fd at once (the line art's bits deflated on the
// way). Not kept (blank, or its reading failed): its bytes are forgotten.
ScanStatus EndPdfPage(PdfWriter* writer, bool keep, int* index);

// The pages kept so far.
int PdfPageCount(const PdfWriter* writer);

// The TrueType program of a font without glyphs (libtesseract's pdf.ttf) for
// the text layer's font to embed; without one the font is named only, which
// viewers take without complaint but some name as missing.
void SetPdfLayerFont(PdfWriter* writer, std::string trueType);

// Lays the page's words under its image as invisible text; none: no layer.
// Any time before FinishPdf.
ScanStatus SetPdfPageWords(PdfWriter* writer, int index, const OcrWords& words);

// The rest of the document to fd (pages, fonts, cross-reference table,
// trailer), flushed; kScanOutputFailed when a write or a read back fails.
ScanStatus FinishPdf(PdfWriter* writer);

// Frees the writer and its temporary file; safe with null. Unfinished, what
// was written to fd is no document: the caller discards it.
void ClosePdfWriter(PdfWriter* writer);

}  // namespace pushscan::scan
