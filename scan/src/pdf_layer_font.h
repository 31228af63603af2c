// The invisible text layer's font, built as objects of a streamed PoDoFo document (private to scan/).
#pragma once

#include <podofo/podofo.h>

#include <string>

namespace pushscan::scan {

// A Type0 font without glyphs: the layer is never drawn, only read. Each code
// is a UTF-16 unit of one fixed advance (kTextAdvance), mapped back to itself
// for text extraction. program, when not empty, is a TrueType font without
// glyphs (libtesseract's pdf.ttf) embedded so that no viewer looks for the
// font; every code is then its blank glyph. Its streams are written to the
// document at once; the reference is the font's.
PoDoFo::PdfReference LayerFont(PoDoFo::PdfVecObjects* objects, const std::string& program);

}  // namespace pushscan::scan
