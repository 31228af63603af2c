// Writing a whole buffer to a file descriptor (private to scan/).
#pragma once

#include <cstddef>

namespace pushscan::scan {

// Writes all length bytes, retrying short writes and EINTR; false on failure.
bool WriteAll(int fd, const void* bytes, std::size_t length);

}  // namespace pushscan::scan
