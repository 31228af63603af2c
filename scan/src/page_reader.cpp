// Reading one page from SANE: the read loop cut into rows, streamed to a sink or spooled first.
#include "scan/src/page_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "scan/src/page_rows.h"
#include "scan/src/spool_file.h"

namespace pushscan::scan {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A spooled page (height unknown, or three passes) grows up to this bound.
constexpr off_t kMaxSpoolBytes = off_t{2} << 30;
// A backend that keeps answering reads with nothing is taken for a stuck one.
constexpr int kMaxEmptyReads = 10000;

struct Progress {
  PageProgress report;
  void* cookie;
  long long base;      // bytes of earlier frames of the same page
  long long expected;  // of the whole page
};

using RowFn = std::function<ScanStatus(const std::uint8_t*)>;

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

// Reads one frame to its end, handing each whole row to emit as it is
// complete; *rows counts them. A partial last row is dropped.
ScanStatus ReadFrameRows(SANE_Handle handle, std::size_t bytesPerLine, Progress* progress,
                         const RowFn& emit, long long* rows) {
  std::vector<std::uint8_t> buffer(bytesPerLine + kReadChunk);
  std::size_t held = 0;
  long long done = 0;
  *rows = 0;
  for (int empty = 0;;) {
    std::size_t got = 0;
    bool ended = false;
    ScanStatus status = ReadSome(handle, buffer.data() + held, buffer.size() - held, &got, &ended);
    if (status != kScanOk || ended) return status;
    if (got == 0) {
      if (++empty == kMaxEmptyReads) return kScanIoError;
      continue;
    }
    empty = 0;
    held += got;
    std::size_t at = 0;
    for (; held - at >= bytesPerLine; at += bytesPerLine, ++*rows) {
      status = emit(buffer.data() + at);
      if (status != kScanOk) return status;
    }
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
    done += static_cast<long long>(got);
    if (progress->report != nullptr)
      progress->report(progress->cookie, progress->base + done, progress->expected);
  }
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

// A frame of known height, row by row into the sink, made up to its height.
ScanStatus StreamFrame(SANE_Handle handle, const PageFormat& format, Progress* progress,
                       PageSink* sink) {
  long long given = 0;
  RowFn emit = [&](const std::uint8_t* row) {
    if (given == format.height) return kScanOk;  // more than announced: dropped
    ScanStatus status = given == 0 ? sink->Begin(format) : kScanOk;
    ++given;
    return status == kScanOk ? sink->Row(row) : status;
  };
  long long rows = 0;
  ScanStatus status =
      ReadFrameRows(handle, static_cast<std::size_t>(format.bytesPerLine), progress, emit, &rows);
  if (status != kScanOk) return status;
  if (given == 0) return kScanEof;
  std::vector<std::uint8_t> white(static_cast<std::size_t>(format.bytesPerLine));
  WhiteRow(format, white.data());
  for (; given < format.height; ++given) {
    status = sink->Row(white.data());
    if (status != kScanOk) return status;
  }
  return sink->End();
}

// One frame into the spool; *rows is how many whole rows it had.
ScanStatus SpoolFrame(SANE_Handle handle, std::size_t bytesPerLine, Progress* progress,
                      SpoolFile* spool, long long* rows) {
  RowFn emit = [&](const std::uint8_t* row) {
    if (spool->Size() + static_cast<off_t>(bytesPerLine) > kMaxSpoolBytes) return kScanNoMemory;
    return spool->Append(row, bytesPerLine) ? kScanOk : kScanOutputFailed;
  };
  ScanStatus status = ReadFrameRows(handle, bytesPerLine, progress, emit, rows);
  if (status == kScanOk && *rows == 0) status = kScanEof;
  return status;
}

// Where each colour's frame lies in the spool.
struct SpooledFrame {
  off_t offset = -1;  // -1: no frame of this colour came
  int bytesPerLine = 0;
};

// The spooled page into the sink, each row woven from its colours' frames
// when there were several.
ScanStatus Replay(const SpoolFile& spool, const PageFormat& format, const SpooledFrame* frames,
                  int frameCount, PageSink* sink) {
  ScanStatus status = sink->Begin(format);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(format.bytesPerLine));
  int widest = 0;
  for (int c = 0; c < frameCount; ++c) widest = std::max(widest, frames[c].bytesPerLine);
  std::vector<std::uint8_t> one(static_cast<std::size_t>(widest));
  int sampleBytes = format.depth / 8;
  for (int y = 0; status == kScanOk && y < format.height; ++y) {
    if (frameCount == 1) {
      off_t at = frames[0].offset + static_cast<off_t>(y) * format.bytesPerLine;
      if (!spool.ReadAt(at, row.data(), row.size())) return kScanOutputFailed;
    }
    for (int c = 0; frameCount == 3 && c < 3; ++c) {
      if (frames[c].offset < 0) continue;
      off_t at = frames[c].offset + static_cast<off_t>(y) * frames[c].bytesPerLine;
      if (!spool.ReadAt(at, one.data(), static_cast<std::size_t>(frames[c].bytesPerLine)))
        return kScanOutputFailed;
      for (int x = 0; x < format.width; ++x)
        std::copy_n(&one[x * sampleBytes], sampleBytes, &row[(x * 3 + c) * sampleBytes]);
    }
    status = sink->Row(row.data());
  }
  return status == kScanOk ? sink->End() : status;
}

ScanStatus ReadUnknownHeight(SANE_Handle handle, const PageRead& read, PageFormat format,
                             Progress* progress, PageSink* sink) {
  SpoolFile spool;
  if (spool.Open(read.spoolDir) != kScanOk) return kScanOutputFailed;
  long long rows = 0;
  auto bytesPerLine = static_cast<std::size_t>(format.bytesPerLine);
  ScanStatus status = SpoolFrame(handle, bytesPerLine, progress, &spool, &rows);
  if (status != kScanOk) return status;
  format.height = static_cast<int>(rows);
  SpooledFrame frame{0, format.bytesPerLine};
  return Replay(spool, format, &frame, 1, sink);
}

// The next frame of a three-pass page: started, and of the same size.
ScanStatus NextPass(SANE_Handle handle, SANE_Parameters* params) {
  SANE_Parameters first = *params;
  SANE_Status started = sane_start(handle);
  if (started == SANE_STATUS_GOOD) started = sane_get_parameters(handle, params);
  if (started != SANE_STATUS_GOOD) return ScanStatusFromSane(started);
  bool sameSize = params->pixels_per_line == first.pixels_per_line && params->depth == first.depth;
  if (!Supported(*params) || !sameSize || params->format < SANE_FRAME_RED ||
      params->format > SANE_FRAME_BLUE) {
    return kScanUnsupported;
  }
  return kScanOk;
}

ScanStatus ReadThreePass(SANE_Handle handle, const PageRead& read, SANE_Parameters params,
                         PageFormat format, Progress* progress, PageSink* sink) {
  if (params.depth == 1) return kScanUnsupported;
  SpoolFile spool;
  if (spool.Open(read.spoolDir) != kScanOk) return kScanOutputFailed;
  SpooledFrame frames[3];
  long long height = -1;
  for (;;) {
    SpooledFrame frame{spool.Size(), params.bytes_per_line};
    long long rows = 0;
    ScanStatus status = SpoolFrame(handle, static_cast<std::size_t>(params.bytes_per_line),
                                   progress, &spool, &rows);
    if (status != kScanOk) return status;
    frames[params.format - SANE_FRAME_RED] = frame;
    height = height < 0 ? rows : std::min(height, rows);
    progress->base += rows * params.bytes_per_line;
    if (params.last_frame) break;
    status = NextPass(handle, &params);
    if (status != kScanOk) return status;
  }
  format.height = static_cast<int>(height);
  format.bytesPerLine = format.width * 3 * (format.depth / 8);
  return Replay(spool, format, frames, 3, sink);
}

}  // namespace

ScanStatus ReadPage(SANE_Handle handle, const PageRead& read, PageSink* sink) {
  SANE_Parameters params{};
  SANE_Status status = sane_get_parameters(handle, &params);
  if (status != SANE_STATUS_GOOD) return ScanStatusFromSane(status);
  if (!Supported(params)) return kScanUnsupported;
  bool threePass = params.format != SANE_FRAME_GRAY && params.format != SANE_FRAME_RGB;
  PageFormat format;
  format.channels = params.format == SANE_FRAME_GRAY ? 1 : 3;
  format.depth = params.depth;
  format.width = params.pixels_per_line;
  format.height = params.lines;
  format.bytesPerLine = params.bytes_per_line;
  format.resolution = read.resolution;
  long long frameBytes =
      params.lines > 0 ? static_cast<long long>(params.bytes_per_line) * params.lines : 0;
  Progress progress{read.progress, read.cookie, 0, threePass ? frameBytes * 3 : frameBytes};
  if (threePass) return ReadThreePass(handle, read, params, format, &progress, sink);
  if (params.lines <= 0) return ReadUnknownHeight(handle, read, format, &progress, sink);
  return StreamFrame(handle, format, &progress, sink);
}

}  // namespace pushscan::scan
