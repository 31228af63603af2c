// Small objects of a streamed PoDoFo document, made the same way by the page writer and the text layer's font (private to scan/).
#pragma once

#include <podofo/podofo.h>

#include <string>

namespace pushscan::scan {

// A PDF integer.
PoDoFo::PdfVariant PdfInteger(long value);

// A stream object holding bytes, deflated. A streamed document writes a
// stream as it is made (the dictionaries wait for the end), so each stream is
// made whole before anything else.
PoDoFo::PdfReference DeflatedStream(PoDoFo::PdfVecObjects* objects, const std::string& bytes);

}  // namespace pushscan::scan
