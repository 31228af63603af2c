// The invisible text layer's font: a Type0 font of fixed advances over an optional glyphless TrueType program.
#include "scan/src/pdf_layer_font.h"

#include "scan/src/pdf_text.h"

namespace pushscan::scan {
namespace {

using PoDoFo::PdfArray;
using PoDoFo::PdfDictionary;
using PoDoFo::PdfName;
using PoDoFo::PdfObject;
using PoDoFo::PdfReference;
using PoDoFo::PdfString;
using PoDoFo::PdfVariant;
using PoDoFo::PdfVecObjects;

PdfVariant Integer(long value) { return PdfVariant(static_cast<PoDoFo::pdf_int64>(value)); }

// A stream object holding bytes, deflated. A streamed document writes a
// stream as it is made (the dictionaries wait for the end), so each stream is
// made whole before anything else.
PdfReference StreamObject(PdfVecObjects* objects, const std::string& bytes) {
  PdfObject* stream = objects->CreateObject();
  stream->GetStream()->Set(bytes.data(), static_cast<PoDoFo::pdf_long>(bytes.size()));
  return stream->Reference();
}

PdfReference Descriptor(PdfVecObjects* objects, const std::string& program) {
  PdfReference file = program.empty() ? PdfReference() : StreamObject(objects, program);
  PdfObject* descriptor = objects->CreateObject("FontDescriptor");
  PdfDictionary& dict = descriptor->GetDictionary();
  dict.AddKey("FontName", PdfName("GlyphLess"));
  dict.AddKey("Flags", Integer(5));  // fixed pitch, symbolic
  PdfArray box;
  for (long value : {0L, 0L, static_cast<long>(kTextAdvance), 1000L}) box.push_back(Integer(value));
  dict.AddKey("FontBBox", box);
  dict.AddKey("ItalicAngle", Integer(0));
  dict.AddKey("Ascent", Integer(1000));
  dict.AddKey("Descent", Integer(0));
  dict.AddKey("CapHeight", Integer(1000));
  dict.AddKey("StemV", Integer(80));
  if (!program.empty()) dict.AddKey("FontFile2", file);
  return descriptor->Reference();
}

PdfReference CidFont(PdfVecObjects* objects, const std::string& program) {
  PdfReference toGlyphMap;
  if (!program.empty()) {
    // Every code to the program's one blank glyph, 1 (two bytes a code).
    std::string toGlyph(2 * 65536, '\0');
    for (std::size_t i = 1; i < toGlyph.size(); i += 2) toGlyph[i] = 1;
    toGlyphMap = StreamObject(objects, toGlyph);
  }
  PdfReference descriptor = Descriptor(objects, program);
  PdfDictionary system;
  system.AddKey("Registry", PdfString("Adobe"));
  system.AddKey("Ordering", PdfString("Identity"));
  system.AddKey("Supplement", Integer(0));
  PdfObject* cid = objects->CreateObject("Font");
  PdfDictionary& dict = cid->GetDictionary();
  dict.AddKey("Subtype", PdfName("CIDFontType2"));
  dict.AddKey("BaseFont", PdfName("GlyphLess"));
  dict.AddKey("CIDSystemInfo", system);
  dict.AddKey("FontDescriptor", descriptor);
  dict.AddKey("DW", Integer(kTextAdvance));
  if (program.empty()) {
    dict.AddKey("CIDToGIDMap", PdfName("Identity"));
  } else {
    dict.AddKey("CIDToGIDMap", toGlyphMap);
  }
  return cid->Reference();
}

}  // namespace

PdfReference LayerFont(PdfVecObjects* objects, const std::string& program) {
  PdfReference toUnicode = StreamObject(objects, IdentityToUnicode());
  PdfArray descendants;
  descendants.push_back(CidFont(objects, program));
  PdfObject* font = objects->CreateObject("Font");
  PdfDictionary& dict = font->GetDictionary();
  dict.AddKey("Subtype", PdfName("Type0"));
  dict.AddKey("BaseFont", PdfName("GlyphLess"));
  dict.AddKey("Encoding", PdfName("Identity-H"));
  dict.AddKey("DescendantFonts", descendants);
  dict.AddKey("ToUnicode", toUnicode);
  return font->Reference();
}

}  // namespace pushscan::scan
