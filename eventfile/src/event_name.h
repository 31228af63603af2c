// Event file names: the time-stamped name, its shape test, its time and age, the full path.
#pragma once

#include <cstddef>
#include <ctime>

#include "eventfile/eventfile.h"

namespace pushscan::event_name {

// "BTNE." + 14 digits + ".plist".
inline constexpr std::size_t kNameLength = 25;

// The name for the local time of when; false when it is not exactly kNameLength
// characters (a year outside 0000..9999) or the time cannot be broken down.
bool FormatName(std::time_t when, char (&name)[kNameLength + 1]);

// The shape test alone: length, prefix, 14 decimal digits, extension. Reads no
// byte past the name's terminator.
bool HasNameShape(const char* name);

// The calendar time of a well-shaped name's digits read as a local wall-clock
// reading with the daylight-saving flag clear; false when a field is out of its
// range or the conversion fails.
bool NameTime(const char* name, std::time_t* when);

// now's local wall-clock reading converted back with the daylight-saving flag clear,
// so that it and NameTime differ by the difference of the two readings.
bool WallClockNow(std::time_t now, std::time_t* wallClock);

// True when a name time lies 0 or more and less than kEventMaxAge seconds before now.
bool IsFresh(std::time_t wallClockNow, std::time_t nameTime);

// directory + "/" + name into path; false when it does not fit. A directory that
// already ends in "/" gets no second one.
bool JoinPath(const char* directory, const char* name, char (&path)[kEventPathLimit]);

}  // namespace pushscan::event_name
