// libtesseract loaded when OCR is first asked for, so a scan without OCR never maps it (private to scan/).
#pragma once

#include <tesseract/capi.h>

namespace pushscan::scan {

// The entry points of tesseract's C interface that OCR uses.
struct TesseractLibrary {
  decltype(&TessBaseAPICreate) create;
  decltype(&TessBaseAPIDelete) destroy;
  decltype(&TessBaseAPISetVariable) setVariable;
  decltype(&TessBaseAPIInit3) init;
  decltype(&TessBaseAPISetImage) setImage;
  decltype(&TessBaseAPISetSourceResolution) setResolution;
  decltype(&TessBaseAPIRecognize) recognize;
  decltype(&TessBaseAPIGetIterator) iterator;
  decltype(&TessBaseAPIClear) clear;
  decltype(&TessBaseAPIEnd) end;
  decltype(&TessResultIteratorDelete) iteratorDelete;
  decltype(&TessResultIteratorNext) next;
  decltype(&TessResultIteratorGetUTF8Text) text;
  decltype(&TessResultIteratorGetPageIteratorConst) pageIterator;
  decltype(&TessPageIteratorBoundingBox) box;
  decltype(&TessDeleteText) deleteText;
  decltype(&TessMonitorCreate) monitorCreate;
  decltype(&TessMonitorDelete) monitorDelete;
  decltype(&TessMonitorSetCancelFunc) monitorCancel;
  decltype(&TessMonitorSetCancelThis) monitorCancelThis;
};

// The library (dlopen of the soname the build was made against, once, from
// any thread), or null when it is not installed or lacks an entry point.
const TesseractLibrary* LoadTesseract();

}  // namespace pushscan::scan
