// The bytes of a PDF page's invisible text layer: its content stream and its font's Unicode map (private to scan/).
#pragma once

#include <string>

#include "scan/src/ocr_words.h"

namespace pushscan::scan {

// Every code of the layer's font is one UTF-16 unit and advances this much
// (thousandths of the font size), so a word's width is known without metrics.
constexpr int kTextAdvance = 500;

// The text as a PDF hex string of UTF-16BE units ("<00480069>"). A sequence
// that is not UTF-8, a control character or a character beyond the Basic
// Multilingual Plane becomes U+FFFD; the string can hold no PDF delimiter.
std::string PdfHexText(const std::string& utf8);

// A content stream that draws each word invisibly (render mode 3) in the font
// /F0, stretched over the word's box on a page of width x height points.
// Words without text or without area are left out; none gives "".
std::string TextLayerContent(const OcrWords& words, double width, double height);

// The ToUnicode map of the layer's font: each code is its own UTF-16 unit.
std::string IdentityToUnicode();

}  // namespace pushscan::scan
