// pushscan scan: one scan on SANE into a PDF, PNG or JPEG file that appears only when complete.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "host/cli/json_writer.h"
#include "host/cli/printable.h"
#include "host/commands.h"
#include "host/device/holder.h"
#include "host/device/sane_usb_name.h"
#include "host/scan_command/notify.h"
#include "host/scan_command/options.h"
#include "host/scan_command/profile_command.h"
#include "host/scan_command/profile_request.h"
#include "host/scan_command/progress.h"
#include "host/scan_command/watch_release.h"
#include "scan/output_file.h"
#include "scan/scan_job.h"

namespace pushscan::cli {
namespace {

constexpr char kScanSynopsis[] =
    "pushscan scan [--profile NAME | --profile-for-press]\n"
    "              [--device NAME] [--format pdf|png|jpeg] [--resolution DPI]\n"
    "              [--mode color|gray|lineart] [--source flatbed|adf|duplex]\n"
    "              [--output FILE | --dir DIR] [--option NAME=VALUE]... [--stall-timeout SECONDS]\n"
    "              [--ocr LANG] [--skip-blank[=PERCENT]] [--notify] [--json]";

constexpr char kScanBody[] =
    R"(Scans through SANE and saves the scan. The file appears only once it is
complete: a failed or cancelled scan (SIGINT, SIGTERM; a second signal ends
pushscan at once, should the scanner not let go) leaves no file, and pushscan
never replaces a file that is already there. The saved file's path
is printed on stdout, one line per file.

