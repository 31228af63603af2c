// OCR of a job's pages on a thread of its own, one page at a time, beside the scanning (private to scan/).
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "scan/scan_status.h"
#include "scan/src/grey_copy.h"
#include "scan/src/ocr_words.h"

namespace pushscan::scan {

// The worker holds at most one page: Submit waits while it is still reading
// the one before, so a job holds two grey copies at most (the one being
// read and the one being made), however many pages it has.
class OcrWorker {
 public:
  OcrWorker() = default;
  ~OcrWorker();  // stops: a page being read is given up
  OcrWorker(const OcrWorker&) = delete;
  OcrWorker& operator=(const OcrWorker&) = delete;

  // Starts the thread, which loads the language (a valid name) first.
  // A page being read is given up as soon as *cancelled is true.
  ScanStatus Start(const std::string& language, const std::atomic<bool>* cancelled);
  // Hands page index over. kScanUnsupported when the language would not load.
  ScanStatus Submit(int index, GreyImage image);
  // Waits for every page; *words by page index (pages without words absent).
  ScanStatus Finish(std::map<int, OcrWords>* words);
  // True once the worker is stopping or the job is cancelled.
  bool GiveUp() const { return cancel_.load() || (cancelled_ != nullptr && cancelled_->load()); }

 private:
  void Run(std::string language);
  std::mutex lock_;
  std::condition_variable changed_;
  std::thread thread_;
  bool stopping_ = false;
  std::atomic<bool> cancel_{false};               // tells tesseract to give up the page
  const std::atomic<bool>* cancelled_ = nullptr;  // the job's cancel
  bool failed_ = false;                           // the language did not load
  bool busy_ = false;                             // a page is waiting or being read
  int index_ = -1;
  GreyImage image_;
  std::map<int, OcrWords> words_;
};

}  // namespace pushscan::scan
