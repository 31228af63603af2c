// Reading one page from SANE: parameters, the read loop, three-pass frames woven into one RGB page.
#include "scan/page_reader.h"

#include <algorithm>

namespace pushscan::scan {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A height the scanner does not know grows the page up to this bound.
constexpr std::size_t kMaxPageBytes = std::size_t{2} << 30;

struct Progress {
  PageProgress report;
  void* cookie;
  long long base;      // bytes of earlier frames of the same page
  long long expected;  // of the whole page
};

// A backend that keeps answering reads with nothing is taken for a stuck one.
constexpr int kMaxEmptyReads = 10000;

// A read into buffer of at most room bytes; *got is what arrived, *ended says
// the frame is over.
ScanStatus ReadSome(SANE_Handle handle, std::uint8_t* buffer, std::size_t room, std::size_t* got,
                    bool* ended) {
  SANE_Int length = 0;
  auto want = static_cast<SANE_Int>(std::min(kReadChunk, room));
  SANE_Status status = sane_read(handle, buffer, want, &length);
  *got = status == SANE_STATUS_GOOD
             ? static_cast<std::size_t>(std::clamp<SANE_Int>(length, 0, want))
             : 0;
  *ended = status == SANE_STATUS_EOF;
  return status == SANE_STATUS_GOOD || status == SANE_STATUS_EOF ? kScanOk
                                                                 : ScanStatusFromSane(status);
}

// Reads one frame until EOF into frame, sized by the parameters. It grows only
// when more arrives than they said (or they did not know the height): the
// read that finds the end of a full frame goes to a small spare buffer.
ScanStatus ReadFrame(SANE_Handle handle, const SANE_Parameters& params, Progress* progress,
                     std::vector<std::uint8_t>* frame) {
  std::size_t expected =
      params.lines > 0 ? static_cast<std::size_t>(params.bytes_per_line) * params.lines : 0;
  frame->assign(std::max(expected, kReadChunk), 0);
  std::size_t used = 0;
  std::uint8_t spare[4096];
  for (int empty = 0;;) {
    std::size_t got = 0;
    bool full = used == frame->size(), ended = false;
    ScanStatus status =
        full ? ReadSome(handle, spare, sizeof spare, &got, &ended)
             : ReadSome(handle, frame->data() + used, frame->size() - used, &got, &ended);
    if (status != kScanOk) return status;
    if (ended) break;
    if (got == 0) {
      if (++empty == kMaxEmptyReads) return kScanIoError;
      continue;
    }
    empty = 0;
    if (full) {
      if (frame->size() >= kMaxPageBytes) return kScanNoMemory;
      frame->resize(std::min(frame->size() * 2, kMaxPageBytes));
      std::copy_n(spare, got, frame->data() + used);
    }
    used += got;
    if (progress->report != nullptr) {
      progress->report(progress->cookie, progress->base + static_cast<long long>(used),
                       progress->expected);
    }
  }
  std::size_t rows = used / static_cast<std::size_t>(params.bytes_per_line);
  if (rows == 0) return kScanEof;
  frame->resize(rows * static_cast<std::size_t>(params.bytes_per_line));
  return kScanOk;
}

bool Supported(const SANE_Parameters& params) {
  long long channels = params.format == SANE_FRAME_RGB ? 3 : 1;
  long long rowBits = static_cast<long long>(params.pixels_per_line) * channels * params.depth;
  return (params.depth == 1 || params.depth == 8 || params.depth == 16) &&
         params.bytes_per_line > 0 && params.pixels_per_line > 0 &&
         params.bytes_per_line <= (1 << 24) && (rowBits + 7) / 8 <= params.bytes_per_line &&
         (params.format == SANE_FRAME_GRAY || params.format == SANE_FRAME_RGB ||
          params.format == SANE_FRAME_RED || params.format == SANE_FRAME_GREEN ||
          params.format == SANE_FRAME_BLUE);
}

// Puts one single-channel frame into its channel of the RGB page.
void Weave(const std::vector<std::uint8_t>& frame, int frameLine, int channel, ScanPage* page) {
  int sampleBytes = page->depth / 8;
  for (int y = 0; y < page->height; ++y) {
    const std::uint8_t* from = frame.data() + static_cast<std::size_t>(y) * frameLine;
    std::uint8_t* to = page->data.data() + static_cast<std::size_t>(y) * page->bytesPerLine;
    for (int x = 0; x < page->width; ++x) {
      std::copy_n(from + x * sampleBytes, sampleBytes, to + (x * 3 + channel) * sampleBytes);
    }
  }
}

ScanStatus ReadThreePass(SANE_Handle handle, SANE_Parameters params, Progress* progress,
                         ScanPage* page) {
  if (params.depth == 1) return kScanUnsupported;
  std::vector<std::uint8_t> frame;
  for (int pass = 0;; ++pass) {
    ScanStatus status = ReadFrame(handle, params, progress, &frame);
    if (status != kScanOk) return status;
    int rows = static_cast<int>(frame.size() / static_cast<std::size_t>(params.bytes_per_line));
    if (pass == 0) {
      page->height = rows;
      page->bytesPerLine = page->width * 3 * (params.depth / 8);
      page->data.assign(static_cast<std::size_t>(page->bytesPerLine) * rows, 0);
    }
    page->height = std::min(page->height, rows);
    Weave(frame, params.bytes_per_line, params.format - SANE_FRAME_RED, page);
    progress->base += static_cast<long long>(frame.size());
    if (params.last_frame) return kScanOk;
    SANE_Status started = sane_start(handle);
    if (started == SANE_STATUS_GOOD) started = sane_get_parameters(handle, &params);
    if (started != SANE_STATUS_GOOD) return ScanStatusFromSane(started);
    if (!Supported(params) || params.format < SANE_FRAME_RED || params.format > SANE_FRAME_BLUE) {
      return kScanUnsupported;
    }
  }
}

}  // namespace

ScanStatus ReadPage(SANE_Handle handle, PageProgress report, void* cookie, ScanPage* page) {
  *page = ScanPage{};
  SANE_Parameters params{};
  SANE_Status status = sane_get_parameters(handle, &params);
  if (status != SANE_STATUS_GOOD) return ScanStatusFromSane(status);
  if (!Supported(params)) return kScanUnsupported;
  bool threePass = params.format != SANE_FRAME_GRAY && params.format != SANE_FRAME_RGB;
  page->channels = params.format == SANE_FRAME_GRAY ? 1 : 3;
  page->depth = params.depth;
  page->width = params.pixels_per_line;
  long long frameBytes =
      params.lines > 0 ? static_cast<long long>(params.bytes_per_line) * params.lines : 0;
  Progress progress{report, cookie, 0, threePass ? frameBytes * 3 : frameBytes};
  if (threePass) return ReadThreePass(handle, params, &progress, page);
  page->bytesPerLine = params.bytes_per_line;
  ScanStatus read = ReadFrame(handle, params, &progress, &page->data);
  if (read == kScanOk)
    page->height =
        static_cast<int>(page->data.size() / static_cast<std::size_t>(params.bytes_per_line));
  return read;
}

}  // namespace pushscan::scan
