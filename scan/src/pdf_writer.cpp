// Pages into one PDF streamed by PoDoFo: each image from the page's spooled encoding, a content stream to place it, words under it.
#include "scan/src/pdf_writer.h"

#include <podofo/podofo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "scan/src/fd_streambuf.h"
#include "scan/src/page_rows.h"
#include "scan/src/pdf_layer_font.h"
#include "scan/src/pdf_objects.h"
#include "scan/src/pdf_text.h"
#include "scan/src/spool_file.h"

namespace pushscan::scan {
namespace {

using PoDoFo::PdfArray;
using PoDoFo::PdfDictionary;
using PoDoFo::PdfName;
using PoDoFo::PdfObject;
using PoDoFo::PdfReference;

// How much of a spooled image is read and written at a time.
constexpr std::size_t kImageChunk = 64 * 1024;

// One-bit grey rows, turned to PDF's 0-is-black, into the spool; the
// document's writer deflates them as it copies them out.
class BitsEncoder final : public PageSink {
 public:
  explicit BitsEncoder(SpoolFile* spool) : spool_(spool) {}
  ScanStatus Begin(const PageFormat& format) override {
    row_.assign((static_cast<std::size_t>(format.width) + 7) / 8, 0);
    return kScanOk;
  }
  ScanStatus Row(const std::uint8_t* row) override {
    for (std::size_t i = 0; i < row_.size(); ++i) row_[i] = static_cast<std::uint8_t>(~row[i]);
    return spool_->Append(row_.data(), row_.size()) ? kScanOk : kScanOutputFailed;
  }
  ScanStatus End() override { return kScanOk; }

 private:
  SpoolFile* spool_;
  std::vector<std::uint8_t> row_;
};

// Points to the hundredth: the scan's pixels at its resolution.
double Points(int pixels, int resolution) {
  double dpi = resolution > 0 ? resolution : 72;
  return std::round(pixels * 72.0 / dpi * 100) / 100;
}

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// PoDoFo's errors are not std::exception: turned into one at each call.
template <typename Step>
ScanStatus Guarded(Step step, ScanStatus failure) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return kScanNoMemory;
  } catch (const PoDoFo::PdfError& error) {
    return error.GetError() == PoDoFo::ePdfError_OutOfMemory ? kScanNoMemory : failure;
  } catch (const std::exception&) {
    return failure;
  }
}

}  // namespace

// The page being encoded goes to the encoder its format calls for.
class PdfPageRouter final : public PageSink {
 public:
  explicit PdfPageRouter(PdfWriter* writer) : writer_(writer) {}
  ScanStatus Begin(const PageFormat& format) override;
  ScanStatus Row(const std::uint8_t* row) override { return encoder_->Row(row); }
  ScanStatus End() override { return encoder_->End(); }
  void Reset() { encoder_.reset(); }

 private:
  PdfWriter* writer_;
  std::unique_ptr<PageSink> encoder_;
};

struct PdfWriter {
  SpoolFile spool;
  JpegSettings jpeg;
  // The output, in the order they are made and (backwards) freed: the
  // document writes through the device, the device through the stream.
  std::unique_ptr<FdStreamBuf> file;
  std::unique_ptr<std::ostream> stream;
  std::unique_ptr<PoDoFo::PdfOutputDevice> device;
  std::unique_ptr<PoDoFo::PdfStreamedDocument> document;
  std::vector<PdfObject*> pages;                 // the document's own, alive until it is freed
  std::vector<std::pair<double, double>> sizes;  // points
  PdfReference font;                             // made with the first words (0 0 R before)
  std::string fontProgram;                       // TrueType, may be empty
  PdfPageRouter router{this};
  bool begun = false;  // the current page has had its Begin
  PageFormat format;
};

ScanStatus PdfPageRouter::Begin(const PageFormat& format) {
  writer_->begun = true;
  writer_->format = format;
  if (IsLineart(format)) {
    encoder_ = std::make_unique<BitsEncoder>(&writer_->spool);
  } else {
    encoder_ = std::make_unique<JpegEncoder>(writer_->spool.Fd(), writer_->jpeg);
  }
  return encoder_->Begin(format);
}

