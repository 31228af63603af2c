// One scan job from start to placed files: device, settings, pages, writers, output, lock, cancel.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "scan/scan_options.h"
#include "scan/scan_status.h"

namespace pushscan::scan {

enum class OutputFormat { kPdf, kPng, kJpeg };

// What --skip-blank takes when given no percentage: a page with a line of
// text has more ink than this, one with specks of dust less.
constexpr double kDefaultBlankInkPercent = 0.1;

// Bytes done of expected (0 when unknown) of page (from 1), as they arrive.
using ScanProgress = void (*)(void* cookie, int page, long long done, long long expected);

struct ScanRequest {
  std::string device;   // a SANE name; empty: the one at saneUsb
  std::string saneUsb;  // "libusb:BBB:DDD" handed over by pushscan watch
  // Where the owner names a scanner when none can be chosen (see DeviceWanted); empty: --device.
  std::string deviceSettingPlace;
  ScanSettings settings;
  OutputFormat format = OutputFormat::kPdf;
  std::string
      outputPath;  // the file (numbered for several images); empty: a dated name in outputDir
  std::string outputDir;  // empty: the documents folder + /Scans
  std::time_t when = 0;   // names the dated files
  // The name in outputDir, without extension, of try n (from 0), tried until
  // one is free; unset: the dated name, then -2, -3...
  std::function<std::string(int attempt)> outputName;
  std::string ocrLanguage;  // non-empty: a searchable PDF, read in this language ("eng")
  // >= 0: pages with less ink than this percentage of their area are dropped
  // (ink: darker than half-way, a 2 % margin left out); < 0 keeps every page.
  double blankInkPercent = -1;
  ScanProgress progress = nullptr;
  void* progressCookie = nullptr;
  int stallSeconds = 120;  // no data from the scanner this long cancels the job; 0: no limit
};

struct ScanResult {
  std::string device;              // the SANE name used
  std::vector<std::string> files;  // placed, in page order
  int pages = 0;                   // in the files
  int blankPages = 0;              // dropped as blank
  int resolution = 0;
  std::string detail;  // for a failure: what exactly, beyond ScanStatusMessage
  long holderPid = 0;  // for kScanLocked: the other scan's process when known
  // Values the scanner took other than asked ("option 'br-x': asked 5000, the
  // scanner took 200"), in the order set; also on success.
  std::vector<std::string> notes;
  // Page 1 at most 128 pixels on its longer side, 8-bit RGB rows of
  // thumbnailWidth * 3 bytes; empty when there is none.
  std::vector<unsigned char> thumbnailRgb;
  int thumbnailWidth = 0;
  int thumbnailHeight = 0;
};

// Runs the whole job. Files appear only when every page of the job is
// written: a failed or cancelled job leaves no file at all. A document
// feeder is read until it reports no more documents. SANE is initialised by
// the first job and stays so until EndScanning. A scanner that sends nothing
// for request.stallSeconds is cancelled: kScanStalled.
ScanStatus RunScan(const ScanRequest& request, ScanResult* result);

// Ends SANE (sane_exit) after RunScan. A backend that cancels its reader
// thread asynchronously can kill it while it holds the dynamic loader's lock;
// sane_exit and the process's exit then never return, so a caller says and
// saves everything before calling this.
void EndScanning();

// Ends the process with code once a job is over and everything is said:
// flushes stdio and ends without sane_exit or exit(), which unload the
// backends and wait on the dynamic loader's lock (see EndScanning).
[[noreturn]] void ExitAfterScan(int code);

// Cancels the running job (sane_cancel) and makes it end with
// kScanCancelled; a job not yet begun ends at once. From any thread other
// than the one running the job; not from a signal handler (it takes a lock).
// A cancel holds for one job: the next RunScan starts afresh.
void CancelScan();

}  // namespace pushscan::scan
