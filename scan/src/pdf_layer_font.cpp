// The invisible text layer's font: a Type0 font of fixed advances over an optional glyphless TrueType program.
#include "scan/src/pdf_layer_font.h"

#include "scan/src/pdf_objects.h"
#include "scan/src/pdf_text.h"

namespace pushscan::scan {
namespace {

using PoDoFo::PdfArray;
using PoDoFo::PdfDictionary;
using PoDoFo::PdfName;
using PoDoFo::PdfObject;
using PoDoFo::PdfReference;
using PoDoFo::PdfString;
using PoDoFo::PdfVecObjects;

// Builds the font as linked objects in one PDF: LayerFont makes the Type0 font, which refers to
// CidFont's descendant, which refers to the descriptor made here. An empty program runs through
// the same path but leaves out the embedded file and the glyph map stream, so the font is then
// described by its metrics alone.
PdfReference Descriptor(PdfVecObjects* objects, const std::string& program) {
  PdfReference file = program.empty() ? PdfReference() : DeflatedStream(objects, program);
  PdfObject* descriptor = objects->CreateObject("FontDescriptor");
  PdfDictionary& dict = descriptor->GetDictionary();
  dict.AddKey("FontName", PdfName("GlyphLess"));
  dict.AddKey("Flags", PdfInteger(5));  // fixed pitch, symbolic
  PdfArray box;
  for (long value : {0L, 0L, static_cast<long>(kTextAdvance), 1000L})
    box.push_back(PdfInteger(value));
  dict.AddKey("FontBBox", box);
  dict.AddKey("ItalicAngle", PdfInteger(0));
  dict.AddKey("Ascent", PdfInteger(1000));
  dict.AddKey("Descent", PdfInteger(0));
  dict.AddKey("CapHeight", PdfInteger(1000));
  dict.AddKey("StemV", PdfInteger(80));
  // With no program, file is an empty reference that points at no object, so the key is left out.
  if (!program.empty()) dict.AddKey("FontFile2", file);
  return descriptor->Reference();
}

PdfReference CidFont(PdfVecObjects* objects, const std::string& program) {
  PdfReference toGlyphMap;
  if (!program.empty()) {
    // Every code to the program's one blank glyph, 1 (two bytes a code).
    std::string toGlyph(2 * 65536, '\0');
    // Entries are two bytes, high byte first, so setting the odd bytes makes each one 1: code 65
    // reads bytes 130 and 131, 0 and 1.
    for (std::size_t i = 1; i < toGlyph.size(); i += 2) toGlyph[i] = 1;
    toGlyphMap = DeflatedStream(objects, toGlyph);
  }
  PdfReference descriptor = Descriptor(objects, program);
  PdfDictionary system;
  system.AddKey("Registry", PdfString("Adobe"));
  system.AddKey("Ordering", PdfString("Identity"));
  system.AddKey("Supplement", PdfInteger(0));
  PdfObject* cid = objects->CreateObject("Font");
  PdfDictionary& dict = cid->GetDictionary();
  dict.AddKey("Subtype", PdfName("CIDFontType2"));
  dict.AddKey("BaseFont", PdfName("GlyphLess"));
  dict.AddKey("CIDSystemInfo", system);
  dict.AddKey("FontDescriptor", descriptor);
  // No widths array is written, so this default advance holds for every code.
  dict.AddKey("DW", PdfInteger(kTextAdvance));
  if (program.empty()) {
    dict.AddKey("CIDToGIDMap", PdfName("Identity"));
  } else {
    dict.AddKey("CIDToGIDMap", toGlyphMap);
  }
  return cid->Reference();
}

}  // namespace

PdfReference LayerFont(PdfVecObjects* objects, const std::string& program) {
  PdfReference toUnicode = DeflatedStream(objects, IdentityToUnicode());
  PdfArray descendants;
  descendants.push_back(CidFont(objects, program));
  PdfObject* font = objects->CreateObject("Font");
  PdfDictionary& dict = font->GetDictionary();
  dict.AddKey("Subtype", PdfName("Type0"));
  dict.AddKey("BaseFont", PdfName("GlyphLess"));
  // Text strings carry two-byte codes that serve directly as CIDs: bytes 00 41 select CID 65.
  dict.AddKey("Encoding", PdfName("Identity-H"));
  dict.AddKey("DescendantFonts", descendants);
  // Search and copy depend on this map, since blank glyphs tell a viewer nothing about the
  // characters.
  dict.AddKey("ToUnicode", toUnicode);
  return font->Reference();
}

}  // namespace pushscan::scan
