// Byte-stream transfers and positions: read, write, seek, tell, length, formatted print.
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "runtime/files.h"

namespace pushscan {
namespace {

// Moves bytes through C streams and reports positions as int, turning a position that is negative
// or above INT_MAX into an error. Transfers return the number of bytes moved, which can fall short
// at the end of a file or on an error, so callers compare it with their count.
bool FitsPosition(long position) { return position >= 0 && position <= INT_MAX; }

}  // namespace

int ReadStream(std::FILE* stream, void* buffer, int count) {
  if (count < 0) return kErrIO;
  if (count == 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), stream));
}

int WriteStream(std::FILE* stream, const void* data, int count) {
  if (count < 0) return kErrIO;
  if (count == 0) return 0;
  return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(count), stream));
}

std::int16_t SeekStream(std::FILE* stream, int offset, int origin) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // The unsigned cast turns a negative origin into a large value, so one comparison keeps the
  // table index within 0 to 2.
  if (static_cast<unsigned>(origin) > 2u) return kErrIO;
  return std::fseek(stream, offset, kWhence[origin]) == 0 ? 0 : kErrIO;
}

int TellStream(std::FILE* stream) {
  const long position = std::ftell(stream);
  return FitsPosition(position) ? static_cast<int>(position) : kErrIO;
}

int GetStreamLength(std::FILE* stream) {
  const long start = std::ftell(stream);
  // Without a start to return to, the stream is not moved at all.
  if (start < 0) return -1;
  std::fseek(stream, 0, SEEK_END);
  const long end = std::ftell(stream);
  // Restored before end is judged, so a length too large for int still returns the stream to its
  // starting position.
  std::fseek(stream, start, SEEK_SET);
  return FitsPosition(end) ? static_cast<int>(end) : -1;
}

int PrintToStream(std::FILE* stream, const char* format, ...) {
  if (stream == nullptr || format == nullptr) return kErrIO;
  va_list arguments;
  va_start(arguments, format);
  const int result = std::vfprintf(stream, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace pushscan
