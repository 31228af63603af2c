// The words OCR found on a page, placed as fractions of the page (private to scan/).
#pragma once

#include <string>
#include <vector>

namespace pushscan::scan {

// A word's box from the page's top left, 0..1 across and down, and its UTF-8 text.
struct OcrWord {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  std::string text;
};

using OcrWords = std::vector<OcrWord>;

}  // namespace pushscan::scan
