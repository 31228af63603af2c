// The state of a document that grows press by press: a small file of our own, locked while a press is on it (private to scan/).
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "scan/scan_status.h"

namespace pushscan::scan {

// What the last press left: the document, as it was then, and when.
struct BatchState {
  std::string path;  // absolute
  unsigned long long device = 0, inode = 0;
  long long size = 0, modifiedNs = 0;
  std::time_t saved = 0;       // when its last pages were saved
  bool awaitingBacks = false;  // manual duplex: the fronts are in, the backs come next
  int pages = 0;
};

std::string FormatBatchState(const BatchState& state);
// False for a text that is not a whole state (a half-written or foreign file).
bool ParseBatchState(const std::string& text, BatchState* state);

// The identity of the file in info, as a state keeps it.
void NoteDocument(const struct stat& info, BatchState* state);

// True when a press at now adds to the document: it is as the last press left
// it (info: the file at state.path now) and now is within window seconds of
// state.saved (a clock set back never joins).
bool JoinsDocument(const BatchState& state, const struct stat& info, std::time_t now, int window);

// A state file opened and locked (flock) for one press.
struct BatchStateFile {
  int fd = -1;
  std::string dir;  // where the state lives; scratch files of a press go there too
};

// The folder of states: $XDG_RUNTIME_DIR/pushscan (made 0700; refused when it
// is not a folder of ours alone), else fallback (the document's folder).
ScanStatus BatchStateDir(const std::string& fallback, std::string* dir, std::string* detail);

// Opens (makes, 0600) and locks the state of key in dir; a file that is not a
// regular file of this user is refused: another user cannot plant one.
ScanStatus OpenBatchState(const std::string& dir, const std::string& key, BatchStateFile* file,
                          std::string* detail);
// False when there is no state, or none that reads.
bool ReadBatchState(const BatchStateFile& file, BatchState* state);
ScanStatus WriteBatchState(const BatchStateFile& file, const BatchState& state);
// An empty state: the next press starts a new document.
void ClearBatchState(const BatchStateFile& file);
void CloseBatchState(BatchStateFile* file);

}  // namespace pushscan::scan
