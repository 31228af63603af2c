// Reading one event file's bytes: parse the property list and extract its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "eventfile/eventfile.h"

namespace pushscan {

// Parses bytes (XML or binary property list) and, when they hold an event for one
// of deviceNames, fills the record's deviceName, eventData and port; 0 or -1.
// The record's path is left as it was. An EventData shorter than 32 bytes fills
// the front of eventData and leaves the rest as the record held it.
std::int32_t ParseEventFile(const std::uint8_t* bytes, std::size_t length,
                            const std::vector<std::string>& deviceNames, EventFileRecord* record);

}  // namespace pushscan
