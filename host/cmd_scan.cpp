// pushscan scan: one scan on SANE into a PDF, PNG or JPEG file that appears only when complete.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/cli_util.h"
#include "host/cmd_scan_notify.h"
#include "host/cmd_scan_options.h"
#include "host/cmd_scan_progress.h"
#include "host/commands.h"
#include "scan/scan_job.h"

namespace pushscan::cli {
namespace {

// Runs one scan from the command line and reports how it went. RunScan parses the options into a
// request, adds the device hint from the environment and the progress callback, installs the
// signal handlers and then blocks in scan::RunScan. The resulting status and ScanResult go to
// Report, which picks the form for stdout, stderr and the desktop notification. Signals act only
// through scan::CancelScan, so a cancelled scan comes back along the same path as any other
// failure.
constexpr char kScanHelp[] = R"(usage: pushscan scan [--device NAME] [--format pdf|png|jpeg] [--resolution DPI]
                     [--mode color|gray|lineart] [--source flatbed|adf|duplex]
                     [--output FILE | --dir DIR] [--option NAME=VALUE]...
                     [--notify] [--json]

Scans through SANE and saves the scan. The file appears only once it is
complete: a failed or cancelled scan (SIGINT, SIGTERM) leaves no file, and
pushscan never replaces a file that is already there. The saved file's path
is printed on stdout, one line per file.