namespace {

// PoDoFo does not look at its stream's failures: they are looked at after
// each step, and errno is left as the failed write left it, for the message.
void CheckOutput(const PdfWriter& writer) {
  if (writer.file->Error() != 0) {
    errno = writer.file->Error();
    throw std::runtime_error("cannot write the document");
  }
  if (writer.stream->fail()) throw std::runtime_error("cannot write the document");
}

// The image XObject, its bytes copied from the spool in pieces as they are
// (a JPEG) or deflated (the line art's bits): never the whole image in memory.
PdfReference WriteImage(PdfWriter* writer, off_t length) {
  const PageFormat& format = writer->format;
  bool lineart = IsLineart(format);
  PdfObject* image = writer->document->GetObjects()->CreateObject("XObject");
  PdfDictionary& dict = image->GetDictionary();
  dict.AddKey("Subtype", PdfName("Image"));
  dict.AddKey("Width", PdfInteger(format.width));
  dict.AddKey("Height", PdfInteger(format.height));
  dict.AddKey("ColorSpace", PdfName(format.channels == 3 ? "DeviceRGB" : "DeviceGray"));
  dict.AddKey("BitsPerComponent", PdfInteger(lineart ? 1 : 8));
  PoDoFo::TVecFilters filters;
  if (lineart) {
    filters.push_back(PoDoFo::ePdfFilter_FlateDecode);
  } else {
    dict.AddKey("Filter", PdfName("DCTDecode"));  // kept: no filter of PoDoFo's own runs
  }
  PdfReference reference = image->Reference();
  PoDoFo::PdfStream* data = image->GetStream();
  data->BeginAppend(filters, true, false);
  std::vector<char> chunk(kImageChunk);
  for (off_t at = 0; at < length;) {
    std::size_t size = static_cast<std::size_t>(std::min<off_t>(length - at, kImageChunk));
    if (!writer->spool.ReadAt(at, chunk.data(), size))
      throw std::runtime_error("cannot read the spool");
    data->Append(chunk.data(), size);
    at += static_cast<off_t>(size);
  }
  data->EndAppend();
  return reference;  // image itself is freed by the document once its stream ends
}

void AddPage(PdfWriter* writer, off_t length) {
  const PageFormat& format = writer->format;
  double width = Points(format.width, format.resolution);
  double height = Points(format.height, format.resolution);
  PdfReference image = WriteImage(writer, length);
  // No drawing library writes this one line: the image stretched over the page.
  std::string place = "q " + Decimal(width) + " 0 0 " + Decimal(height) + " 0 0 cm /Im0 Do Q\n";
  PdfArray contents;
  contents.push_back(DeflatedStream(writer->document->GetObjects(), place));
  PoDoFo::PdfPage* page = writer->document->CreatePage(PoDoFo::PdfRect(0, 0, width, height));
  PdfDictionary xobjects;
  xobjects.AddKey("Im0", image);
  page->GetResources()->GetDictionary().AddKey("XObject", xobjects);
  page->GetObject()->GetDictionary().AddKey("Contents", contents);
  writer->pages.push_back(page->GetObject());
  writer->sizes.emplace_back(width, height);
  CheckOutput(*writer);
}

void OpenDocument(PdfWriter* writer, int fd) {
  // PoDoFo seeks back over what it wrote, never reads.
  writer->file = std::make_unique<FdStreamBuf>(fd);
  writer->stream = std::make_unique<std::ostream>(writer->file.get());
  writer->device = std::make_unique<PoDoFo::PdfOutputDevice>(writer->stream.get());
  writer->document = std::make_unique<PoDoFo::PdfStreamedDocument>(writer->device.get());
  PoDoFo::PdfInfo* info = writer->document->GetInfo();
  info->SetCreator(PoDoFo::PdfString("pushscan"));
  info->SetProducer(PoDoFo::PdfString("pushscan"));
  CheckOutput(*writer);
}

}  // namespace

ScanStatus OpenPdfWriter(const std::string& spoolDir, const JpegSettings& jpeg, int fd,
                         PdfWriter** writer) {
  *writer = nullptr;
  // PoDoFo would otherwise print its warnings on the command's stderr.
  PoDoFo::PdfError::EnableLogging(false);
  PoDoFo::PdfError::EnableDebug(false);
  return Guarded(
      [&] {
        auto made = std::make_unique<PdfWriter>();
        made->jpeg = jpeg;
        if (made->spool.Open(spoolDir) != kScanOk) return kScanOutputFailed;
        OpenDocument(made.get(), fd);
        *writer = made.release();
        return kScanOk;
      },
      kScanOutputFailed);
}

PageSink* PdfPageSink(PdfWriter* writer) { return &writer->router; }

ScanStatus EndPdfPage(PdfWriter* writer, bool keep, int* index) {
  *index = -1;
  bool begun = writer->begun;
  writer->begun = false;
  writer->router.Reset();
  if (!begun) return kScanOk;
  if (!writer->spool.Resync()) return kScanOutputFailed;
  off_t length = writer->spool.Size();
  ScanStatus status = kScanOk;
  if (keep) {
    status = Guarded(
        [&] {
          AddPage(writer, length);
          *index = static_cast<int>(writer->pages.size()) - 1;
          return kScanOk;
        },
        kScanOutputFailed);
  }
  // The page's bytes are in the document now (or forgotten): the spool starts
  // again, errno still the cause of a failure above.
  int error = errno;
  if (!writer->spool.Truncate(0) && status == kScanOk) return kScanOutputFailed;
  errno = error;
  return status;
}

int PdfPageCount(const PdfWriter* writer) { return static_cast<int>(writer->pages.size()); }

void SetPdfLayerFont(PdfWriter* writer, std::string trueType) {
  writer->fontProgram = std::move(trueType);
}

ScanStatus SetPdfPageWords(PdfWriter* writer, int index, const OcrWords& words) {
  if (index < 0 || index >= static_cast<int>(writer->pages.size())) return kScanInvalid;
  auto [width, height] = writer->sizes[static_cast<std::size_t>(index)];
  std::string content = TextLayerContent(words, width, height);
  if (content.empty()) return kScanOk;
  return Guarded(
      [&] {
        if (!writer->font.IsIndirect())
          writer->font = LayerFont(writer->document->GetObjects(), writer->fontProgram);
        PdfReference layer = DeflatedStream(writer->document->GetObjects(), content);
        PdfDictionary& page = writer->pages[static_cast<std::size_t>(index)]->GetDictionary();
        PdfDictionary fonts;
        fonts.AddKey("F0", writer->font);
        page.GetKey("Resources")->GetDictionary().AddKey("Font", fonts);
        // Under the image: first in the page's contents.
        PdfArray& contents = page.GetKey("Contents")->GetArray();
        contents.insert(contents.begin(), PdfObject(layer));
        CheckOutput(*writer);
        return kScanOk;
      },
      kScanOutputFailed);
}

ScanStatus FinishPdf(PdfWriter* writer) {
  return Guarded(
      [&] {
        writer->document->Close();
        writer->stream->flush();
        CheckOutput(*writer);
        return kScanOk;
      },
      kScanOutputFailed);
}

void ClosePdfWriter(PdfWriter* writer) { delete writer; }

}  // namespace pushscan::scan
