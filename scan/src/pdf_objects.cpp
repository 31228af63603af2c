// Integers and deflated streams of a streamed PoDoFo document.
#include "scan/src/pdf_objects.h"

namespace pushscan::scan {

PoDoFo::PdfVariant PdfInteger(long value) {
  return PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(value));
}

PoDoFo::PdfReference DeflatedStream(PoDoFo::PdfVecObjects* objects, const std::string& bytes) {
  PoDoFo::PdfObject* stream = objects->CreateObject();
  stream->GetStream()->Set(bytes.data(), static_cast<PoDoFo::pdf_long>(bytes.size()));
  return stream->Reference();
}

}  // namespace pushscan::scan
