// Sends a saved scan's notification for a given file, as pushscan scan does, without scanning:
// the waiter's leaks are checked in a process that has nothing of SANE's.
#include <cstdio>
#include <string>

#include "host/scan_command/notify.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: notification_sender FILE\n");
    return 2;
  }
  pushscan::scan::ScanResult result;
  result.files = {argv[1]};
  // A 2x1 picture: red, blue.
  result.thumbnailRgb = {255, 0, 0, 0, 0, 255};
  result.thumbnailWidth = 2;
  result.thumbnailHeight = 1;
  const std::string name = result.files[0].substr(result.files[0].rfind('/') + 1);
  pushscan::cli::NotifySaved("Scan saved: " + name,
                             "in " + result.files[0].substr(0, result.files[0].rfind('/')), result);
  return 0;
}
