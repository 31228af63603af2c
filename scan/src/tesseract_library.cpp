// libtesseract opened by dlopen on first use and its C entry points looked up.
#include "scan/src/tesseract_library.h"

#include <dlfcn.h>

namespace pushscan::scan {
namespace {

// Loads libtesseract at run time and collects its C functions into one table of pointers.
// LoadTesseract calls Open once; Open loads the library and has FindAll fill the table, one Find
// per symbol. Callers get either a complete table or null, so they need to test only the one
// pointer.
template <typename Function>
bool Find(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

// The chain stops at the first missing symbol and leaves the later pointers null, which is why
// Open withholds the table then.
bool FindAll(void* library, TesseractLibrary* t) {
  return Find(library, "TessBaseAPICreate", &t->create) &&
         Find(library, "TessBaseAPIDelete", &t->destroy) &&
         Find(library, "TessBaseAPISetVariable", &t->setVariable) &&
         Find(library, "TessBaseAPIInit3", &t->init) &&
         Find(library, "TessBaseAPISetImage", &t->setImage) &&
         Find(library, "TessBaseAPISetSourceResolution", &t->setResolution) &&
         Find(library, "TessBaseAPIRecognize", &t->recognize) &&
         Find(library, "TessBaseAPIGetIterator", &t->iterator) &&
         Find(library, "TessBaseAPIClear", &t->clear) && Find(library, "TessBaseAPIEnd", &t->end) &&
         Find(library, "TessResultIteratorDelete", &t->iteratorDelete) &&
         Find(library, "TessResultIteratorNext", &t->next) &&
         Find(library, "TessResultIteratorGetUTF8Text", &t->text) &&
         Find(library, "TessResultIteratorGetPageIteratorConst", &t->pageIterator) &&
         Find(library, "TessPageIteratorBoundingBox", &t->box) &&
         Find(library, "TessDeleteText", &t->deleteText) &&
         Find(library, "TessMonitorCreate", &t->monitorCreate) &&
         Find(library, "TessMonitorDelete", &t->monitorDelete) &&
         Find(library, "TessMonitorSetCancelFunc", &t->monitorCancel) &&
         Find(library, "TessMonitorSetCancelThis", &t->monitorCancelThis);
}

const TesseractLibrary* Open() {
  // Kept open for the process's life: its threads and caches outlive a job.
  void* library = dlopen(PUSHSCAN_TESSERACT_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  // Static, because callers keep a pointer to it after this function returns.
  static TesseractLibrary found;
  return FindAll(library, &found) ? &found : nullptr;
}

}  // namespace

const TesseractLibrary* LoadTesseract() {
  // A failed load is remembered as well: a library installed while the process runs is not noticed
  // until the next start.
  static const TesseractLibrary* library = Open();
  return library;
}

}  // namespace pushscan::scan
