// Sends a saved scan's notification for a given file, as pushscan scan does, without scanning:
// the waiter's leaks are checked in a process that has nothing of SANE's.
#include <cstdio>
#include <string>

#include "host/scan_command/notify.h"

int main(int argc, char** argv) {
  const bool picture = argc == 2;
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "--no-picture")) {
    std::fprintf(stderr, "usage: notification_sender FILE [--no-picture]\n");
    return 2;
  }
  pushscan::scan::ScanResult result;
  result.files = {argv[1]};
  if (picture) {  // 2x1: red, blue
    result.thumbnailRgb = {255, 0, 0, 0, 0, 255};
    result.thumbnailWidth = 2;
    result.thumbnailHeight = 1;
  }
  const std::string name = result.files[0].substr(result.files[0].rfind('/') + 1);
  pushscan::cli::NotifySaved("Scan saved: " + name,
                             "in " + result.files[0].substr(0, result.files[0].rfind('/')), result);
  return 0;
}
