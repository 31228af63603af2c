// pushscan scan beside a running pushscan watch: the watched device released for this scan, given back after.
#pragma once

#include <string>

namespace pushscan::cli {

// A release asked of this user's pushscan watch for the scan's own run, tied
// to this process: watch takes the device back when End is sent or the
// process is gone, whichever comes first.
class WatchRelease {
 public:
  // Asks for seconds when deviceName (a SANE name) ends in the libusb:BBB:DDD of
  // the device a watch answering on the socket watches; nothing otherwise,
  // nor when this scan is itself watch's action (PUSHSCAN_SANE_USB is set).
  // Returns a note for stderr: what was asked and how it went; empty when nothing was.
  std::string Ask(const std::string& deviceName, int seconds);
  // Gives the device back when it was released; call it before ending, on failure too.
  void End();
  bool released() const { return released_; }

 private:
  bool released_ = false;
};

// The length asked for: a scan's stall timeout bounds no more than a pause in
// the data, so never less than ten minutes (the release ends with the scan anyway).
int ReleaseSecondsFor(int stallSeconds);

}  // namespace pushscan::cli
