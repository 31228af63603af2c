// The progress bar of pushscan scan on a terminal's stderr.
#pragma once

#include <cstdio>

namespace pushscan::cli {

struct ScanProgressBar {
  std::FILE* out = nullptr;  // null: no bar (stderr is not a terminal)
  int page = 0;
  int shown = -1;  // the percentage (or megabytes) last drawn
};

// A bar on stderr when it is a terminal, else one that draws nothing.
ScanProgressBar MakeScanProgressBar();

// The scanning library's progress callback; cookie is a ScanProgressBar.
void DrawScanProgress(void* cookie, int page, long long done, long long expected);

// Ends the bar's line, if one was drawn.
void EndScanProgress(ScanProgressBar* bar);

}  // namespace pushscan::cli
