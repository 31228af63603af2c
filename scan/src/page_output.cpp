// A job's pages while they stream: each into its encoder, measured for ink, copied for OCR, kept or dropped.
#include "scan/src/page_output.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>

#include "scan/ocr.h"
#include "scan/src/blank_meter.h"
#include "scan/src/grey_copy.h"
#include "scan/src/image_writers.h"
#include "scan/src/ocr_worker.h"
#include "scan/src/pdf_writer.h"

namespace pushscan::scan {
namespace {

// Measured on a text page and on SANE's colour test pattern at 300 dpi
// (docs/PERFORMANCE.md, "Scanning: bytes and sharpness"): black text lives in
// the luma, so 4:2:0 keeps it as sharp as 4:4:4 does; at equal bytes no other
// quality and subsampling beat this on both pages.
constexpr JpegSettings kPdfJpeg{75, false};
// A JPEG file is looked at as it is: more quality, as before.
constexpr JpegSettings kFileJpeg{90, false};
// The glyphless font is 572 bytes; anything much larger is not it.
constexpr std::size_t kMostFontBytes = 64 * 1024;

}  // namespace

struct PageOutput::State {
  std::vector<PendingFile>* files = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  PageOutputPlan plan;
  PdfWriter* pdf = nullptr;
  std::unique_ptr<OcrWorker> ocr;
  std::unique_ptr<PageSink> encoder;  // PNG and JPEG
  BlankMeter blank;
  GreyCopy grey;
  PageTee tee;
};

PageOutput::PageOutput(std::vector<PendingFile>* files, const std::atomic<bool>* cancelled)
    : state_(new State) {
  state_->files = files;
  state_->cancelled = cancelled;
}

PageOutput::~PageOutput() {
  state_->ocr.reset();  // before the document it reads for
  ClosePdfWriter(state_->pdf);
}

ScanStatus PageOutput::Open(const PageOutputPlan& plan) {
  state_->plan = plan;
  if (plan.ocrLanguage.empty()) return kScanOk;
  if (plan.format != OutputFormat::kPdf) return kScanInvalid;
  state_->ocr = std::make_unique<OcrWorker>();
  return state_->ocr->Start(plan.ocrLanguage, state_->cancelled);
}

namespace {

ScanStatus NewFile(PageOutput::State* state) {
  state->files->emplace_back();
  if (CreatePendingFile(state->plan.dir, &state->files->back()) == kScanOk) return kScanOk;
  errno = state->files->back().error;  // for the caller's message
  state->files->pop_back();
  return kScanOutputFailed;
}

// libtesseract's font without glyphs, made for invisible text; "" when absent.
std::string GlyphlessFont() {
  for (const char* where : {"/pdf.ttf", "/tessdata/pdf.ttf"}) {
    std::ifstream file(OcrDataDir() + where, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!bytes.empty() && bytes.size() <= kMostFontBytes) return bytes;
  }
  return "";
}

ScanStatus FirstPdfPage(PageOutput::State* state) {
  ScanStatus status = NewFile(state);
  if (status == kScanOk)
    status = OpenPdfWriter(state->plan.dir, kPdfJpeg, state->files->back().fd, &state->pdf);
  if (status == kScanOk && state->ocr) SetPdfLayerFont(state->pdf, GlyphlessFont());
  return status;
}

}  // namespace

ScanStatus PageOutput::BeginPage(PageSink** sink) {
  State* state = state_.get();
  state->tee = PageTee{};
  if (state->plan.format == OutputFormat::kPdf) {
    ScanStatus status = state->pdf == nullptr ? FirstPdfPage(state) : kScanOk;
    if (status != kScanOk) return status;
    state->tee.Add(PdfPageSink(state->pdf));
    if (state->ocr) state->tee.Add(&state->grey);
  } else {
    ScanStatus status = NewFile(state);
    if (status != kScanOk) return status;
    int fd = state->files->back().fd;
    if (state->plan.format == OutputFormat::kPng) {
      state->encoder = std::make_unique<PngEncoder>(fd);
    } else {
      state->encoder = std::make_unique<JpegEncoder>(fd, kFileJpeg);
    }
    state->tee.Add(state->encoder.get());
  }
  if (state->plan.blankInkPercent >= 0) state->tee.Add(&state->blank);
  *sink = &state->tee;
  return kScanOk;
}

ScanStatus PageOutput::EndPage(ScanStatus read, bool* kept) {
  State* state = state_.get();
  *kept = read == kScanOk && !(state->plan.blankInkPercent >= 0 &&
                               state->blank.InkPercent() < state->plan.blankInkPercent);
  state->encoder.reset();
  if (state->plan.format != OutputFormat::kPdf) {
    if (read == kScanOk && !*kept) {
      DiscardPendingFile(&state->files->back());
      state->files->pop_back();
    }
    return kScanOk;
  }
  int index = -1;
  ScanStatus status = EndPdfPage(state->pdf, *kept, &index);
  if (status == kScanOk && *kept && state->ocr)
    status = state->ocr->Submit(index, state->grey.Take());
  state->grey.Take();  // a dropped page's copy goes too
  return status;
}

ScanStatus PageOutput::Finish() {
  State* state = state_.get();
  if (state->pdf == nullptr) return kScanOk;
  std::map<int, OcrWords> words;
  ScanStatus status = state->ocr ? state->ocr->Finish(&words) : kScanOk;
  if (state->cancelled->load()) status = kScanCancelled;
  for (auto it = words.begin(); status == kScanOk && it != words.end(); ++it) {
    status = SetPdfPageWords(state->pdf, it->first, it->second);
  }
  if (status == kScanOk && PdfPageCount(state->pdf) == 0) {
    DiscardPendingFile(&state->files->back());
    state->files->pop_back();
  } else if (status == kScanOk) {
    status = FinishPdf(state->pdf);
  }
  ClosePdfWriter(state->pdf);
  state->pdf = nullptr;
  return status;
}

}  // namespace pushscan::scan
