// An invisible text layer's content stream and its font's identity ToUnicode map, as bytes.
#include "scan/src/pdf_text.h"

#include <cstdio>

namespace pushscan::scan {
namespace {

constexpr unsigned kReplacement = 0xfffd;

// The code point starting at text[*at], moving *at past it; kReplacement for
// anything that is not well-formed UTF-8 of the Basic Multilingual Plane.
unsigned NextCodePoint(const std::string& text, std::size_t* at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned lead = byte((*at)++);
  int more = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : -1;
  if (more < 0) {
    while (*at < text.size() && (byte(*at) & 0xc0) == 0x80) ++*at;  // a whole bad sequence: one
    return kReplacement;
  }
  unsigned code = more == 0 ? lead : lead & (more == 1 ? 0x1f : 0x0f);
  for (int i = 0; i < more; ++i, ++*at) {
    if (*at >= text.size() || (byte(*at) & 0xc0) != 0x80) return kReplacement;
    code = (code << 6) | (byte(*at) & 0x3f);
  }
  bool overlong = (more == 1 && code < 0x80) || (more == 2 && code < 0x800);
  bool surrogate = code >= 0xd800 && code <= 0xdfff;
  bool control = code < 0x20 || (code >= 0x7f && code < 0xa0);
  return overlong || surrogate || control ? kReplacement : code;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

std::string PdfHexText(const std::string& utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<";
  for (std::size_t at = 0; at < utf8.size();) {
    unsigned code = NextCodePoint(utf8, &at);
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xf];
  }
  return out + ">";
}

std::string TextLayerContent(const OcrWords& words, double width, double height) {
  std::string out;
  for (const OcrWord& word : words) {
    std::string hex = PdfHexText(word.text);
    std::size_t units = (hex.size() - 2) / 4;
    double wide = (word.right - word.left) * width;
    double tall = (word.bottom - word.top) * height;
    if (units == 0 || wide <= 0 || tall <= 0) continue;
    // The font at size 1, scaled so that the word's units span its box.
    double across = wide / (static_cast<double>(units) * kTextAdvance / 1000);
    out += Number(across) + " 0 0 " + Number(tall) + " " + Number(word.left * width) + " " +
           Number((1 - word.bottom) * height) + " Tm " + hex + " Tj\n";
  }
  if (out.empty()) return out;
  return "BT\n3 Tr\n/F0 1 Tf\n" + out + "ET\n";
}

std::string IdentityToUnicode() {
  std::string ranges;
  int count = 0;
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A range may not cross a change of the first byte: one range per first byte,
  // at most 100 in a block, the surrogates left out.
  auto flush = [&] {
    if (count == 0) return;
    out += std::to_string(count) + " beginbfrange\n" + ranges + "endbfrange\n";
    ranges.clear();
    count = 0;
  };
  for (unsigned high = 0; high < 256; ++high) {
    if (high >= 0xd8 && high <= 0xdf) continue;
    char line[32];
    std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", high, high, high);
    ranges += line;
    if (++count == 100) flush();
  }
  flush();
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

}  // namespace pushscan::scan
