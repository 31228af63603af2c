// One scan job: SANE session, lock, settings, the page loop, the writers, then the files placed.
#include "scan/scan_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "scan/device_choice.h"
#include "scan/ocr.h"
#include "scan/output_file.h"
#include "scan/output_names.h"
#include "scan/src/page_output.h"
#include "scan/src/page_reader.h"
#include "scan/src/scan_lock.h"
#include "scan/src/stall_watch.h"
#include "scan/src/thumbnail.h"

namespace pushscan::scan {
namespace {

// Tries at a free name when the base comes from the scan's time; the attempt number goes to
// OutputPaths.
constexpr int kNameAttempts = 100;
// A counter in the name counts from 001 past every scan already in the folder.
constexpr int kNamedAttempts = 100000;

// The open handle, for CancelScan from another thread; the lock keeps it from
// being closed while it is being cancelled.
std::mutex gActiveLock;
SANE_Handle gActive = nullptr;
// Set by CancelScan, looked at between the steps of a job and shared with PageOutput. RunScan
// clears it at its end and not at its start, so a cancel that comes while SANE is still starting
// is not lost.
std::atomic<bool> gCancelled{false};
bool gSaneUp = false;  // sane_init done, until EndScanning

void SetActive(SANE_Handle handle) {
  std::lock_guard<std::mutex> hold(gActiveLock);
  gActive = handle;
  // A cancel that came during sane_open found gActive null and could only set the flag; it is
  // passed on to the handle here.
  if (handle != nullptr && gCancelled.load()) sane_cancel(handle);
}

// The watchdog's way to stop a scanner that sends nothing.
void CancelActive() {
  // gCancelled is left alone, so a stall is not taken for the user's cancel.
  std::lock_guard<std::mutex> hold(gActiveLock);
  if (gActive != nullptr) sane_cancel(gActive);
}

std::string Reason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : ""; }

// What one run holds. RunScan fills it step by step, and Finish gives back whatever was taken,
// however far the run came.
struct Job {
  const ScanRequest* request = nullptr;
  ScanResult* result = nullptr;
  SANE_Handle handle = nullptr;
  ScanLock lock;
  std::string dir;
  std::string base;  // the output path without its extension
  std::string ext;
  std::vector<PendingFile> files;
  std::unique_ptr<PageOutput> output;
  StallWatch* watch = nullptr;
  ThumbnailBuilder thumbnail;  // of the first page kept
};

// Lives on ScanPage's stack, so it is valid only while ReadPage runs.
struct PageCookie {
  const ScanRequest* request;
  StallWatch* watch;
  int page;
};

void PageProgressTrampoline(void* cookie, long long done, long long expected) {
  auto* page = static_cast<PageCookie*>(cookie);
  // Before the check for a callback: the watchdog must hear of arriving data even when the caller
  // wants no progress.
  page->watch->Touch();
  if (page->request->progress == nullptr) return;
  page->request->progress(page->request->progressCookie, page->page, done, expected);
}

const char* Extension(OutputFormat format) {
  return format == OutputFormat::kPdf ? ".pdf" : format == OutputFormat::kPng ? ".png" : ".jpg";
}

ScanStatus Fail(Job* job, ScanStatus status, const std::string& detail) {
  job->result->detail = detail;
  return status;
}

// Where the files go, checked before the scanner moves.
ScanStatus PrepareOutput(Job* job) {
  const ScanRequest& request = *job->request;
  job->ext = Extension(request.format);
  if (!request.outputPath.empty()) {
    const std::string& path = request.outputPath;
    std::size_t slash = path.rfind('/');
    // "scan.pdf" gives ".", "/scan.pdf" gives "/" and "/tmp/scan.pdf" gives "/tmp".
    job->dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::size_t dot = path.rfind('.');
    // The dot must come after the first character of the file's name. In "/tmp/.scan" the slash is
    // at 4 and the dot at 5, not beyond 5, so the name has no extension and takes the format's. A
    // dot in a folder's name comes before the slash and does not count either.
    bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    job->base = hasExt ? path.substr(0, dot) : path;
    job->ext = hasExt ? path.substr(dot) : job->ext;
    struct stat info {};
    // lstat, so that a symbolic link counts as taken even when it points at nothing.
    if (lstat(path.c_str(), &info) == 0)
      return Fail(job, kScanOutputExists, path + " is already there");
    if (stat(job->dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return Fail(job, kScanOutputFailed, "there is no folder " + job->dir);
    }
    RemoveStalePendingFiles(job->dir);
    return kScanOk;
  }
  job->dir = request.outputDir;
  if (job->dir.empty() && DefaultScanDir(&job->dir) != kScanOk) {
    return Fail(job, kScanOutputFailed, "no documents folder: $HOME is not set");
  }
  if (MakeDirs(job->dir) != kScanOk)
    return Fail(job, kScanOutputFailed, "cannot create the folder " + job->dir + Reason(errno));
  RemoveStalePendingFiles(job->dir);
  job->base = job->dir + "/" + ScanStem(request.when != 0 ? request.when : std::time(nullptr));
  return kScanOk;
}

ScanStatus OpenDevice(Job* job) {
  const ScanRequest& request = *job->request;
  std::string detail;
  ScanStatus status = ChooseDevice({request.device, request.saneUsb, request.deviceSettingPlace},
                                   &job->result->device, &detail);
  if (status != kScanOk) return Fail(job, status, detail);
  // The lock comes before sane_open, so a job that finds the device held ends here, without
  // opening it.
  status = AcquireScanLock(job->result->device, &job->lock, &job->result->holderPid);
  if (status != kScanOk) return Fail(job, status, "");
  SANE_Handle handle = nullptr;
  SANE_Status opened = sane_open(job->result->device.c_str(), &handle);
  if (opened == SANE_STATUS_INVAL)
    return Fail(job, kScanNoDevice, UnknownDeviceDetail(job->result->device));
  if (opened != SANE_STATUS_GOOD) return Fail(job, ScanStatusFromSane(opened), "");
  // Stored at once: from here on Finish closes the handle, whatever fails later.
  job->handle = handle;
  SetActive(handle);
  return kScanOk;
}

// The first language of "deu+eng" whose OCR data is not installed; "" when none.
std::string MissingOcrLanguage(const std::string& languages) {
  // For "deu+eng" the first pass takes 0 to 3, "deu", and the second starts at 4, finds no plus
  // and takes the rest; start is then 8, past the size of 7. With <= a trailing plus gives an
  // empty name, which is checked too.
  for (std::size_t start = 0; start <= languages.size();) {
    std::size_t plus = std::min(languages.find('+', start), languages.size());
    std::string one = languages.substr(start, plus - start);
    if (!OcrLanguageAvailable(one)) return one;
    start = plus + 1;
  }
  return "";
}

// The page writers, OCR and the blank measure, ready before the scanner moves.
ScanStatus OpenOutput(Job* job) {
  const ScanRequest& request = *job->request;
  if (!request.ocrLanguage.empty()) {
    if (request.format != OutputFormat::kPdf)
      return Fail(job, kScanBadOption, "--ocr makes a searchable PDF: it needs --format pdf");
    if (!OcrEngineAvailable())
      return Fail(job, kScanBadOption,
                  "--ocr needs libtesseract (Debian: apt install libtesseract5)");
    std::string missing = MissingOcrLanguage(request.ocrLanguage);
    if (!missing.empty()) {
      return Fail(job, kScanBadOption,
                  "no OCR data for the language '" + missing + "' in " + OcrDataDir() +
                      " (Debian: apt install tesseract-ocr-" + missing + ")");
    }
  }
  PageOutputPlan plan{request.format, job->dir, request.ocrLanguage, request.blankInkPercent};
  // The output keeps the address of the job's file list, so the list must outlive it; the flag
  // lets a cancel reach its work.
  job->output = std::make_unique<PageOutput>(&job->files, &gCancelled);
  ScanStatus status = job->output->Open(plan);
  return status == kScanOk ? kScanOk : Fail(job, status, "OCR could not start");
}

// After a page's wait on the scanner: the watchdog's cancel is told as such.
ScanStatus Stalled(Job* job, int number) {
  return Fail(job, kScanStalled,
              "no data for " + std::to_string(job->watch->Seconds()) + " s on page " +
                  std::to_string(number));
}

// One page's rows from the scanner into its output; *kept is false for a blank page.
// A write's failure names the cause its last system call left in errno.
ScanStatus ScanPage(Job* job, int number, bool* kept) {
  // Cleared so that an old error is not named as the cause of this page's failure.
  errno = 0;
  PageSink* sink = nullptr;
  ScanStatus status = job->output->BeginPage(&sink);
  if (status != kScanOk) return Fail(job, status, "cannot write in " + job->dir + Reason(errno));
  PageCookie cookie{job->request, job->watch, number};
  PageRead read{job->result->resolution, PageProgressTrampoline, &cookie, job->dir};
  // Until a page is kept, its rows also make the notification's picture.
  const bool pictured = job->result->pages == 0;
  ThumbnailSink picture(&job->thumbnail);
  PageTee tee;
  tee.Add(sink);
  if (pictured) tee.Add(&picture);
  status = ReadPage(job->handle, read, &tee);
  // The watchdog times only the wait on the scanner; ending the page below may take long without
  // being a stall.
  job->watch->Disarm();
  // EndPage may overwrite errno, so the read's cause is saved first and errno cleared, which
  // leaves endError with EndPage's own cause.
  int error = errno;
  errno = 0;
  ScanStatus ended = job->output->EndPage(status, kept);  // a kept page's image is written here
  int endError = errno;
  // A page that was not kept leaves no picture, so the next one starts afresh.
  if (pictured && !*kept) job->thumbnail.Clear();
  // Asked before the read's status: the watchdog stops a read with sane_cancel, and the status
  // that follows would hide the real reason.
  if (job->watch->Stalled()) return Stalled(job, number);
  if (gCancelled.load()) return kScanCancelled;
  // The earlier failure is the one told: EndPage's result counts only when the read went well.
  if (status == kScanOk && ended != kScanOk) {
    status = ended;
    error = endError;
  }
  if (status == kScanOutputFailed)
    return Fail(job, status, "cannot write in " + job->dir + Reason(error));
  if (status != kScanOk) return Fail(job, status, "on page " + std::to_string(number));
  return kScanOk;
}

// Pages until the flatbed's one page is done or the feeder is empty.
ScanStatus ScanPages(Job* job) {
  bool feeder = SourceIsFeeder(job->handle);
  job->result->resolution = ReadResolution(job->handle);
  for (int number = 1;; ++number) {
    if (gCancelled.load()) return kScanCancelled;
    // Armed before sane_start, which may itself wait on the scanner, and left so until ScanPage
    // has read the page.
    job->watch->Arm();
    SANE_Status started = sane_start(job->handle);
    if (job->watch->Stalled()) return Stalled(job, number);
    // An empty feeder is the normal end only after a first page; on page 1 it is reported as an
    // error.
    if (started == SANE_STATUS_NO_DOCS && feeder && number > 1) return kScanOk;
    if (started != SANE_STATUS_GOOD)
      return gCancelled.load() ? kScanCancelled : ScanStatusFromSane(started);
    bool kept = false;
    ScanStatus status = ScanPage(job, number, &kept);
    if (status != kScanOk) return status;
    // ScanPage goes by the count of kept pages to know whether the picture is still to be made.
    ++(kept ? job->result->pages : job->result->blankPages);
    if (!feeder) return kScanOk;
  }
}

ScanStatus PlaceFiles(Job* job) {
  errno = 0;
  ScanStatus written = job->output->Finish();
  if (written == kScanCancelled) return written;
  if (written == kScanUnsupported)
    return Fail(job, written, "OCR could not load its language data");
  if (written != kScanOk) return Fail(job, written, "cannot write in " + job->dir + Reason(errno));
  if (job->files.empty()) return kScanOk;  // every page was blank
  const ScanRequest& request = *job->request;
  const bool named = request.outputPath.empty() && request.outputName;
  // A path the user gave is tried once and never varied; the other names move on to the next
  // attempt when taken.
  int attempts = !request.outputPath.empty() ? 1 : named ? kNamedAttempts : kNameAttempts;
  const int count = static_cast<int>(job->files.size());
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // With outputName the attempt goes into the name itself, so OutputPaths gets 0; otherwise
    // OutputPaths gets the attempt.
    std::vector<std::string> paths =
        named ? OutputPaths(job->dir + "/" + request.outputName(attempt), job->ext, count, 0)
              : OutputPaths(job->base, job->ext, count, attempt);
    ScanStatus status = PlacePendingFiles(&job->files, paths);
    if (status == kScanOk) {
      job->result->files = paths;
      job->thumbnail.MoveInto(job->result);
      return kScanOk;
    }
    // Only a taken name is worth another try; any other failure would meet the next name as well.
    if (status != kScanOutputExists)
      return Fail(job, status,
                  "cannot save in " + job->dir + Reason(PendingFilesError(job->files)));
  }
  const std::string first = named ? job->dir + "/" + request.outputName(0) : job->base;
  return Fail(job, kScanOutputExists, first + job->ext + " is already there");
}

void Finish(Job* job) {
  // The output goes first, since it was given the address of the files discarded next. This runs
  // after a success too, so DiscardPendingFile must leave placed files alone.
  job->output.reset();
  for (PendingFile& file : job->files) DiscardPendingFile(&file);
  if (job->handle != nullptr) {
    // Cleared under the lock before the close, so neither CancelScan nor the watchdog can cancel a
    // closed handle.
    SetActive(nullptr);
    sane_cancel(job->handle);
    sane_close(job->handle);
  }
  // Last, so that the next job to get the lock finds the device already closed.
  ReleaseScanLock(&job->lock);
}

}  // namespace

