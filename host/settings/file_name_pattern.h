// The file-name pattern of a profile: date and time fields and a counter, checked once, filled per scan.
#pragma once

#include <ctime>
#include <string>

namespace pushscan::cli {

// A pattern is a file name without its extension. It may hold %Y %m %d %H %M
// %S (the scan's local date and time), %% (a percent sign) and {counter} (the
// lowest number from 1, three digits, that makes a free name). Anything else
// after % is refused, and so are '/', a leading '.', control characters and
// names longer than 200 bytes. "" when it is well formed, else what is wrong.
std::string CheckFileNamePattern(const std::string& pattern);

// The pattern filled for when, with counter in place of {counter}.
std::string FillFileNamePattern(const std::string& pattern, std::time_t when, int counter);

// True when the pattern holds {counter}.
bool HasCounter(const std::string& pattern);

}  // namespace pushscan::cli
