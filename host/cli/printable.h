// Text from outside (process and file names, SANE's strings, device strings) made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace pushscan::cli {

// The text with every byte a terminal could act on shown escaped: C0 and C1
// control characters, DEL and bytes that are not well-formed UTF-8 become
// "\xNN" (one per byte), a backslash becomes "\\"; printable UTF-8 stays as it is.
std::string Printable(std::string_view text);

}  // namespace pushscan::cli
