// pushscan watch's one way to stderr: every message for people goes through SayWatch.
#pragma once

#include <string>

namespace pushscan::cli {

// What starts every message of pushscan watch.
inline constexpr char kWatchPrefix[] = "pushscan watch: ";

// One line on stderr: the prefix, text (outside text in it already made
// Printable by whoever put it there), a newline.
void SayWatch(const std::string& text);

}  // namespace pushscan::cli
