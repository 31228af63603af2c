// SANE's statuses as our codes, with their plain messages and names.
#include "scan/scan_status.h"

namespace pushscan::scan {

// Translates SANE's results into the program's own status codes, and those codes into a sentence
// for the user and a symbolic name. Both texts come from one table, searched by FindText, so a
// code's name and message stay side by side. Codes with no SANE counterpart, such as kScanLocked,
// are found there too. Nothing here changes after start, so the lookups need no locking.
ScanStatus ScanStatusFromSane(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_GOOD: return kScanOk;
    case SANE_STATUS_UNSUPPORTED: return kScanUnsupported;
    case SANE_STATUS_CANCELLED: return kScanCancelled;
    case SANE_STATUS_DEVICE_BUSY: return kScanDeviceBusy;
    case SANE_STATUS_INVAL: return kScanInvalid;
    // sane_read also reports EOF at the normal end of a frame, while the message for kScanEof
    // speaks of a page that never began. A caller has to tell the two apart before showing it.
    case SANE_STATUS_EOF: return kScanEof;
    case SANE_STATUS_JAMMED: return kScanJammed;
    case SANE_STATUS_NO_DOCS: return kScanNoDocs;
    case SANE_STATUS_COVER_OPEN: return kScanCoverOpen;
    case SANE_STATUS_IO_ERROR: return kScanIoError;
    case SANE_STATUS_NO_MEM: return kScanNoMemory;
    case SANE_STATUS_ACCESS_DENIED: return kScanAccessDenied;
  }
  return kScanIoError;  // a status newer than this build: treat as the device failing
}

namespace {

struct StatusText {
  ScanStatus status;
  const char* name;
  const char* message;
};

// Rows are found by their status, not by position, so their order is free. A new code needs a row
// here, or users see only the general failure text.
constexpr StatusText kTexts[] = {
    {kScanOk, "kScanOk", "the scan is saved"},
    {kScanCancelled, "kScanCancelled", "the scan was cancelled; nothing was saved"},
    {kScanDeviceBusy, "kScanDeviceBusy",
     "the scanner is busy with another program; wait for it to finish and scan again"},
    {kScanJammed, "kScanJammed", "paper is jammed in the scanner; clear it and scan again"},
    {kScanNoDocs, "kScanNoDocs",
     "there is no paper in the document feeder; load the pages and scan again"},
    {kScanCoverOpen, "kScanCoverOpen", "the scanner's cover is open; close it and scan again"},
    {kScanIoError, "kScanIoError",
     "the scanner stopped answering (I/O error); check its cable and power and scan again"},
    {kScanNoMemory, "kScanNoMemory", "there was not enough memory for the scan"},
    {kScanAccessDenied, "kScanAccessDenied",
     "access to the scanner was denied; install pushscan's udev rule, plug the device in again and "
     "run 'pushscan doctor'"},
    {kScanInvalid, "kScanInvalid", "the scanner refused a setting of this scan"},
    {kScanUnsupported, "kScanUnsupported", "the scanner cannot do what this scan asks"},
    {kScanNoDevice, "kScanNoDevice", "no scanner was found"},
    {kScanBadOption, "kScanBadOption", "the scanner does not offer this option or value"},
    {kScanOutputFailed, "kScanOutputFailed", "the scan could not be written to its file"},
    {kScanOutputExists, "kScanOutputExists",
     "the output file is already there; pushscan never overwrites a file"},
    {kScanLocked, "kScanLocked",
     "another pushscan scan is using this scanner; wait for it to finish"},
    {kScanEof, "kScanEof", "the scanner ended the page before it began"},
    {kScanStalled, "kScanStalled",
     "the scanner stopped sending the scan, so it was cancelled and nothing was saved; check the "
     "scanner and scan again"},
};

// Returns a pointer into the static table, valid for the whole run, or null for a code without a
// row.
const StatusText* FindText(ScanStatus status) {
  for (const StatusText& text : kTexts) {
    if (text.status == status) return &text;
  }
  return nullptr;
}

}  // namespace

// The result is never null and must not be freed: it is a string literal, either from the table or
// the fallback.
const char* ScanStatusMessage(ScanStatus status) {
  const StatusText* text = FindText(status);
  return text != nullptr ? text->message : "the scan failed";
}

// A code without a row still gets a printable name, so callers can use the result unchecked.
const char* ScanStatusName(ScanStatus status) {
  const StatusText* text = FindText(status);
  return text != nullptr ? text->name : "kScanFailed";
}

}  // namespace pushscan::scan
