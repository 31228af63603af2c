// The thumbnail builder: its size, box means at every depth, partial edge boxes, unknown heights.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "scan/src/thumbnail.h"

namespace pushscan::scan {
namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

ThumbnailBuilder Build(const ThumbnailFormat& format, const Rows& rows) {
  ThumbnailBuilder builder;
  for (const auto& row : rows) builder.AddRow(format, row.data());
  return builder;
}

// An 8-bit RGB page of random pixels.
Rows RandomRgb(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Rows rows(static_cast<std::size_t>(height), std::vector<std::uint8_t>(width * 3));
  for (auto& row : rows)
    for (auto& sample : row) sample = static_cast<std::uint8_t>(random());
  return rows;
}

// The mean of each factor x factor box, the last ones cut by the page's edge.
std::vector<std::uint8_t> BoxMeans(const Rows& rows, int width, int factor) {
  const int height = static_cast<int>(rows.size());
  const int outWidth = (width + factor - 1) / factor, outHeight = (height + factor - 1) / factor;
  std::vector<std::uint8_t> out;
  for (int oy = 0; oy < outHeight; ++oy) {
    for (int ox = 0; ox < outWidth; ++ox) {
      for (int c = 0; c < 3; ++c) {
        unsigned long sum = 0, count = 0;
        for (int y = oy * factor; y < std::min(height, (oy + 1) * factor); ++y) {
          for (int x = ox * factor; x < std::min(width, (ox + 1) * factor); ++x, ++count)
            sum += rows[y][x * 3 + c];
        }
        out.push_back(static_cast<std::uint8_t>((sum + count / 2) / count));
      }
    }
  }
  return out;
}

struct SizeCase {
  int width, height, saidHeight;  // saidHeight 0: unknown in advance
  int factor;                     // the box side expected
};

class ScanThumbnailSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ScanThumbnailSize, IsTheBoxMeanOfEveryBoxAndFitsTheSide) {
  const SizeCase& c = GetParam();
  Rows rows = RandomRgb(c.width, c.height, static_cast<unsigned>(c.width * 31 + c.height));
  ThumbnailBuilder builder = Build({3, 8, c.width, c.saidHeight}, rows);
  EXPECT_EQ(builder.width(), (c.width + c.factor - 1) / c.factor);
  EXPECT_EQ(builder.height(), (c.height + c.factor - 1) / c.factor);
  EXPECT_LE(builder.width(), ThumbnailBuilder::kThumbnailSide);
  EXPECT_LE(builder.height(), ThumbnailBuilder::kThumbnailSide);
  EXPECT_EQ(builder.rowstride(), builder.width() * 3);
  EXPECT_EQ(builder.rgb(), BoxMeans(rows, c.width, c.factor));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ScanThumbnailSize,
    testing::Values(SizeCase{100, 50, 50, 1},      // small enough already
                    SizeCase{128, 128, 128, 1},    // exactly the side
                    SizeCase{129, 10, 10, 2},      // one past: a cut last column
                    SizeCase{256, 128, 128, 2},    // landscape
                    SizeCase{300, 1001, 1001, 8},  // portrait, a cut last row
                    SizeCase{200, 1000, 0, 8},     // unknown height: boxes grown twice
                    SizeCase{300, 90, 0, 3},       // unknown height, shorter than wide
                    SizeCase{300, 1001, 500, 8},   // taller than said
                    SizeCase{300, 40, 1001, 8}));  // ends early: what came is shown

// One 2x2 box (a 256-pixel-wide page) in each of the scanner's formats.
struct DepthCase {
  const char* name;
  int channels, depth;
  std::vector<std::uint8_t> top, bottom;  // the first bytes of the two rows
  std::uint8_t red, green, blue;          // the first thumbnail pixel
};

class ScanThumbnailDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(ScanThumbnailDepth, FirstPixelIsTheMeanOfItsBox) {
  const DepthCase& c = GetParam();
  const int width = 256;
  const std::size_t bytes = static_cast<std::size_t>((width * c.channels * c.depth + 7) / 8);
  Rows rows{std::vector<std::uint8_t>(bytes, 0), std::vector<std::uint8_t>(bytes, 0)};
  std::memcpy(rows[0].data(), c.top.data(), c.top.size());
  std::memcpy(rows[1].data(), c.bottom.data(), c.bottom.size());
  ThumbnailBuilder builder = Build({c.channels, c.depth, width, 2}, rows);
  ASSERT_EQ(builder.width(), 128);
  ASSERT_EQ(builder.height(), 1);
  EXPECT_EQ(builder.rgb()[0], c.red);
  EXPECT_EQ(builder.rgb()[1], c.green);
  EXPECT_EQ(builder.rgb()[2], c.blue);
}

std::vector<std::uint8_t> Samples16(std::vector<std::uint16_t> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());  // host order, as SANE gives them
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScanThumbnailDepth,
    testing::Values(DepthCase{"Rgb8",
                              3,
                              8,
                              {0, 10, 20, 100, 110, 120},
                              {200, 210, 220, 255, 250, 245},
                              139,
                              145,
                              151},
                    DepthCase{"Grey8", 1, 8, {0, 100}, {200, 255}, 139, 139, 139},
                    // One-bit grey: 1 is black. Three of four pixels black.
                    DepthCase{"Lineart", 1, 1, {0xC0}, {0x80}, 64, 64, 64},
                    // One-bit colour: 1 is full.
                    DepthCase{"Rgb1", 3, 1, {0xE0}, {0x00}, 64, 64, 64},
                    DepthCase{"Grey16", 1, 16, Samples16({0xFF00, 0x0000}),
                              Samples16({0x80FF, 0x8000}), 128, 128, 128},
                    DepthCase{
                        "Rgb16", 3, 16, Samples16({0x1000, 0x2000, 0x3000, 0x1000, 0x2000, 0x3000}),
                        Samples16({0x1000, 0x2000, 0x3000, 0x1000, 0x2000, 0x3000}), 16, 32, 48}),
    [](const testing::TestParamInfo<DepthCase>& param) { return param.param.name; });

TEST(ScanThumbnail, AFormatItCannotShowLeavesNone) {
  std::vector<std::uint8_t> row(64, 0);
  for (ThumbnailFormat format : {ThumbnailFormat{2, 8, 10, 10}, ThumbnailFormat{3, 4, 10, 10},
                                 ThumbnailFormat{3, 8, 0, 10}}) {
    ThumbnailBuilder builder;
    builder.AddRow(format, row.data());
    EXPECT_EQ(builder.width(), 0);
    EXPECT_EQ(builder.height(), 0);
    EXPECT_TRUE(builder.rgb().empty());
  }
}

TEST(ScanThumbnail, ANewFormatStartsOver) {
  ThumbnailBuilder builder;
  std::vector<std::uint8_t> grey(10, 50), rgb(30, 200);
  for (int y = 0; y < 4; ++y) builder.AddRow({1, 8, 10, 4}, grey.data());
  builder.AddRow({3, 8, 10, 1}, rgb.data());
  EXPECT_EQ(builder.width(), 10);
  EXPECT_EQ(builder.height(), 1);
  EXPECT_EQ(builder.rgb(), std::vector<std::uint8_t>(30, 200));
}

TEST(ScanThumbnail, MoveIntoHandsThePictureToTheResultAndStartsEmpty) {
  Rows rows = RandomRgb(300, 200, 7);
  ThumbnailBuilder builder = Build({3, 8, 300, 200}, rows);
  std::vector<std::uint8_t> picture = builder.rgb();
  ScanResult result;
  builder.MoveInto(&result);
  EXPECT_EQ(result.thumbnailWidth, 100);
  EXPECT_EQ(result.thumbnailHeight, 67);
  EXPECT_EQ(result.thumbnailRgb, picture);
  EXPECT_EQ(builder.width(), 0);
  EXPECT_TRUE(builder.rgb().empty());
}

}  // namespace
}  // namespace pushscan::scan
