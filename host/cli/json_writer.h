// The one JSON writer of pushscan's output: ordered objects, texts checked as UTF-8, one line each.
//
// A subcommand builds a Json value and prints it with PrintJson:
//
//   Json out;
//   out[json_key::kFile] = JsonText(record.path);  // bytes from outside: always JsonText
//   out[json_key::kPort] = record.port;
//   if (!PrintJson(kHelp, out)) return kExitFailure;
//
// Members keep the order they were set in. The keys below name the same thing
// the same way in every command; a new command uses them before making its own.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/cli/options.h"

namespace pushscan::cli {

using Json = nlohmann::ordered_json;

namespace json_key {
inline constexpr char kDevice[] = "device";      // the device: its model name (scan: its SANE name)
inline constexpr char kPort[] = "port";          // an event file's PortName, as a number
inline constexpr char kLocation[] = "location";  // a locationID as text: "0x01300000"
inline constexpr char kEventData[] = "eventData";  // event bytes as lowercase hex
inline constexpr char kFile[] = "file";  // the path of an event file (or of another file written)
inline constexpr char kTime[] = "time";  // a local date and time as text
inline constexpr char kStatus[] = "status";  // a result code as a number
inline constexpr char kName[] = "name";      // the constant's name of that code
}  // namespace json_key

// A JSON string of bytes: well-formed UTF-8 (IsUtf8's rule) as it is, and each
// byte that is not as U+FFFD. Offsets elsewhere in the output still count bytes.
Json JsonText(std::string_view bytes);

// value as one compact line of JSON, without a newline.
std::string JsonLine(const Json& value);

// JsonLine and a newline on standard output; false after a Failure message
// when it could not be written.
bool PrintJson(const CommandHelp& help, const Json& value);

}  // namespace pushscan::cli
