// Text from outside (process and file names, SANE's strings, device strings) made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace pushscan::cli {

// The text with every byte a terminal could act on shown escaped: C0 and C1
// control characters, DEL and bytes that are not well-formed UTF-8 become
// "\xNN" (one per byte); printable UTF-8 stays as it is. Its result is its own
// result again, so a text escaped where it was made can be passed through once more
// where it is printed.
std::string Printable(std::string_view text);

}  // namespace pushscan::cli
