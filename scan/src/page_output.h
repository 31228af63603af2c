// Where a job's pages go while they stream: the format's encoder, the blank meter, the OCR copy (private to scan/).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "scan/output_file.h"
#include "scan/scan_job.h"
#include "scan/src/page_sink.h"

namespace pushscan::scan {

struct PageOutputPlan {
  OutputFormat format = OutputFormat::kPdf;
  std::string dir;              // the files' folder, also for their temporary bytes
  std::string ocrLanguage;      // empty: no OCR (PDF only)
  double blankInkPercent = -1;  // below this much ink a page is dropped; < 0: none is
};

// Files are made in *files (PendingFile, placed by the caller): one per page
// for PNG and JPEG, one document for PDF, written by Finish.
class PageOutput {
 public:
  // *cancelled (the job's cancel) stops the OCR and makes Finish kScanCancelled.
  PageOutput(std::vector<PendingFile>* files, const std::atomic<bool>* cancelled);
  ~PageOutput();
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;

  // Starts the OCR worker (its language loads while the scanner starts).
  ScanStatus Open(const PageOutputPlan& plan);
  // The sink for the next page's rows (the output's own, until EndPage).
  ScanStatus BeginPage(PageSink** sink);
  // After the page's reading ended with read. *kept is false for a page
  // dropped as blank, and for a failed one.
  ScanStatus EndPage(ScanStatus read, bool* kept);
  // PDF: the OCR finished and the document written; no file at all when no
  // page was kept. A cancel while the OCR ends: kScanCancelled, nothing written.
  ScanStatus Finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pushscan::scan
