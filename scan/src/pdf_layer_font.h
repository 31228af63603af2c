// The invisible text layer's font, built as qpdf objects (private to scan/).
#pragma once

#include <qpdf/QPDF.hh>

#include <string>

namespace pushscan::scan {

// A Type0 font without glyphs: the layer is never drawn, only read. Each code
// is a UTF-16 unit of one fixed advance (kTextAdvance), mapped back to itself
// for text extraction. program, when not empty, is a TrueType font without
// glyphs (libtesseract's pdf.ttf) embedded so that no viewer looks for the
// font; every code is then its blank glyph.
QPDFObjectHandle LayerFont(QPDF* pdf, const std::string& program);

}  // namespace pushscan::scan
