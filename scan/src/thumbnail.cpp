// A small RGB picture of a page: a box filter over the rows as they arrive.
#include "scan/src/thumbnail.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "scan/src/page_rows.h"

namespace pushscan::scan {
namespace {

// Shrinks a page to a small RGB picture while its rows arrive, without holding the full page.
// AddRow converts each row to 8-bit samples, Accumulate adds them to the sums of their boxes, and
// Render turns the sums into averaged pixels. When the picture grows past its limit, Halve merges
// the boxes in pairs. MoveInto hands over the picture and resets the builder for another page.
bool Same(const ThumbnailFormat& a, const ThumbnailFormat& b) {
  return a.channels == b.channels && a.depth == b.depth && a.width == b.width &&
         a.height == b.height;
}

bool Showable(const ThumbnailFormat& format) {
  return (format.channels == 1 || format.channels == 3) &&
         (format.depth == 1 || format.depth == 8 || format.depth == 16) && format.width > 0;
}

int CeilDiv(long a, long b) { return static_cast<int>((a + b - 1) / b); }

}  // namespace

void ThumbnailBuilder::Start(const ThumbnailFormat& format) {
  format_ = format;
  started_ = true;
  // An unknown height is taken as no taller than wide; Halve mends a guess
  // that was short.
  const int longer = std::max(format.width, format.height);
  // Rounding up keeps the longer side within the limit. If the limit were 256, a page of 2480 by
  // 3508 would get factor 14 and a width of 178.
  factor_ = std::max(1, CeilDiv(longer, kThumbnailSide));
  outWidth_ = CeilDiv(format.width, factor_);
  outRows_ = 0;
  pageRows_ = 0;
  sums_.clear();
  rowCounts_.clear();
  rgb_.clear();
  samples_.assign(static_cast<std::size_t>(format.width * format.channels), 0);
}

void ThumbnailBuilder::AddRow(const ThumbnailFormat& format, const std::uint8_t* row) {
  // A change of format starts the picture over and drops the rows gathered so far; rows in a
  // format that cannot be shown are skipped.
  if (!started_ || !Same(format, format_)) {
    if (!Showable(format)) return;
    Start(format);
  }
  const int outRow = static_cast<int>(pageRows_ / factor_);
  if (outRow == outRows_) {
    ++outRows_;
    sums_.resize(static_cast<std::size_t>(outRows_) * outWidth_ * 3, 0);
    rowCounts_.push_back(0);
    rgb_.resize(static_cast<std::size_t>(outRows_) * rowstride(), 0);
  }
  PageFormat page;
  page.channels = format_.channels;
  page.depth = format_.depth;
  page.width = format_.width;
  page.height = format_.height;
  PageRow8(page, row, samples_.data());
  Accumulate(outRow, samples_.data());
  ++pageRows_;
  // Drawn again after each row, so the picture is valid even if the page ends in the middle of a
  // box.
  Render(outRow);
  if (outRows_ > kThumbnailSide) Halve();
}

void ThumbnailBuilder::Accumulate(int outRow, const std::uint8_t* samples) {
  std::uint64_t* sums = sums_.data() + static_cast<std::size_t>(outRow) * outWidth_ * 3;
  const int channels = format_.channels;
  for (int x = 0; x < format_.width; ++x) {
    std::uint64_t* pixel = sums + static_cast<std::size_t>(x / factor_) * 3;
    const std::uint8_t* in = samples + static_cast<std::size_t>(x) * channels;
    for (int c = 0; c < 3; ++c) pixel[c] += in[channels == 3 ? c : 0];
  }
  ++rowCounts_[static_cast<std::size_t>(outRow)];
}

void ThumbnailBuilder::Render(int outRow) {
  const std::size_t start = static_cast<std::size_t>(outRow) * outWidth_ * 3;
  const std::uint64_t rows =
      static_cast<std::uint64_t>(rowCounts_[static_cast<std::size_t>(outRow)]);
  for (int x = 0; x < outWidth_; ++x) {
    // The last box may be narrower: 10 pixels at factor 4 give boxes of 4, 4 and 2 columns.
    // Dividing by the full factor would darken the right edge.
    const std::uint64_t columns =
        static_cast<std::uint64_t>(std::min(factor_, format_.width - x * factor_));
    const std::uint64_t count = columns * rows;
    for (int c = 0; c < 3; ++c) {
      const std::size_t at = start + static_cast<std::size_t>(x) * 3 + c;
      // Adding half the count rounds to the nearest value instead of down.
      rgb_[at] = static_cast<std::uint8_t>((sums_[at] + count / 2) / count);
    }
  }
}

// The page turned out taller than the thumbnail can hold: boxes twice as big.
void ThumbnailBuilder::Halve() {
  const int width = CeilDiv(outWidth_, 2);
  const int rows = CeilDiv(outRows_, 2);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(rows) * width * 3, 0);
  std::vector<int> counts(static_cast<std::size_t>(rows), 0);
  for (int y = 0; y < outRows_; ++y) {
    // Sums and row counts are merged, not finished averages, so no rounding error builds up and an
    // odd last row keeps its true weight.
    counts[static_cast<std::size_t>(y / 2)] += rowCounts_[static_cast<std::size_t>(y)];
    for (int x = 0; x < outWidth_; ++x) {
      for (int c = 0; c < 3; ++c) {
        sums[(static_cast<std::size_t>(y / 2) * width + x / 2) * 3 + c] +=
            sums_[(static_cast<std::size_t>(y) * outWidth_ + x) * 3 + c];
      }
    }
  }
  factor_ *= 2;
  outWidth_ = width;
  outRows_ = rows;
  sums_ = std::move(sums);
  rowCounts_ = std::move(counts);
  rgb_.assign(static_cast<std::size_t>(outRows_) * rowstride(), 0);
  for (int y = 0; y < outRows_; ++y) Render(y);
}

void ThumbnailBuilder::MoveInto(ScanResult* result) {
  result->thumbnailWidth = outWidth_;
  result->thumbnailHeight = outRows_;
  result->thumbnailRgb = std::move(rgb_);
  *this = ThumbnailBuilder{};
}

}  // namespace pushscan::scan
