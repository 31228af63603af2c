// The page pipeline's pure parts: the text layer's strings, the OCR copy, the ink measure, the spool, OCR names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scan/ocr.h"
#include "scan/src/blank_meter.h"
#include "scan/src/grey_copy.h"
#include "scan/src/pdf_text.h"
#include "scan/src/spool_file.h"

namespace pushscan::scan {
namespace {

// Checks the parts of the page pipeline that work without a scanner, on small data whose results
// can be worked out by hand. GreyCopy and BlankMeter are fed alike: Begin with the page's format,
// Row for each line from the top, then Take or InkPercent for the result. The spool and language
// tests change TMPDIR and TESSDATA_PREFIX for the whole process and put them back at their end, so
// that later tests see the old values.
TEST(PdfHexText, EveryCharacterIsOneUnitAndNothingBreaksTheString) {
  // A character becomes one unit of four hex digits. What has no such unit, or is not valid UTF-8,
  // becomes FFFD, and so does a control character.
  struct Case {
    // Some literals are split after an escape because a hex escape takes in all the hex digits
    // that follow: \xbc and the b of "ber" would be read as one number.
    const char* utf8;
    const char* hex;
  } cases[] = {
      {"Ab", "<00410062>"},
      {"(x)\\", "<002800780029005C>"},  // delimiters are only hex digits here
      {"\xc3\xbc"
       "ber",
       "<00FC006200650072>"},
      {"\xe2\x82\xac", "<20AC>"},
      {"\xf0\x9f\x98\x80", "<FFFD>"},  // beyond the BMP
      {"\xff"
       "a",
       "<FFFD0061>"},              // not UTF-8
      {"\xc3", "<FFFD>"},          // cut short
      {"\xc0\xaf", "<FFFD>"},      // overlong '/'
      {"\xed\xa0\x80", "<FFFD>"},  // a surrogate
      {"a\nb", "<0061FFFD0062>"},  // a control character
      {"", "<>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PdfHexText(c.utf8), c.hex) << c.utf8;
  }
}

TEST(TextLayerContent, WordsStretchedOverTheirBoxesInvisibly) {
  EXPECT_EQ(TextLayerContent({}, 600, 800), "");
  // The first box has no width and the second no text. Both are dropped, and with no word left
  // there is not even an empty BT and ET pair.
  EXPECT_EQ(TextLayerContent({{0.1, 0.1, 0.1, 0.2, "flat"}, {0.1, 0.1, 0.2, 0.2, ""}}, 600, 800),
            "");
  // "ab" is two units of half the size: 60 points wide means 60 across.
  std::string content = TextLayerContent({{0.1, 0.5, 0.2, 0.55, "ab"}}, 600, 800);
  // Boxes are fractions of the page from its top left, while PDF counts up from the bottom. The
  // left edge is 0.1 * 600 = 60, the height 0.05 * 800 = 40, and the lower edge 800 - 0.55 * 800 =
  // 360. Text mode 3 paints nothing but can still be searched.
  EXPECT_EQ(content, "BT\n3 Tr\n/F0 1 Tf\n60.00 0 0 40.00 60.00 360.00 Tm <00610062> Tj\nET\n");
}

// With one channel of 8 bits a line has as many bytes as pixels, so width also serves as the fifth
// value, the bytes per line.
PageFormat Grey8(int width, int height, int dpi) {
  return PageFormat{1, 8, width, height, width, dpi};
}

// The block's side is the resolution over 300, rounded up: 400 dpi gives 2 and so 200 dpi, 1200
// gives 4. Sizes round up too, so that edge pixels are kept: 7 pixels in blocks of 4 make 2.
TEST(GreyCopy, FinerThanOcrNeedsIsAveragedDown) {
  struct Case {
    PageFormat format;
    int width, height, dpi;
  } cases[] = {
      {Grey8(5, 3, 600), 3, 2, 300},   // 2 x 2 blocks, the last ones partial
      {Grey8(5, 3, 300), 5, 3, 300},   // as it is
      {Grey8(7, 7, 1200), 2, 2, 300},  // 4 x 4
      {Grey8(4, 4, 400), 2, 2, 200},   // never above 300
      {Grey8(4, 4, 0), 4, 4, 0},       // resolution unknown: as it is
  };
  for (const Case& c : cases) {
    GreyCopy copy;
    ASSERT_EQ(copy.Begin(c.format), kScanOk);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(c.format.width));
    for (int y = 0; y < c.format.height; ++y) {
      for (int x = 0; x < c.format.width; ++x) row[x] = static_cast<std::uint8_t>(x * 10 + y);
      ASSERT_EQ(copy.Row(row.data()), kScanOk);
    }
    GreyImage image = copy.Take();
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.resolution, c.dpi);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(c.width * c.height));
  }
  // The means of a 600 dpi page: the block (0..1, 0..1) and the partial (4, 2).
  GreyCopy copy;
  copy.Begin(Grey8(5, 3, 600));
  for (int y = 0; y < 3; ++y) {
    std::uint8_t row[5];
    for (int x = 0; x < 5; ++x) row[x] = static_cast<std::uint8_t>(x * 10 + y);
    copy.Row(row);
  }
  GreyImage image = copy.Take();
  EXPECT_EQ(image.pixels[0], 6);   // (0 + 10 + 1 + 11) / 4 = 5.5
  // Index 5 is row 1, column 2 of a copy 3 wide. Its block holds a single pixel, 4 * 10 + 2, and
  // the mean must divide by that one pixel, not by four.
  EXPECT_EQ(image.pixels[5], 42);  // the lone pixel x 4, y 2
}

