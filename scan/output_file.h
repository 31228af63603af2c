// Output files written whole under no name (or a hidden temporary one) and placed only when complete.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "scan/scan_status.h"

namespace pushscan::scan {

// A file being written in dir: an unnamed O_TMPFILE where the file system
// offers it, else a hidden ".pushscan-<uid>-XXXXXX.part" (made with O_EXCL)
// that Discard removes.
struct PendingFile {
  int fd = -1;
  std::string dir;
  std::string tempPath;  // empty for an unnamed file
  int error = 0;         // errno of the last failure, for the message
};

ScanStatus CreatePendingFile(const std::string& dir, PendingFile* file);

// Flushes the file to disk and gives it path, never replacing a file already
// there (kScanOutputExists). On success the file is closed and placed. A
// temporary name is renamed with RENAME_NOREPLACE, else linked and unlinked;
// where the file system has neither (FAT without renameat2), it is renamed
// after a check for path under an exclusive lock of the folder: only a
// program that makes path between that check and the rename, without the
// lock, can lose its file.
ScanStatus PlacePendingFile(PendingFile* file, const std::string& path);

// Closes the file and removes whatever of it exists; safe to call twice.
void DiscardPendingFile(PendingFile* file);

// Places files[i] at paths[i], all or none: when one of them is taken, those
// already placed are taken back (kScanOutputExists, the files still pending).
ScanStatus PlacePendingFiles(std::vector<PendingFile>* files,
                             const std::vector<std::string>& paths);

// Removes the temporary names of every file still pending, for a process
// that is ending at once (async-signal-safe: from a signal handler).
void RemovePendingFilesAtOnce();

// The errno of the first file that failed, 0 when none says.
int PendingFilesError(const std::vector<PendingFile>& files);

// True for a name our temporary files of uid get (".pushscan-<uid>-XXXXXX.part").
bool IsPendingFileName(const std::string& name, uid_t uid);

// Removes from dir the temporary files of this user that a killed scan left,
// once they are older than an hour (a younger one may be a running scan's).
// now: the time to count from (0: the current time).
void RemoveStalePendingFiles(const std::string& dir, std::time_t now = 0);

}  // namespace pushscan::scan
