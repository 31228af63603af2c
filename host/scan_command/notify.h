// Desktop notifications of pushscan scan through the session bus.
#pragma once

#include <string>

namespace pushscan::cli {

// Shows summary and body (plain text) as a desktop notification. Does
// nothing, silently, when there is no session bus or no notification service.
void NotifyDesktop(const std::string& summary, const std::string& body);

// Text for a notification body, whose servers may read markup: & < > escaped.
std::string NotificationBodyText(const std::string& text);

}  // namespace pushscan::cli
