// Result codes of the command protocol and the path engine in plain words, for messages to people.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/protocol.h"

namespace pushscan::cli {

// What a status means: "the device refused the job: it is busy". A code of the
// engine in the low 16 bits is told as the engine's ("the root element is not
// cmd"). Never empty.
std::string StatusInWords(ProtocolStatus status);
// True for a status that says what the device answered (accepted, refused, another service).
bool IsDeviceStatus(ProtocolStatus status);

// What an engine result means: "an end tag does not close the element being read".
std::string EngineResultInWords(std::int32_t result);

// " (status 7680, kStatusDeviceBusy)": the code and its name, to follow the words.
std::string StatusCode(ProtocolStatus status);
// " (result -10, kPathErrEndTagMismatch)".
std::string EngineCode(std::int32_t result);

}  // namespace pushscan::cli
