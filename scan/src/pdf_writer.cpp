// Pages into one PDF through qpdf: images from the spooled encodings, a content stream to place each, words under it.
#include "scan/src/pdf_writer.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "scan/src/fd_write.h"
#include "scan/src/page_rows.h"
#include "scan/src/pdf_layer_font.h"
#include "scan/src/pdf_text.h"
#include "scan/src/spool_file.h"

namespace pushscan::scan {
namespace {

using Object = QPDFObjectHandle;

// What flows in is appended to the spool.
class SpoolPipeline final : public Pipeline {
 public:
  explicit SpoolPipeline(SpoolFile* spool) : Pipeline("spool", nullptr), spool_(spool) {}
  void write(unsigned char const* data, size_t length) override {
    if (!spool_->Append(data, length)) throw std::runtime_error("cannot write the spool");
  }
  void finish() override {}

 private:
  SpoolFile* spool_;
};

// What flows in is written to a descriptor.
class FdPipeline final : public Pipeline {
 public:
  explicit FdPipeline(int fd) : Pipeline("output", nullptr), fd_(fd) {}
  void write(unsigned char const* data, size_t length) override {
    if (!WriteAll(fd_, data, length)) throw std::runtime_error("cannot write the document");
  }
  void finish() override {}

 private:
  int fd_;
};

// One-bit grey rows, turned to PDF's 0-is-black and deflated into the spool.
class BitsEncoder final : public PageSink {
 public:
  explicit BitsEncoder(SpoolFile* spool) : out_(spool) {}
  ScanStatus Begin(const PageFormat& format) override {
    row_.assign((static_cast<std::size_t>(format.width) + 7) / 8, 0);
    return Guard([&] { flate_ = std::make_unique<Pl_Flate>("bits", &out_, Pl_Flate::a_deflate); });
  }
  ScanStatus Row(const std::uint8_t* row) override {
    for (std::size_t i = 0; i < row_.size(); ++i) row_[i] = static_cast<std::uint8_t>(~row[i]);
    return Guard([&] { flate_->write(row_.data(), row_.size()); });
  }
  ScanStatus End() override {
    return Guard([&] { flate_->finish(); });
  }

 private:
  template <typename Step>
  static ScanStatus Guard(Step step) {
    try {
      step();
      return kScanOk;
    } catch (const std::exception&) {
      return kScanOutputFailed;
    }
  }
  SpoolPipeline out_;
  std::unique_ptr<Pl_Flate> flate_;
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
  QPDF pdf;
  std::vector<Object> pages;
  std::vector<std::pair<double, double>> sizes;  // points
  Object font;                                   // made with the first words
  std::string fontProgram;                       // TrueType, may be empty
  PdfPageRouter router{this};
  bool begun = false;  // the current page has had its Begin
  PageFormat format;
  off_t start = 0;  // where its bytes start in the spool
};

ScanStatus PdfPageRouter::Begin(const PageFormat& format) {
  writer_->begun = true;
  writer_->format = format;
  writer_->start = writer_->spool.Size();
  if (IsLineart(format)) {
    encoder_ = std::make_unique<BitsEncoder>(&writer_->spool);
  } else {
    encoder_ = std::make_unique<JpegEncoder>(writer_->spool.Fd(), writer_->jpeg);
  }
  return encoder_->Begin(format);
}

namespace {

// The image: the spooled bytes as they are, read back only while qpdf writes.
Object ImageObject(PdfWriter* writer, off_t offset, off_t length) {
  const PageFormat& format = writer->format;
  bool lineart = IsLineart(format);
  Object image = writer->pdf.newStream();
  Object dict = image.getDict();
  dict.replaceKey("/Type", Object::newName("/XObject"));
  dict.replaceKey("/Subtype", Object::newName("/Image"));
  dict.replaceKey("/Width", Object::newInteger(format.width));
  dict.replaceKey("/Height", Object::newInteger(format.height));
  dict.replaceKey("/ColorSpace",
                  Object::newName(format.channels == 3 ? "/DeviceRGB" : "/DeviceGray"));
  dict.replaceKey("/BitsPerComponent", Object::newInteger(lineart ? 1 : 8));
  const SpoolFile* spool = &writer->spool;
  // qpdf's writer holds a stream's bytes whole while it writes the stream
  // (it needs its /Length first): about three times the page's bytes at its
  // peak when they come in one piece, a quarter more piece by piece, as its
  // buffer grows by doubling (docs/PERFORMANCE.md).
  auto provide = [spool, offset, length](Pipeline* pipeline) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    if (!spool->ReadAt(offset, bytes.data(), bytes.size()))
      throw std::runtime_error("cannot read the spool");
    pipeline->write(bytes.data(), bytes.size());
    bytes = {};
    pipeline->finish();
  };
  image.replaceStreamData(provide, Object::newName(lineart ? "/FlateDecode" : "/DCTDecode"),
                          Object::newNull());
  return image;
}

void AddPage(PdfWriter* writer, off_t length) {
  const PageFormat& format = writer->format;
  double width = Points(format.width, format.resolution);
  double height = Points(format.height, format.resolution);
  Object xobjects = Object::newDictionary();
  xobjects.replaceKey("/Im0", ImageObject(writer, writer->start, length));
  Object resources = Object::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  // No drawing library writes this one line: the image stretched over the page.
  std::string place = "q " + Decimal(width) + " 0 0 " + Decimal(height) + " 0 0 cm /Im0 Do Q\n";
  Object page = Object::newDictionary();
  page.replaceKey("/Type", Object::newName("/Page"));
  page.replaceKey("/MediaBox", Object::newArray(Object::Rectangle(0, 0, width, height)));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", writer->pdf.newStream(place));
  Object added = writer->pdf.makeIndirectObject(page);
  QPDFPageDocumentHelper(writer->pdf).addPage(QPDFPageObjectHelper(added), false);
  writer->pages.push_back(added);
  writer->sizes.emplace_back(width, height);
}

template <typename Step>
ScanStatus Guarded(Step step, ScanStatus failure) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return kScanNoMemory;
  } catch (const std::exception&) {
    return failure;
  }
}

}  // namespace