ScanStatus RunScan(const ScanRequest& request, ScanResult* result) {
  *result = ScanResult{};
  Job job;
  job.request = &request;
  job.result = result;
  SANE_Int version = 0;
  // SANE is started by the first job and stays up for later ones until EndScanning.
  if (!gSaneUp && sane_init(&version, nullptr) != SANE_STATUS_GOOD)
    return Fail(&job, kScanIoError, "SANE could not start");
  gSaneUp = true;
  StallWatch watch(request.stallSeconds, CancelActive);
  job.watch = &watch;
  ScanStatus status = PrepareOutput(&job);
  // Before OpenDevice, so a bad path or a missing OCR language is told without locking or opening
  // the scanner.
  if (status == kScanOk) status = OpenOutput(&job);
  if (status == kScanOk) status = OpenDevice(&job);
  if (status == kScanOk) {
    std::string detail;
    status = ApplyScanSettings(job.handle, request.settings, &detail, &result->notes);
    if (status != kScanOk) result->detail = detail;
  }
  if (status == kScanOk) status = ScanPages(&job);
  watch.Disarm();
  // A cancel after the last page still counts: no file has its final name yet.
  if (status == kScanOk && gCancelled.load()) status = kScanCancelled;
  if (status == kScanOk) status = PlaceFiles(&job);
  Finish(&job);
  gCancelled.store(false);  // a cancel ends one job, not the next
  // A failed job places no files, so it reports no pages either.
  if (status != kScanOk) result->pages = result->blankPages = 0;
  return status;
}

void EndScanning() {
  if (gSaneUp) sane_exit();
  // Lets a later RunScan start SANE again, and makes a second call here do nothing.
  gSaneUp = false;
}

void ExitAfterScan(int code) {
  // _exit runs no exit handlers or static destructors and flushes no stdio, so the buffers are
  // written out here.
  std::fflush(nullptr);
  _exit(code);
}

void CancelScan() {
  // The flag is set before the lock is taken: either this call finds the handle, or SetActive
  // finds the flag when it stores one. The mutex rules out calling this from a signal handler.
  gCancelled.store(true);
  std::lock_guard<std::mutex> hold(gActiveLock);
  if (gActive != nullptr) sane_cancel(gActive);
}

}  // namespace pushscan::scan
