// The short-lived waiter that shows a saved scan's notification and runs its clicked action.
#pragma once

#include <string>
#include <vector>

namespace pushscan::cli {

// What a saved scan's notification says and shows.
struct SavedScanNotice {
  std::string summary;
  std::string body;       // plain text
  std::string file;       // absolute: what Open opens and Show in folder shows
  std::string imagePath;  // a PNG or JPEG shown when there is no thumbnail; may be empty
  std::vector<unsigned char> thumbnailRgb;  // 8-bit RGB rows of thumbnailWidth * 3 bytes
  int thumbnailWidth = 0;
  int thumbnailHeight = 0;
};

// Starts the waiter: a child process with /dev/null for stdio and none of
// the scan's other descriptors, in the scan's process group, that shows the
// notice with the actions Open and Show in folder (where the server offers
// actions), runs the one clicked, and ends then, when the notification
// closes, when the session bus goes, or after NotificationWaitSeconds (closing
// the notification, whose buttons would do nothing any more). Returns once
// the notification is shown or could not be; nothing is said either way.
void StartNotificationWaiter(const SavedScanNotice& notice);

// $PUSHSCAN_NOTIFY_WAIT_SECONDS when it is a whole number from 1, else 600.
int NotificationWaitSeconds();

}  // namespace pushscan::cli