ScanStatus OpenPdfWriter(const std::string& spoolDir, const JpegSettings& jpeg,
                         PdfWriter** writer) {
  *writer = nullptr;
  return Guarded(
      [&] {
        auto made = std::make_unique<PdfWriter>();
        made->jpeg = jpeg;
        if (made->spool.Open(spoolDir) != kScanOk) return kScanOutputFailed;
        made->pdf.setSuppressWarnings(true);
        made->pdf.emptyPDF();
        Object info = Object::newDictionary();
        info.replaceKey("/Creator", Object::newUnicodeString("pushscan"));
        made->pdf.getTrailer().replaceKey("/Info", made->pdf.makeIndirectObject(info));
        *writer = made.release();
        return kScanOk;
      },
      kScanNoMemory);
}

PageSink* PdfPageSink(PdfWriter* writer) { return &writer->router; }

ScanStatus EndPdfPage(PdfWriter* writer, bool keep, int* index) {
  *index = -1;
  bool begun = writer->begun;
  writer->begun = false;
  writer->router.Reset();
  if (!begun) return kScanOk;
  if (!writer->spool.Resync()) return kScanOutputFailed;
  if (!keep) return writer->spool.Truncate(writer->start) ? kScanOk : kScanOutputFailed;
  off_t length = writer->spool.Size() - writer->start;
  return Guarded(
      [&] {
        AddPage(writer, length);
        *index = static_cast<int>(writer->pages.size()) - 1;
        return kScanOk;
      },
      kScanOutputFailed);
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
        if (!writer->font.isInitialized())
          writer->font = LayerFont(&writer->pdf, writer->fontProgram);
        Object page = writer->pages[static_cast<std::size_t>(index)];
        Object fonts = Object::newDictionary();
        fonts.replaceKey("/F0", writer->font);
        page.getKey("/Resources").replaceKey("/Font", fonts);
        QPDFPageObjectHelper(page).addPageContents(writer->pdf.newStream(content), true);
        return kScanOk;
      },
      kScanOutputFailed);
}

ScanStatus WritePdf(PdfWriter* writer, int fd) {
  return Guarded(
      [&] {
        FdPipeline out(fd);
        QPDFWriter pdfWriter(writer->pdf);
        pdfWriter.setOutputPipeline(&out);
        // The images go out as they were encoded; only the small content
        // streams are compressed.
        pdfWriter.setDecodeLevel(qpdf_dl_none);
        pdfWriter.setCompressStreams(true);
        pdfWriter.write();
        return kScanOk;
      },
      kScanOutputFailed);
}

void ClosePdfWriter(PdfWriter* writer) { delete writer; }

}  // namespace pushscan::scan
