// Which scanner a scan uses: by name, by the handed-over USB address, the only one, or a refusal that says how to name one.
#include "scan/device_choice.h"

namespace pushscan::scan {
namespace {

// Settles on one SANE device name, or explains in detail why it cannot. ChooseDevice lists the
// scanners only when none is named, and PickDevice then tries the requested name, the USB suffix
// and the lone scanner, in that order. ListSaneDevices, and so ChooseDevice and
// UnknownDeviceDetail, need SANE initialised by the caller, whereas ListSaneScanners starts and
// ends SANE itself.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Seen(const std::vector<std::string>& available) {
  if (available.empty()) return "SANE sees no scanner";
  std::string seen = "SANE sees: ";
  for (std::size_t i = 0; i < available.size(); ++i) seen += (i != 0 ? ", " : "") + available[i];
  return seen;
}

// The fix, with a name SANE sees as the example: where the scanner is named.
std::string HowToName(const std::string& example, const std::string& settingPlace) {
  if (settingPlace.empty()) return "choose one with --device NAME";
  std::string quoted;
  // Quotes and backslashes are escaped so that the suggested line can be pasted as a quoted
  // string: a"b is shown as a\"b.
  for (char c : example)
    quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return "set device = \"" + quoted + "\" in " + settingPlace;
}

}  // namespace

ScanStatus PickDevice(const std::vector<std::string>& available, const DeviceWanted& wanted,
                      std::string* name, std::string* detail) {
  name->clear();
  detail->clear();
  // A requested name is taken as it is, without a look at available, which ChooseDevice leaves
  // empty in this case.
  if (!wanted.requested.empty() && wanted.requested != kAutoDevice) {
    *name = wanted.requested;
    return kScanOk;
  }
  if (!wanted.usbSuffix.empty()) {
    for (const std::string& candidate : available) {
      // The first match wins; a suffix of "001:004" picks a name ending in "libusb:001:004".
      if (EndsWith(candidate, wanted.usbSuffix)) {
        *name = candidate;
        return kScanOk;
      }
    }
  }
  // Reached also when a suffix matched nothing: a lone scanner is used even if its name ends
  // differently.
  if (available.size() == 1) {
    *name = available.front();
    return kScanOk;
  }
  const std::string what = !wanted.usbSuffix.empty() ? "no SANE scanner at " + wanted.usbSuffix
                           : available.empty()       ? ""
                                                     : "more than one scanner";
  // Must return here, because the message below takes available.front(), which an empty list does
  // not have. what is empty only when no suffix was given either.
  if (available.empty()) {
    *detail = what.empty() ? Seen(available) : what + " (" + Seen(available) + ")";
    return kScanNoDevice;
  }
  *detail = what + ": " + HowToName(available.front(), wanted.settingPlace) + " (" +
            Seen(available) + ")";
  return kScanNoDevice;
}

ScanStatus ListSaneDevices(std::vector<std::string>* names) {
  names->clear();
  const SANE_Device** list = nullptr;
  // SANE_TRUE asks for local devices only. The list belongs to SANE and ends with a null pointer,
  // so the names are copied out.
  SANE_Status status = sane_get_devices(&list, SANE_TRUE);
  if (status != SANE_STATUS_GOOD) return ScanStatusFromSane(status);
  for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
    if (list[i]->name != nullptr) names->emplace_back(list[i]->name);
  }
  return kScanOk;
}

ScanStatus ListSaneScanners(std::vector<std::string>* names) {
  names->clear();
  SANE_Int version = 0;
  if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return kScanIoError;
  ScanStatus status = ListSaneDevices(names);
  // The names are our own strings by now and outlive SANE's list.
  sane_exit();
  return status;
}

std::string UnknownDeviceDetail(const std::string& name) {
  std::vector<std::string> available;
  std::string seen =
      ListSaneDevices(&available) == kScanOk ? Seen(available) : "SANE could not list its scanners";
  return "SANE has no scanner '" + name + "' (" + seen + ")";
}

ScanStatus ChooseDevice(const DeviceWanted& wanted, std::string* name, std::string* detail) {
  std::vector<std::string> available;
  // Listing can be slow, so it is skipped when PickDevice will not need it.
  if (wanted.requested.empty() || wanted.requested == kAutoDevice) {
    ScanStatus status = ListSaneDevices(&available);
    if (status != kScanOk) {
      *detail = "SANE could not list its scanners";
      return status;
    }
  }
  return PickDevice(available, wanted, name, detail);
}

}  // namespace pushscan::scan
