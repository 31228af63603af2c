// The event file writer: the six-entry dictionary, its XML text and the new file in the directory.
#include <memory>

#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"
#include "eventfile/src/event_file_io.h"
#include "eventfile/src/event_name.h"
#include "eventfile/src/plist_layer.h"
#include "eventfile/src/port_text.h"
#include "runtime/memory_text.h"

namespace pushscan {
namespace {

struct BlockRelease {
  void operator()(char* block) const { FreeBlock(block); }
};

// The dictionary of one event, or null when an entry cannot be made.
plist_layer::Node MakeEventDictionary(const char* deviceName, std::int32_t port,
                                      const std::uint8_t* eventBytes, std::size_t eventLength) {
  plist_layer::Node dictionary = plist_layer::MakeDictionary();
  if (!dictionary) return dictionary;
  char portText[port_text::kPortTextSize];
  port_text::FormatPort(port, portText);
  void* d = dictionary.get();
  const bool made = plist_layer::SetString(d, "FileID", "VelmoRQ_PushScan") &&
                    plist_layer::SetString(d, "Version", "1.0.0") &&
                    plist_layer::SetString(d, "Connection", "USB") &&
                    plist_layer::SetString(d, "DeviceName", deviceName) &&
                    plist_layer::SetString(d, "PortName", portText) &&
                    plist_layer::SetData(d, "EventData", eventBytes, eventLength);
  if (!made) dictionary.reset();
  return dictionary;
}

// The event's XML text, or a text with null bytes when it cannot be made or it
// and its terminator need more than kEventTextLimit bytes.
plist_layer::XmlText MakeEventText(std::string_view deviceName, std::int32_t port,
                                   const std::uint8_t* eventBytes, std::int32_t eventLength) {
  plist_layer::XmlText text;
  // The name must be a zero-terminated text of characters the XML form can carry,
  // or the file would lose part of it or be one that no reader can parse.
  // Longer names could not fit the text limit anyway.
  if (deviceName.size() >= static_cast<std::size_t>(kEventTextLimit) ||
      !plist_layer::IsXmlCarryable(deviceName)) {
    return text;
  }
  const std::unique_ptr<char, BlockRelease> name(
      static_cast<char*>(AllocZeroed(deviceName.size() + 1)));
  if (!name) return text;
  MoveBytes(deviceName.data(), name.get(), deviceName.size());
  const plist_layer::Node dictionary =
      MakeEventDictionary(name.get(), port, eventBytes, static_cast<std::size_t>(eventLength));
  if (!dictionary) return text;
  text = plist_layer::SerialiseXml(dictionary.get());
  if (text.length >= static_cast<std::size_t>(kEventTextLimit)) text.bytes.reset();
  return text;
}

}  // namespace

std::int32_t WriteEventFileAt(const char* directory, std::string_view deviceName, std::int32_t port,
                              const std::uint8_t* eventBytes, std::int32_t eventLength,
                              std::time_t now, char* writtenPath) {
  if (writtenPath != nullptr) writtenPath[0] = '\0';
  // Base64 makes the bytes longer, so more than kEventTextLimit of them never fit the
  // text; refusing them first spares encoding a text that would be thrown away.
  if (directory == nullptr || eventLength < 0 || eventLength > kEventTextLimit ||
      (eventBytes == nullptr && eventLength > 0)) {
    return -1;
  }
  const plist_layer::XmlText text = MakeEventText(deviceName, port, eventBytes, eventLength);
  if (!text.bytes) return -1;
  char name[event_name::kNameLength + 1];
  char path[kEventPathLimit];
  if (!event_name::FormatName(now, name) || !event_name::JoinPath(directory, name, path)) {
    return -1;
  }
  if (event_file_io::CreateEventFile(path, text.bytes.get(), text.length) != 0) return -1;
  if (writtenPath != nullptr) CopyText(path, writtenPath);
  return 0;
}

std::int32_t WriteEventFileIn(const char* directory, std::string_view deviceName, std::int32_t port,
                              const std::uint8_t* eventBytes, std::int32_t eventLength) {
  return WriteEventFileAt(directory, deviceName, port, eventBytes, eventLength, std::time(nullptr),
                          nullptr);
}

std::int32_t WriteEventFile(std::string_view deviceName, std::int32_t port,
                            const std::uint8_t* eventBytes, std::int32_t eventLength) {
  return WriteEventFileIn(kEventDirectory, deviceName, port, eventBytes, eventLength);
}

}  // namespace pushscan
