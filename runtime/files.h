// Files, paths and temporary files: path joining, byte streams, removal, temp files, clock.
//
// Streams are the platform's buffered std::FILE*; the caller owns a stream and
// closes it with CloseStream. Positions and byte counts are signed 32-bit ints.
// Stream operations do not check the stream pointer, except PrintToStream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/errors.h"

namespace pushscan {

inline constexpr int kPathCapacity = 288;      // bytes of a path buffer, terminator included
inline constexpr int kTempPathCapacity = 280;  // a temp path leaves room for its suffix
inline constexpr int kTempNameMax = 23;        // longest name CreateTempStream accepts
inline constexpr int kTempSuffixLength = 8;    // characters CreateTempStream adds to a name

// Open modes.
inline constexpr std::int16_t kOpenReadOnly = 0;   // existing file, reading only
inline constexpr std::int16_t kOpenReadWrite = 1;  // existing file, read and write, at the start
inline constexpr std::int16_t kOpenCreate = 2;     // created or emptied, read and write
inline constexpr std::int16_t kOpenAtEnd = 3;      // kept or created, read and write, at the end

// Seek origins.
inline constexpr int kSeekFromStart = 0;
inline constexpr int kSeekFromCurrent = 1;
inline constexpr int kSeekFromEnd = 2;

// Writes directory (optional), a "/" where needed, and name into out; the
// path's length (always below outSize), or kErrParam.
int JoinPath(const char* directory, const char* name, char* out, int outSize);

// Opens directory/name in one of the open modes; null on failure.
std::FILE* OpenStream(const char* directory, const char* name, std::int16_t mode);
// 0, or -1 when closing fails.
int CloseStream(std::FILE* stream);
// Bytes transferred (short at end of file or on error); kErrIO for a negative count.
int ReadStream(std::FILE* stream, void* buffer, int count);
int WriteStream(std::FILE* stream, const void* data, int count);
// 0, or kErrIO for an unknown origin or a refused position.
std::int16_t SeekStream(std::FILE* stream, int offset, int origin);
// The current position, or kErrIO.
int TellStream(std::FILE* stream);
// The position of the end of the file, or -1; the position is left where it was.
int GetStreamLength(std::FILE* stream);

// 0 when the file was removed or did not exist; kErrParam for a bad path; kErrIO.
std::int16_t RemoveFileAt(const char* directory, const char* name);

// Creates directory/name followed by kTempSuffixLength unique characters, owner
// read/write only, and opens it; mode must be kOpenCreate. On success the added
// characters are appended to name, whose buffer must hold kTempNameMax +
// kTempSuffixLength + 1 bytes. Null on failure, with name left as it was.
std::FILE* CreateTempStream(const char* directory, char* name, std::int16_t mode);

// The platform's formatted print result; kErrIO when stream or format is null.
int PrintToStream(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Processor clock: ticks per second, and the processor time used so far in ticks.
std::int64_t ClockTicksPerSecond();
std::int64_t ReadProcessorClock();

// Seconds on the monotonic clock, which a step of the wall clock (by hand, or
// by time synchronisation) does not move: for every measured interval and deadline.
double MonotonicSeconds();

// Selector 1 gives 3 in value and 0; any other selector kErrParam with value 0.
int QueryRuntimeValue(int selector, int* value);

}  // namespace pushscan
