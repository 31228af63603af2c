// A PDF that grows press by press: the state of the last press, a scan of the new pages, the document replaced whole.
#include "scan/document_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scan/output_file.h"
#include "scan/output_names.h"
#include "scan/src/batch_state.h"
#include "scan/src/pdf_join.h"

namespace pushscan::scan {
namespace {

constexpr int kHiddenNameTries = 20;
constexpr int kBesideTries = 100;

std::string Reason() { return std::string(": ") + std::strerror(errno); }

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char here[4096];
  return getcwd(here, sizeof here) != nullptr ? std::string(here) + "/" + path : path;
}

int Window(const DocumentJoin& join) {
  return join.manualDuplex && join.batchSeconds == 0 ? kBacksSeconds : join.batchSeconds;
}

// The last press's document, open for reading, when this press adds to it; else null.
FILE* OpenLastDocument(const DocumentJoin& join, const BatchState& last) {
  if (join.manualDuplex && !last.awaitingBacks) return nullptr;
  const int fd = open(last.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) return nullptr;
  FILE* file = fstat(fd, &info) == 0 && JoinsDocument(last, info, std::time(nullptr), Window(join))
                   ? fdopen(fd, "rb")
                   : nullptr;
  if (file == nullptr) close(fd);
  return file;
}

// A free hidden name in dir for the joined file, on its way to the document's name.
ScanStatus PlaceHidden(PendingFile* pending, const std::string& dir, std::string* hidden) {
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    *hidden = dir + "/.pushscan-" + std::to_string(getuid()) + "-XXXXXX.part";
    const int fd = mkostemps(hidden->data(), 5, O_CLOEXEC);
    if (fd < 0) return kScanOutputFailed;
    close(fd);
    unlink(hidden->c_str());
    ScanStatus status = PlacePendingFile(pending, *hidden);
    if (status != kScanOutputExists) return status;
  }
  return kScanOutputExists;
}

// True when the document is still as the last press left it (and as it was read).
bool StillAsLeft(const BatchState& last) {
  struct stat there {};
  return stat(last.path.c_str(), &there) == 0 &&
         JoinsDocument(last, there, last.saved, 0);  // the identity alone: no time counts
}

// The joined file under a free name beside the document, never over a file.
ScanStatus PlaceBeside(PendingFile* pending, const std::string& document, std::string* placed) {
  const bool pdf = document.size() > 4 && document.compare(document.size() - 4, 4, ".pdf") == 0;
  const std::string base = pdf ? document.substr(0, document.size() - 4) : document;
  for (int attempt = 1; attempt < kBesideTries; ++attempt) {
    *placed = OutputPaths(base, ".pdf", 1, attempt).front();
    ScanStatus status = PlacePendingFile(pending, *placed);
    if (status != kScanOutputExists) return status;
  }
  return kScanOutputExists;
}

// The document replaced at once by the joined one; should it have changed
// while this press scanned, the joined one goes beside it instead (*placed).
ScanStatus ReplaceDocument(FILE* document, const BatchState& last, const std::string& added,
                           bool interleave, int* pages, std::string* placed, std::string* detail) {
  const std::string dir = FolderOf(last.path);
  PendingFile pending;
  ScanStatus status = CreatePendingFile(dir, &pending);
  if (status != kScanOk) return (*detail = "cannot write in " + dir + Reason()), status;
  status = JoinPdf(document, added, interleave, pending.fd, pages, detail);
  *placed = last.path;
  std::string hidden;
  if (status == kScanOk) {
    status = StillAsLeft(last) ? PlaceHidden(&pending, dir, &hidden)
                               : PlaceBeside(&pending, last.path, placed);
    if (status != kScanOk) *detail = "cannot save in " + dir + Reason();
  }
  DiscardPendingFile(&pending);
  if (status == kScanOk && !hidden.empty() && rename(hidden.c_str(), last.path.c_str()) != 0) {
    *detail = "cannot replace " + last.path + Reason();
    unlink(hidden.c_str());
    status = kScanOutputFailed;
  }
  return status;
}

// What the next press needs to find this document again.
void Remember(const BatchStateFile& file, const DocumentJoin& join, const std::string& path,
              int pages, bool awaitingBacks) {
  struct stat info {};
  BatchState state;
  state.path = Absolute(path);
  state.saved = std::time(nullptr);
  state.awaitingBacks = awaitingBacks;
  state.pages = pages;
  if (stat(path.c_str(), &info) != 0 || (join.manualDuplex && !awaitingBacks)) {
    ClearBatchState(file);  // the pair is whole: the next press starts anew
    return;
  }
  NoteDocument(info, &state);
  if (WriteBatchState(file, state) != kScanOk) ClearBatchState(file);
}

// This press's pages scanned into a scratch file, then joined to the document.
ScanStatus AddToDocument(const ScanRequest& request, const DocumentJoin& join,
                         const BatchStateFile& file, const BatchState& last, FILE* document,
                         ScanResult* result) {
  std::string scratch = file.dir + "/.pushscan-scan-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) {
    result->detail = "cannot make a scratch folder in " + file.dir + Reason();
    return kScanOutputFailed;
  }
  ScanRequest pages = request;
  pages.outputPath = scratch + "/pages.pdf";
  pages.outputDir.clear();
  pages.outputName = nullptr;
  ScanStatus status = RunScan(pages, result);
  int total = 0;
  std::string placed;
  if (status == kScanOk && result->files.empty()) {  // every page blank: nothing to add
    rmdir(scratch.c_str());
    return kScanOk;
  }
  if (status == kScanOk)
    status = ReplaceDocument(document, last, pages.outputPath, join.manualDuplex, &total, &placed,
                             &result->detail);
  unlink(pages.outputPath.c_str());
  rmdir(scratch.c_str());
  if (status != kScanOk) return status;
  result->files = {placed};
  Remember(file, join, placed, total, false);
  return kScanOk;
}

}  // namespace

bool JoinsPresses(const DocumentJoin& join) { return join.batchSeconds > 0 || join.manualDuplex; }

ScanStatus RunJoinedScan(const ScanRequest& request, const DocumentJoin& join, ScanResult* result) {
  *result = ScanResult{};
  std::string folder = request.outputDir, dir;
  if (folder.empty() && DefaultScanDir(&folder) != kScanOk) return RunScan(request, result);
  if (MakeDirs(folder) != kScanOk) return RunScan(request, result);  // it says why
  BatchStateFile file;
  std::string why;
  ScanStatus status = BatchStateDir(folder, &dir, &why);
  if (status == kScanOk) status = OpenBatchState(dir, join.key, &file, &why);
  if (status != kScanOk) {
    // No state to trust: this press's pages are not lost, they start a document of their own.
    status = RunScan(request, result);
    result->notes.push_back(why + "; the pages of this press are a document of their own");
    return status;
  }
  BatchState last;
  FILE* document = ReadBatchState(file, &last) ? OpenLastDocument(join, last) : nullptr;
  if (document != nullptr) {
    status = AddToDocument(request, join, file, last, document, result);
    fclose(document);
  } else {
    status = RunScan(request, result);
    if (status == kScanOk && result->files.size() == 1)
      Remember(file, join, result->files.front(), result->pages, join.manualDuplex);
  }
  CloseBatchState(&file);
  return status;
}

}  // namespace pushscan::scan
