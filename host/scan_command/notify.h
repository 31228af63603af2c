// Desktop notifications of pushscan scan through the session bus.
#pragma once

#include <string>

#include "scan/scan_job.h"

namespace pushscan::cli {

// Shows summary and body (plain text) as a desktop notification. Does
// nothing, silently, when there is no session bus or no notification service.
void NotifyDesktop(const std::string& summary, const std::string& body);

// Shows a saved scan's notification: summary and body, a small picture of
// page 1, and the actions Open and Show in folder for result's first file,
// served by a waiter process (notification_waiter.h) once pushscan scan has
// ended. Does nothing, silently, where NotifyDesktop would not.
void NotifySaved(const std::string& summary, const std::string& body,
                 const scan::ScanResult& result);

// Text for a notification body, whose servers may read markup: & < > escaped.
std::string NotificationBodyText(const std::string& text);

}  // namespace pushscan::cli
