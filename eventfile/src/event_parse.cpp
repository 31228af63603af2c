// Reading one event file's bytes: parse the property list and extract its record.
#include "eventfile/event_parse.h"

#include <string_view>

#include "eventfile/src/plist_layer.h"
#include "eventfile/src/port_text.h"
#include "runtime/memory_text.h"

namespace pushscan {
namespace {

bool IsListed(std::string_view name, const std::vector<std::string>& deviceNames) {
  for (const std::string& listed : deviceNames) {
    if (name == listed) return true;
  }
  return false;
}

// The record's deviceName from the file's; false when it needs more than 15 bytes
// besides its terminator or holds a zero byte that the text could not keep.
bool CopyDeviceName(std::string_view name, EventFileRecord* record) {
  if (name.size() >= sizeof record->deviceName || name.find('\0') != std::string_view::npos) {
    return false;
  }
  MoveBytes(name.data(), record->deviceName, name.size());
  record->deviceName[name.size()] = '\0';
  return true;
}

// Copies what is there of the first 32 event bytes; never reads past the data.
void CopyEventData(const std::uint8_t* bytes, std::size_t length, EventFileRecord* record) {
  const std::size_t count = length < sizeof record->eventData ? length : sizeof record->eventData;
  if (count > 0) MoveBytes(bytes, record->eventData, count);
}

}  // namespace

std::int32_t ParseEventFile(const std::uint8_t* bytes, std::size_t length,
                            const std::vector<std::string>& deviceNames, EventFileRecord* record) {
  if (record == nullptr) return -1;
  const plist_layer::Node root = plist_layer::ParsePropertyList(bytes, length);
  void* dictionary = root.get();
  std::string_view fileId;
  if (!plist_layer::IsDictionary(dictionary) ||
      !plist_layer::GetString(dictionary, "FileID", &fileId) || fileId != "VelmoRQ_PushScan") {
    return -1;
  }
  std::string_view name;
  if (!plist_layer::GetString(dictionary, "DeviceName", &name) || !IsListed(name, deviceNames) ||
      !CopyDeviceName(name, record)) {
    return -1;
  }
  const std::uint8_t* eventBytes = nullptr;
  std::size_t eventLength = 0;
  if (!plist_layer::GetData(dictionary, "EventData", &eventBytes, &eventLength)) return -1;
  CopyEventData(eventBytes, eventLength, record);
  std::string_view portText;
  if (!plist_layer::GetString(dictionary, "PortName", &portText)) return -1;
  return port_text::ReadPort(portText, &record->port) ? 0 : -1;
}

}  // namespace pushscan
