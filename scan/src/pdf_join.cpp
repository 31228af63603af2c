// One PDF from the pages of two with qpdf: pages copied as they are, appended or interleaved.
#include "scan/src/pdf_join.h"

#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>

namespace pushscan::scan {

// Works out a page order as pairs of source and index, then rebuilds the base document's page tree
// in that order and writes it through a copy of the caller's descriptor. JoinOrder is plain
// arithmetic; JoinPdf applies it with qpdf, whose exceptions end here as a status and a message.
std::vector<std::pair<bool, int>> JoinOrder(int base, int added, bool interleave) {
  std::vector<std::pair<bool, int>> order;
  if (!interleave) {
    for (int i = 0; i < base; ++i) order.emplace_back(false, i);
    for (int i = 0; i < added; ++i) order.emplace_back(true, i);
    return order;
  }
  const int pairs = base < added ? base : added;
  for (int i = 0; i < pairs; ++i) {
    order.emplace_back(false, i);
    // The added pages run backwards, as a stack of backs turned over does: base 3 and added 2 give
    // base 0, added 1, base 1, added 0, base 2.
    order.emplace_back(true, added - 1 - i);
  }
  for (int i = pairs; i < base; ++i) order.emplace_back(false, i);
  // Surplus added pages go on downwards: base 1 and added 3 pair base 0 with added 2, then come
  // added 1 and 0.
  for (int i = added - 1 - pairs; i >= 0; --i) order.emplace_back(true, i);
  return order;
}

ScanStatus JoinPdf(FILE* base, const std::string& added, bool interleave, int fd, int* pages,
                   std::string* detail) {
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processFile("the document", base, false);
    QPDF more;
    more.setSuppressWarnings(true);
    more.processFile(added.c_str());
    QPDFPageDocumentHelper helper(document);
    std::vector<QPDFPageObjectHelper> front = helper.getAllPages();
    std::vector<QPDFPageObjectHelper> back = QPDFPageDocumentHelper(more).getAllPages();
    // Removing a page only takes it out of the tree; the handles in front stay usable and are
    // added again below.
    for (QPDFPageObjectHelper& page : front) helper.removePage(page);
    const auto order =
        JoinOrder(static_cast<int>(front.size()), static_cast<int>(back.size()), interleave);
    for (const auto& [fromAdded, index] : order)
      helper.addPage(fromAdded ? back[index] : front[index], false);
    // fclose closes the descriptor under its stream, so the stream gets a duplicate and fd stays
    // open for the caller.
    const int copy = dup(fd);
    std::unique_ptr<FILE, int (*)(FILE*)> out(copy >= 0 ? fdopen(copy, "wb") : nullptr, fclose);
    if (out == nullptr && copy >= 0) close(copy);
    if (out == nullptr) return (*detail = "cannot write the joined document"), kScanOutputFailed;
    QPDFWriter writer(document);
    writer.setOutputFile("the joined document", out.get(), false);
    writer.setStreamDataMode(qpdf_s_preserve);  // the pages' images as they are
    writer.write();
    // Buffered bytes may reach the file only now, so a full disk can first show here; release
    // keeps the unique_ptr from closing twice.
    if (fclose(out.release()) != 0)
      return (*detail = "cannot write the joined document"), kScanOutputFailed;
    *pages = static_cast<int>(order.size());
    return kScanOk;
  } catch (const std::exception& failure) {
    *detail = std::string("cannot join the pages: ") + failure.what();
    return kScanOutputFailed;
  }
}

int CountPdfPages(const std::string& path) {
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processFile(path.c_str());
    return static_cast<int>(QPDFPageDocumentHelper(document).getAllPages().size());
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace pushscan::scan