  --profile NAME      scan with that profile of the settings file
                      (man 5 pushscan.toml; pushscan config shows them), then
                      run its command (its failure: status 1, the files
                      stay); the options below, given beside it, replace its
                      values
  --profile-for-press the profile of the press's button: the [button] line
                      of $PUSHSCAN_PRESS_CODE, which pushscan watch sets, else
                      the default button's
  --device NAME       the SANE device name (as `scanimage -L` lists them, or
                      a backend's bare name such as test); default: the
                      scanner at $PUSHSCAN_SANE_USB, which pushscan watch sets
                      for its action (libusb:BBB:DDD), else the only scanner
                      SANE sees; a running pushscan watch whose device NAME
                      names releases it for the scan, and takes it back after
  --format FMT        pdf (default; one document for all pages), png or jpeg
                      (one file per page); --output's extension (.pdf, .png,
                      .jpg or .jpeg) also says it, and must agree with it
  --resolution DPI    dots per inch (default: 300, or the nearest the
                      scanner offers)
  --mode MODE         color (default, when the scanner offers it), gray or
                      lineart
  --source SOURCE     flatbed, adf (the document feeder, read until empty) or
                      duplex (both sides); default: the scanner's own
  --output FILE       the file to write, in a folder that is there; with
                      several pages of png or jpeg, FILE's name gets -p01,
                      -p02... before its extension
  --dir DIR           the folder for a file named by the date and time, as
                      scan-2024-12-18-143005.pdf (default: your documents
                      folder + /Scans, created when missing)
  --option NAME=VALUE set any option of the scanner's backend by its SANE
                      name, after the options above, in the order given
                      (e.g. --option br-y=297 --option test-picture=Grid);
                      a value the scanner takes otherwise (its nearest step,
                      its largest) is said on stderr
  --stall-timeout SECONDS
                      cancel the scan when the scanner sends nothing for
                      this long (default 120; 0: wait for ever)
  --ocr LANG          make the PDF searchable: OCR (tesseract) reads each
                      page in language LANG (eng, deu, deu+eng...; its data
                      comes in Debian's tesseract-ocr-LANG) and lays the
                      words, invisible, under the page's image
  --skip-blank[=PERCENT]
                      drop pages with less ink than PERCENT of their area
                      (default 0.1; a 2 % margin is not counted), such as
                      the empty backs of a duplex job; stderr says how many
  --notify            show a desktop notification when done or failed
                      (skipped when there is no desktop session)
  --json              print one JSON object with the fields files, pages,
                      blank_pages, seconds, device, resolution, format; when the scan
                      failed: error, status, name, detail instead of files
                      and pages
  -h, --help          show this text

A progress bar is drawn on stderr when it is a terminal. A failure is one
plain message on stderr with what to do about it, and status 1; status 2 for
bad usage, a settings file that cannot be read or holds an error (named as
FILE:LINE:COLUMN), a value or option the scanner does not have, or an
--output or --dir that is missing or not of its kind.
)";

constexpr CommandHelp kScanHelp = {"scan", kScanSynopsis, kScanBody};

const char* FormatName(scan::OutputFormat format) {
  return format == scan::OutputFormat::kPdf   ? "pdf"
         : format == scan::OutputFormat::kPng ? "png"
                                              : "jpeg";
}

std::atomic<bool> gScanEnded{false};

// A second signal while a cancel is under way: the backend is not letting go.
void AbandonAtOnce(int) {
  if (gScanEnded.load()) return;  // the waiter being woken at the end
  static constexpr char kAbandoned[] =
      "pushscan scan: abandoned at the second signal; no file was saved\n";
  scan::RemovePendingFilesAtOnce();  // the hidden names of a file system without O_TMPFILE
  ssize_t written = write(STDERR_FILENO, kAbandoned, sizeof kAbandoned - 1);
  (void)written;
  _exit(kExitFailure);
}

// SIGINT and SIGTERM cancel the scan. They are blocked in every thread (the
// backend's reader threads inherit the mask, and some backends reset the
// handlers of their own) and taken by one thread that waits for them. Once
// one came, that thread takes the next itself: a backend stuck in its cancel
// would otherwise keep the command from ever ending. No file is linked in
// until the scan is complete, and a hidden temporary name is removed before
// ending, so ending at once leaves none.
class SignalCanceller {
 public:
  SignalCanceller() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &old_);
    waiter_ = std::thread([this] { Wait(); });
  }
  ~SignalCanceller() {
    gScanEnded.store(true);
    pthread_kill(waiter_.native_handle(), SIGINT);
    waiter_.join();
    if (abandoning_) {
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalCanceller(const SignalCanceller&) = delete;
  SignalCanceller& operator=(const SignalCanceller&) = delete;

 private:
  void Wait() {
    int taken = 0;
    if (sigwait(&signals_, &taken) != 0 || gScanEnded.load()) return;
    struct sigaction abandon {};
    abandon.sa_handler = AbandonAtOnce;
    sigaction(SIGINT, &abandon, nullptr);
    sigaction(SIGTERM, &abandon, nullptr);
    abandoning_ = true;  // read by the destructor after the join
    pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
    scan::CancelScan();
    while (!gScanEnded.load()) pause();
  }
  sigset_t signals_{};
  sigset_t old_{};
  bool abandoning_ = false;
  std::thread waiter_;
};

// Who has the scanner's USB node open, for a busy scanner named libusb:BBB:DDD.
std::string BusyHolder(const std::string& device) {
  std::uint8_t bus = 0, address = 0;
  if (!ParseSaneUsbName(device, &bus, &address)) return "";
  return DescribeHolders(FindDeviceHolders(DeviceNodePath(bus, address)));
}

// Our own refusals carry their whole story in detail; a scanner's status gets
// its plain message, then where it happened.
std::string FailureText(scan::ScanStatus status, const scan::ScanResult& result) {
  bool ownDetail = status == scan::kScanBadOption || status == scan::kScanNoDevice ||
                   status == scan::kScanOutputFailed || status == scan::kScanOutputExists;
  if (ownDetail && !result.detail.empty()) return result.detail;
  std::string text = scan::ScanStatusMessage(status);
  if (status == scan::kScanLocked && result.holderPid > 0) {
    text += " (pushscan process " + std::to_string(result.holderPid) + ")";
  }
  if (status == scan::kScanDeviceBusy) {
    std::string holder = BusyHolder(result.device);
    if (!holder.empty()) text += " (held by " + holder + ")";
  }
  if (!result.detail.empty()) text += " (" + result.detail + ")";
  return text;
}

std::string Folder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool PrintResult(const ScanCommandOptions& options, scan::ScanStatus status,
                 const scan::ScanResult& result, double seconds) {
  Json out;
  if (status == scan::kScanOk) {
    Json files = Json::array();
    for (const std::string& file : result.files) files.push_back(JsonText(file));
    out["files"] = std::move(files);
    out["pages"] = result.pages;
    out["blank_pages"] = result.blankPages;
  } else {
    out["error"] = scan::ScanStatusMessage(status);
    out[json_key::kStatus] = static_cast<int>(status);
    out[json_key::kName] = scan::ScanStatusName(status);
    out["detail"] = JsonText(result.detail);
  }
  out["seconds"] = static_cast<double>(static_cast<long long>(seconds * 1000 + 0.5)) / 1000;
  out[json_key::kDevice] = JsonText(result.device);
  out["resolution"] = result.resolution;
  out["format"] = FormatName(options.request.format);
  return PrintJson(kScanHelp, out);
}

// The pages --skip-blank dropped, on stderr.
void SayBlankPages(const scan::ScanResult& result) {
  if (result.blankPages == 0) return;
  std::string count = std::to_string(result.blankPages) +
                      (result.blankPages == 1 ? " blank page" : " blank pages") + " dropped";
  std::fprintf(stderr, "pushscan scan: %s%s\n", count.c_str(),
               result.files.empty() ? "; every page was blank, no file saved" : "");
}

bool PrintFiles(const scan::ScanResult& result) {
  std::string out;
  for (const std::string& file : result.files) out += Printable(file) + "\n";
  return WriteOut(kScanHelp, out);
}

void Notify(scan::ScanStatus status, const scan::ScanResult& result) {
  if (status == scan::kScanOk && result.files.empty()) {
    NotifyDesktop("Scan: every page was blank", "no file was saved");
  } else if (status == scan::kScanOk) {
    std::string first = result.files.front();
    std::string more =
        result.files.size() > 1 ? " and " + std::to_string(result.files.size() - 1) + " more" : "";
    NotifySaved("Scan saved: " + first.substr(first.rfind('/') + 1) + more, "in " + Folder(first),
                result);
  } else {
    NotifyDesktop("Scan failed", FailureText(status, result));
  }
}

// The status of a failed scan, with its message said.
int SayFailure(scan::ScanStatus status, const scan::ScanResult& result) {
  // The text holds SANE's strings, device and process names: escaped for the terminal.
  std::string text = Printable(FailureText(status, result));
  return status == scan::kScanBadOption ? InputError(kScanHelp, text) : Failure(kScanHelp, text);
}

// The profile's command once the files are saved; its failure is said, the files stay.
bool RunCommandAfter(const std::string& command, const std::string& profile,
                     const scan::ScanResult& result) {
  if (command.empty() || result.files.empty()) return true;  // nothing saved: every page blank
  std::string failed = RunAfterScan(command, result.files);
  if (failed.empty()) return true;
  Failure(kScanHelp, "the command of [profile." + profile + "] " + failed + "; the scan is saved");
  return false;
}

}  // namespace

int RunScan(int argc, char** argv) {
  ScanCommandOptions options;
  if (std::optional<int> stop = ParseScanOptions(argc, argv, kScanHelp, &options)) return *stop;
  const char* saneUsb = std::getenv("PUSHSCAN_SANE_USB");
  options.request.saneUsb = saneUsb != nullptr ? saneUsb : "";
  std::string command, profile;
  if (std::optional<int> stop = UseProfile(kScanHelp, &options, &command, &profile)) return *stop;
  ScanProgressBar bar = MakeScanProgressBar();
  options.request.progress = DrawScanProgress;
  options.request.progressCookie = &bar;
  auto start = std::chrono::steady_clock::now();
  WatchRelease release;
  const std::string asked =
      release.Ask(options.request.device, ReleaseSecondsFor(options.request.stallSeconds));
  if (!asked.empty()) Note(kScanHelp, asked);
  scan::ScanResult result;
  scan::ScanStatus status;
  {
    SignalCanceller canceller;
    status = scan::JoinsPresses(options.join)
                 ? scan::RunJoinedScan(options.request, options.join, &result)
                 : scan::RunScan(options.request, &result);
  }
  EndScanProgress(&bar);
  release.End();  // before the command after: the device is free for watch again
  for (const std::string& note : result.notes) Note(kScanHelp, note);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bool printed = options.json ? PrintResult(options, status, result, seconds)
                              : status != scan::kScanOk || PrintFiles(result);
  if (status == scan::kScanOk) SayBlankPages(result);
  const bool ran = status != scan::kScanOk || RunCommandAfter(command, profile, result);
  if (options.notify) Notify(status, result);
  const int code = status != scan::kScanOk ? SayFailure(status, result)
                   : printed && ran        ? kExitOk
                                           : kExitFailure;
  // Everything is said and saved: end without sane_exit and exit(), which would
  // unload the backends and can wait for ever on the dynamic loader's lock.
  scan::ExitAfterScan(code);
}

}  // namespace pushscan::cli
