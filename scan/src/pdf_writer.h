// Pages into one PDF document through qpdf: each page's JPEG (line art: deflated bits) as its image, words as an invisible layer (private to scan/).
#pragma once

#include <string>

#include "scan/scan_status.h"
#include "scan/src/image_writers.h"
#include "scan/src/ocr_words.h"
#include "scan/src/page_sink.h"

namespace pushscan::scan {

struct PdfWriter;

// A document whose pages' encoded images wait in an unnamed temporary file in
// spoolDir until WritePdf; memory holds only qpdf's small objects. *writer is
// null on failure.
ScanStatus OpenPdfWriter(const std::string& spoolDir, const JpegSettings& jpeg, PdfWriter** writer);

// The sink of the next page's rows, the writer's own, until EndPdfPage: a
// baseline JPEG of the page, or for one-bit grey its bits deflated through
// qpdf's Flate pipeline, appended to the temporary file as the rows come.
PageSink* PdfPageSink(PdfWriter* writer);

// Ends the page whose rows went to PdfPageSink. keep: it becomes the
// document's next page, the scan's pixels at their resolution (width and
// height in points to the hundredth, the image filling the page; a page
// without a resolution is taken at 72 dpi), *index its number from 0.
// Not kept (blank, or its reading failed): its bytes are forgotten.
ScanStatus EndPdfPage(PdfWriter* writer, bool keep, int* index);

// The pages kept so far.
int PdfPageCount(const PdfWriter* writer);

// The TrueType program of a font without glyphs (libtesseract's pdf.ttf) for
// the text layer's font to embed; without one the font is named only, which
// viewers take without complaint but some name as missing.
void SetPdfLayerFont(PdfWriter* writer, std::string trueType);

// Lays the page's words under its image as invisible text; none: no layer.
ScanStatus SetPdfPageWords(PdfWriter* writer, int index, const OcrWords& words);

// The whole document to fd; kScanOutputFailed when a write or a read back fails.
ScanStatus WritePdf(PdfWriter* writer, int fd);

// Frees the writer and its temporary file; safe with null.
void ClosePdfWriter(PdfWriter* writer);

}  // namespace pushscan::scan