  --device NAME       the SANE device name (as `scanimage -L` lists them, or
                      a backend's bare name such as test); default: the
                      scanner at $PUSHSCAN_SANE_USB, which pushscan watch sets
                      for its action (libusb:BBB:DDD)
  --format FMT        pdf (default; one document for all pages), png or jpeg
                      (one file per page); --output's extension also says it
  --resolution DPI    dots per inch (default: 300, or the nearest the
                      scanner offers)
  --mode MODE         color (default, when the scanner offers it), gray or
                      lineart
  --source SOURCE     flatbed, adf (the document feeder, read until empty) or
                      duplex (both sides); default: the scanner's own
  --output FILE       the file to write; with several pages of png or jpeg,
                      FILE's name gets -p01, -p02... before its extension
  --dir DIR           the folder for a file named by the date and time, as
                      scan-2024-12-18-143005.pdf (default: your documents
                      folder + /Scans, created when missing)
  --option NAME=VALUE set any option of the scanner's backend by its SANE
                      name, after the options above, in the order given
                      (e.g. --option br-y=297 --option test-picture=Grid)
  --notify            show a desktop notification when done or failed
                      (skipped when there is no desktop session)
  --json              print one JSON object with the fields files, pages,
                      seconds, device, resolution, format (or error, status
                      and detail when the scan failed)
  -h, --help          show this text

A progress bar is drawn on stderr when it is a terminal.
Exit status: 0 saved, 1 the scan failed (the message says why and what to
do), 2 bad options.
)";

// Any value other than kPdf and kPng reads as "jpeg", so a new output format needs its own case
// here.
const char* FormatName(scan::OutputFormat format) {
  return format == scan::OutputFormat::kPdf ? "pdf" : format == scan::OutputFormat::kPng ? "png" : "jpeg";
}

// Runs in signal context, so whatever CancelScan does has to stay async-signal-safe. Reporting is
// left to the normal return of scan::RunScan.
void OnSignal(int) { scan::CancelScan(); }

// SIGINT and SIGTERM cancel the scan; without SA_RESTART a blocked read returns.
void CatchSignals() {
  // The empty braces zero sa_flags, and that is what leaves SA_RESTART off.
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Our own refusals carry their whole story in detail; a scanner's status gets
// its plain message, then where it happened.
std::string FailureText(scan::ScanStatus status, const scan::ScanResult& result) {
  // With these four statuses the detail is already a full sentence for people and replaces the
  // general message. If it is empty, the general message below is used after all.
  bool ownDetail = status == scan::kScanBadOption || status == scan::kScanNoDevice ||
                   status == scan::kScanOutputFailed || status == scan::kScanOutputExists;
  if (ownDetail && !result.detail.empty()) return result.detail;
  std::string text = scan::ScanStatusMessage(status);
  // The process id is added only when it is known, that is above zero. With holder 4312 and a
  // detail, the text reads: message (pushscan process 4312) (detail).
  if (status == scan::kScanLocked && result.holderPid > 0) {
    text += " (pushscan process " + std::to_string(result.holderPid) + ")";
  }
  if (!result.detail.empty()) text += " (" + result.detail + ")";
  return text;
}

// Works on the text alone, without asking the file system: "/tmp/a.pdf" gives "/tmp", "/a.pdf"
// gives "/" and "a.pdf" gives ".".
std::string Folder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The object starts with files and pages on success, or with error, status and detail on failure;
// the fields after that are common to both. Each branch writes at least one field, so the comma
// before seconds is correct either way.
void PrintJson(const ScanCommandOptions& options, scan::ScanStatus status, const scan::ScanResult& result,
               double seconds) {
  std::string out = "{";
  if (status == scan::kScanOk) {
    out += "\"files\":[";
    for (std::size_t i = 0; i < result.files.size(); ++i) out += (i ? "," : "") + JsonString(result.files[i]);
    out += "],\"pages\":" + std::to_string(result.pages);
  } else {
    out += "\"error\":" + JsonString(scan::ScanStatusMessage(status)) +
           ",\"status\":" + JsonString(scan::ScanStatusName(status)) + ",\"detail\":" + JsonString(result.detail);
  }
  char secondsText[32];
  // Three decimals, so 12.34567 seconds appear as 12.346, as a bare JSON number.
  std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);
  out += std::string(",\"seconds\":") + secondsText + ",\"device\":" + JsonString(result.device) +
         ",\"resolution\":" + std::to_string(result.resolution) +
         ",\"format\":" + JsonString(FormatName(options.request.format)) + "}\n";
  std::fputs(out.c_str(), stdout);
}

// stdout carries only the result: the JSON object, or one path per line. A failure is also told on
// stderr, in JSON mode too, so without --json a failed scan leaves stdout empty.
void Report(const ScanCommandOptions& options, scan::ScanStatus status, const scan::ScanResult& result,
            double seconds) {
  if (options.json) {
    PrintJson(options, status, result, seconds);
  } else if (status == scan::kScanOk) {
    for (const std::string& file : result.files) std::printf("%s\n", file.c_str());
  }
  if (status != scan::kScanOk) std::fprintf(stderr, "pushscan scan: %s\n", FailureText(status, result).c_str());
  if (!options.notify) return;
  if (status == scan::kScanOk) {
    std::string first = result.files.empty() ? "" : result.files.front();
    std::string more = result.files.size() > 1 ? " and " + std::to_string(result.files.size() - 1) + " more" : "";
    // When the path has no slash, rfind gives npos and adding 1 wraps to 0, so the whole name is
    // kept. Three files from /d starting with s-p01.png give "Scan saved: s-p01.png and 2 more"
    // and "in /d".
    NotifyDesktop("Scan saved: " + first.substr(first.rfind('/') + 1) + more, "in " + Folder(first));
  } else {
    NotifyDesktop("Scan failed", FailureText(status, result));
  }
}

}  // namespace

int RunScan(int argc, char** argv) {
  ScanCommandOptions options;
  std::string error;
  if (!ParseScanOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "pushscan scan: %s (see pushscan scan --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kScanHelp, stdout);
    return kExitOk;
  }
  const char* saneUsb = std::getenv("PUSHSCAN_SANE_USB");
  // getenv returns null for an unset variable, and a std::string must not be built from null, so
  // unset becomes the empty string.
  options.request.saneUsb = saneUsb != nullptr ? saneUsb : "";
  ScanProgressBar bar = MakeScanProgressBar();
  options.request.progress = DrawScanProgress;
  // The cookie is the address of a local, so the bar must outlive the scan; it does, because
  // scan::RunScan returns before this function ends.
  options.request.progressCookie = &bar;
  CatchSignals();
  // The steady clock does not jump when the system time is set, so the duration stays right during
  // a long scan.
  auto start = std::chrono::steady_clock::now();
  scan::ScanResult result;
  // The scan:: prefix is needed: an unqualified RunScan would name this command function.
  scan::ScanStatus status = scan::RunScan(options.request, &result);
  // The bar is ended before Report writes, so that its line and a failure message do not run
  // together on stderr.
  EndScanProgress(&bar);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(options, status, result, seconds);
  return status == scan::kScanOk ? kExitOk : kExitFailure;
}

}  // namespace pushscan::cli
