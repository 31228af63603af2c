// OCR on a worker thread: libtesseract reads each grey copy handed over, its words kept by page.
#include "scan/src/ocr_worker.h"

#include <memory>

#include "scan/src/tesseract_library.h"

namespace pushscan::scan {
namespace {

// Tesseract guesses this resolution when the scan did not say one.
constexpr int kGuessedDpi = 300;

// An empty text counts as blank; text must not be null.
bool Blank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  }
  return true;
}

// Called by Tesseract on the worker thread while it recognises, without lock_ held, so GiveUp
// reads atomics. The pointer is the one given to monitorCancelThis.
bool Cancelled(void* worker, int) { return static_cast<const OcrWorker*>(worker)->GiveUp(); }

// Each word of a recognised page, its box as fractions of the page.
void CollectWords(const TesseractLibrary& t, TessResultIterator* it, const GreyImage& image,
                  OcrWords* words) {
  // Fetched once and not deleted here: it is a view of the result iterator and moves on with it.
  const TessPageIterator* page = t.pageIterator(it);
  do {
    char* text = t.text(it, tesseract::RIL_WORD);
    int left = 0, top = 0, right = 0, bottom = 0;
    if (text != nullptr && !Blank(text) &&
        t.box(page, tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
      // Doubles keep the division from truncating: left 248 on a page 2480 wide gives 0.1.
      double w = image.width, h = image.height;
      words->push_back({left / w, top / h, right / w, bottom / h, text});
    }
    if (text != nullptr) t.deleteText(text);
  } while (t.next(it, tesseract::RIL_WORD));
}

OcrWords Recognise(const TesseractLibrary& t, TessBaseAPI* api, const GreyImage& image,
                   const OcrWorker* worker) {
  OcrWords words;
  if (image.width <= 0 || image.height <= 0) return words;
  // One byte per pixel and width bytes per row, so the rows must follow each other without
  // padding.
  t.setImage(api, image.pixels.data(), image.width, image.height, 1, image.width);
  t.setResolution(api, image.resolution > 0 ? image.resolution : kGuessedDpi);
  ETEXT_DESC* monitor = t.monitorCreate();
  if (monitor == nullptr) return words;
  t.monitorCancel(monitor, Cancelled);
  t.monitorCancelThis(monitor, const_cast<OcrWorker*>(worker));
  // A page given up counts as having no words, even when recognize itself reports success.
  if (t.recognize(api, monitor) == 0 && !worker->GiveUp()) {
    TessResultIterator* it = t.iterator(api);
    if (it != nullptr) {
      CollectWords(t, it, image, &words);
      t.iteratorDelete(it);
    }
  }
  t.monitorDelete(monitor);
  // Drops this page's image and results but keeps the language loaded for the next page.
  t.clear(api);
  return words;
}

}  // namespace

// The flag is set under the lock so that a waiting Run cannot miss it, and cancel_ breaks off a
// page being read. The join comes last because the thread uses the members until it ends.
OcrWorker::~OcrWorker() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  cancel_.store(true);
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

ScanStatus OcrWorker::Start(const std::string& language, const std::atomic<bool>* cancelled) {
  // Set before the thread exists, so GiveUp can read the pointer there without a lock. The flag it
  // points to must outlive the thread.
  cancelled_ = cancelled;
  try {
    thread_ = std::thread([this, language] { Run(language); });
  } catch (const std::exception&) {
    return kScanNoMemory;
  }
  return kScanOk;
}

ScanStatus OcrWorker::Submit(int index, GreyImage image) {
  std::unique_lock<std::mutex> hold(lock_);
  // Does not wait for the language to load: a first page may be accepted before that, and a failed
  // load then shows in the next Submit or in Finish.
  changed_.wait(hold, [this] { return !busy_ || failed_; });
  if (failed_) return kScanUnsupported;
  index_ = index;
  image_ = std::move(image);
  busy_ = true;
  changed_.notify_all();
  return kScanOk;
}

ScanStatus OcrWorker::Finish(std::map<int, OcrWords>* words) {
  std::unique_lock<std::mutex> hold(lock_);
  // busy_ falls only after a page's words are stored, so an idle worker means that the pages
  // handed over are done.
  changed_.wait(hold, [this] { return !busy_ || failed_; });
  if (failed_) return kScanUnsupported;
  *words = std::move(words_);
  return kScanOk;
}

void OcrWorker::Run(std::string language) {
  const TesseractLibrary* t = LoadTesseract();
  TessBaseAPI* api = t != nullptr ? t->create() : nullptr;
  // Tesseract's own messages would land in the middle of the progress bar.
  if (api != nullptr) t->setVariable(api, "debug_file", "/dev/null");
  bool loaded = api != nullptr && t->init(api, nullptr, language.c_str()) == 0;
  // Loading runs without the lock, so a page can be handed over meanwhile.
  std::unique_lock<std::mutex> hold(lock_);
  failed_ = !loaded;
  changed_.notify_all();
  while (loaded) {
    changed_.wait(hold, [this] { return (busy_ && index_ >= 0) || stopping_; });
    if (stopping_) break;
    GreyImage image = std::move(image_);
    int index = index_;
    // Marks the page as taken, while busy_ stays true to hold back the next Submit.
    index_ = -1;
    hold.unlock();
    OcrWords words = Recognise(*t, api, image, this);
    // Frees the pixels before busy_ falls, so the next page is not held beside this one.
    image = GreyImage{};
    hold.lock();
    if (!words.empty()) words_[index] = std::move(words);
    busy_ = false;
    changed_.notify_all();
  }
  hold.unlock();
  if (api != nullptr) {
    t->end(api);
    t->destroy(api);
  }
}

}  // namespace pushscan::scan