TEST(GreyCopy, ColourAndLineArtBecomeGrey) {
  GreyCopy colour;
  colour.Begin(PageFormat{3, 8, 2, 1, 6, 300});
  // One pure red and one white pixel. Red counts for about 0.299 of the grey, as in the usual luma
  // weights, so 255 becomes 76.
  std::uint8_t rgb[6] = {255, 0, 0, 255, 255, 255};
  colour.Row(rgb);
  EXPECT_EQ(colour.Take().pixels, (std::vector<std::uint8_t>{76, 255}));
  GreyCopy bits;
  bits.Begin(PageFormat{1, 1, 3, 1, 1, 300});
  std::uint8_t row[1] = {0x80};  // SANE: a set bit is black
  bits.Row(row);
  EXPECT_EQ(bits.Take().pixels, (std::vector<std::uint8_t>{0, 255, 255}));
}

TEST(BlankMeter, InkInsideTheMarginOnly) {
  // 100 x 100: the margin is 2 pixels on each side, 96 x 96 are measured.
  auto measure = [](int x0, int y0, int size) {
    BlankMeter meter;
    meter.Begin(Grey8(100, 100, 300));
    std::vector<std::uint8_t> row(100);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        // The ranges leave out their upper ends, so a size of 0 draws no ink at all.
        bool ink = x >= x0 && x < x0 + size && y >= y0 && y < y0 + size;
        row[x] = ink ? 20 : 230;
      }
      meter.Row(row.data());
    }
    return meter.InkPercent();
  };
  EXPECT_DOUBLE_EQ(measure(0, 0, 0), 0);
  EXPECT_DOUBLE_EQ(measure(0, 0, 2), 0);  // the feeder's edge
  // The square lies wholly inside the margin: 144 of 9216 measured pixels, or 1.5625 percent.
  EXPECT_NEAR(measure(10, 10, 12), 100.0 * 144 / (96 * 96), 1e-9);
}

TEST(SpoolFile, AppendsReadsBackAndForgetsADroppedTail) {
  SpoolFile spool;
  ASSERT_EQ(spool.Open(testing::TempDir()), kScanOk);
  ASSERT_TRUE(spool.Append("page one", 8));
  // The size before a page is the mark to cut back to if that page is dropped.
  off_t second = spool.Size();
  ASSERT_TRUE(spool.Append("page two", 8));
  ASSERT_TRUE(spool.Truncate(second));
  // After the cut the next append has to land at offset 8, right behind "page one", with no gap
  // and no rest of the dropped page.
  ASSERT_TRUE(spool.Append("2", 1));
  char back[9] = {};
  ASSERT_TRUE(spool.ReadAt(0, back, 9));
  EXPECT_EQ(std::string(back, 9), "page one2");
  // Nine bytes from offset 5 would end at 14, but the spool holds 9. A read that cannot be filled
  // is a failure, not a short success.
  EXPECT_FALSE(spool.ReadAt(5, back, 9));  // past the end
}

TEST(SpoolFile, AFolderWithoutUnnamedFilesFallsBackToTmpdir) {
  const char* old = std::getenv("TMPDIR");
  // The value is copied because a later setenv may make the pointer from getenv invalid. The
  // pointer itself then tells just whether the variable was set.
  std::string kept = old != nullptr ? old : "";
  setenv("TMPDIR", testing::TempDir().c_str(), 1);
  SpoolFile fallback;
  EXPECT_EQ(fallback.Open("/nonexistent/folder"), kScanOk);
  EXPECT_TRUE(fallback.Append("x", 1));
  // With neither the asked folder nor TMPDIR usable, Open has to report a failure.
  setenv("TMPDIR", "/nonexistent/tmp", 1);
  SpoolFile nowhere;
  EXPECT_EQ(nowhere.Open("/nonexistent/folder"), kScanOutputFailed);
  if (old != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(OcrLanguage, NamesAreCodesAndTheirDataIsLookedFor) {
  for (const char* good : {"eng", "deu+eng", "chi_sim", "a1"}) EXPECT_TRUE(ValidOcrLanguage(good));
  // Each code between plus signs needs at least one character, and slashes and dots are refused:
  // the code becomes part of a file name, as in xyz.traineddata.
  for (const char* bad : {"", "+eng", "eng+", "eng++deu", "../eng", "eng/x", "e n", "eng.x"}) {
    EXPECT_FALSE(ValidOcrLanguage(bad)) << bad;
  }
  // The process id keeps test runs at the same time out of each other's folders.
  std::string dir = testing::TempDir() + "tessdata-" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p " + dir + " && touch " + dir + "/xyz.traineddata").c_str()), 0);
  const char* old = std::getenv("TESSDATA_PREFIX");
  std::string kept = old != nullptr ? old : "";
  setenv("TESSDATA_PREFIX", dir.c_str(), 1);
  EXPECT_EQ(OcrDataDir(), dir);
  EXPECT_TRUE(OcrLanguageAvailable("xyz"));
  // A joined name is available when the data of each part is there; MissingOcrLanguages then tells
  // which parts lack it, in the order given.
  EXPECT_FALSE(OcrLanguageAvailable("xyz+qqq"));
  EXPECT_FALSE(OcrLanguageAvailable("../xyz"));
  EXPECT_EQ(MissingOcrLanguages("qqq+xyz+rrr"), (std::vector<std::string>{"qqq", "rrr"}));
  EXPECT_TRUE(MissingOcrLanguages("xyz").empty());
  // An unset variable is not the same as an empty one, so it is removed again instead of being set
  // to "".
  if (old != nullptr) {
    setenv("TESSDATA_PREFIX", kept.c_str(), 1);
  } else {
    unsetenv("TESSDATA_PREFIX");
  }
}

}  // namespace
}  // namespace pushscan::scan
