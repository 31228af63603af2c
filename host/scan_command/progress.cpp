// The progress bar of pushscan scan: bytes read of the page's expected size, redrawn in place.
#include "host/scan_command/progress.h"

#include <unistd.h>

namespace pushscan::cli {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

ScanProgressBar MakeScanProgressBar() {
  ScanProgressBar bar;
  if (isatty(STDERR_FILENO) == 1) bar.out = stderr;
  return bar;
}

void DrawScanProgress(void* cookie, int page, long long done, long long expected) {
  auto* bar = static_cast<ScanProgressBar*>(cookie);
  if (bar->out == nullptr) return;
  if (page != bar->page) {
    if (bar->page != 0) std::fputc('\n', bar->out);
    bar->page = page;
    bar->shown = -1;
  }
  if (expected <= 0) {  // a height not known in advance: megabytes so far
    int megabytes = static_cast<int>(done >> 20);
    if (megabytes == bar->shown) return;
    bar->shown = megabytes;
    std::fprintf(bar->out, "\rpage %d  %d MB", page, megabytes);
  } else {
    int percent = static_cast<int>(done >= expected ? 100 : done * 100 / expected);
    if (percent == bar->shown) return;
    bar->shown = percent;
    int filled = percent * kBarWidth / 100;
    std::fprintf(bar->out, "\rpage %d [%.*s%*s] %3d%%", page, filled,
                 "##############################", kBarWidth - filled, "", percent);
  }
  std::fflush(bar->out);
}

void EndScanProgress(ScanProgressBar* bar) {
  if (bar->out != nullptr && bar->page != 0) std::fputc('\n', bar->out);
  bar->page = 0;
}

}  // namespace pushscan::cli
