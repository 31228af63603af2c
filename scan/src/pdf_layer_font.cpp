// The invisible text layer's font: a Type0 font of fixed advances over an optional glyphless TrueType program.
#include "scan/src/pdf_layer_font.h"

#include "scan/src/pdf_text.h"

namespace pushscan::scan {
namespace {

using Object = QPDFObjectHandle;

Object Descriptor(QPDF* pdf, const std::string& program) {
  Object descriptor = Object::newDictionary();
  descriptor.replaceKey("/Type", Object::newName("/FontDescriptor"));
  descriptor.replaceKey("/FontName", Object::newName("/GlyphLess"));
  descriptor.replaceKey("/Flags", Object::newInteger(5));  // fixed pitch, symbolic
  descriptor.replaceKey("/FontBBox", Object::newArray(Object::Rectangle(0, 0, kTextAdvance, 1000)));
  descriptor.replaceKey("/ItalicAngle", Object::newInteger(0));
  descriptor.replaceKey("/Ascent", Object::newInteger(1000));
  descriptor.replaceKey("/Descent", Object::newInteger(0));
  descriptor.replaceKey("/CapHeight", Object::newInteger(1000));
  descriptor.replaceKey("/StemV", Object::newInteger(80));
  if (!program.empty()) descriptor.replaceKey("/FontFile2", pdf->newStream(program));
  return pdf->makeIndirectObject(descriptor);
}

Object CidFont(QPDF* pdf, const std::string& program) {
  Object system = Object::newDictionary();
  system.replaceKey("/Registry", Object::newString("Adobe"));
  system.replaceKey("/Ordering", Object::newString("Identity"));
  system.replaceKey("/Supplement", Object::newInteger(0));
  Object cid = Object::newDictionary();
  cid.replaceKey("/Type", Object::newName("/Font"));
  cid.replaceKey("/Subtype", Object::newName("/CIDFontType2"));
  cid.replaceKey("/BaseFont", Object::newName("/GlyphLess"));
  cid.replaceKey("/CIDSystemInfo", system);
  cid.replaceKey("/FontDescriptor", Descriptor(pdf, program));
  cid.replaceKey("/DW", Object::newInteger(kTextAdvance));
  if (program.empty()) {
    cid.replaceKey("/CIDToGIDMap", Object::newName("/Identity"));
  } else {
    // Every code to the program's one blank glyph, 1 (two bytes a code).
    std::string toGlyph(2 * 65536, '\0');
    for (std::size_t i = 1; i < toGlyph.size(); i += 2) toGlyph[i] = 1;
    cid.replaceKey("/CIDToGIDMap", pdf->newStream(toGlyph));
  }
  return pdf->makeIndirectObject(cid);
}

}  // namespace

QPDFObjectHandle LayerFont(QPDF* pdf, const std::string& program) {
  Object font = Object::newDictionary();
  font.replaceKey("/Type", Object::newName("/Font"));
  font.replaceKey("/Subtype", Object::newName("/Type0"));
  font.replaceKey("/BaseFont", Object::newName("/GlyphLess"));
  font.replaceKey("/Encoding", Object::newName("/Identity-H"));
  font.replaceKey("/DescendantFonts", Object::newArray({CidFont(pdf, program)}));
  font.replaceKey("/ToUnicode", pdf->newStream(IdentityToUnicode()));
  return pdf->makeIndirectObject(font);
}

}  // namespace pushscan::scan
