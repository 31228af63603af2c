// pushscan list: the maker's USB interfaces, their locations and which one the plug-in watches.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "host/cli/json_writer.h"
#include "host/commands.h"
#include "host/device/interfaces.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

constexpr char kListBody[] =
    R"(Lists every USB interface of the maker's vendor id (@VENDOR@) that the
system shows, one line each, in the order of their locations: its locationID
(the device's place on the bus: bus number in bits 31..24, then one hex digit
per hub port), product id, interface number, interface protocol, endpoint
count, and "yes" under supported for the interface that pushscan watches (the
@MODEL@'s vendor-specific interface: product @PRODUCT@, interface 0, protocol
255, three endpoints). The locationID is what `pushscan watch --location` takes.

A note on stderr tells when the plug-in would watch nothing with what is
attached: another model of the maker with a vendor-specific interface, or more
than one @MODEL@.

  --json      one JSON array of objects with the fields location, vendorId,
              productId, interface, protocol, endpoints, supported (a number
              the system does not give is null)
  -h, --help  show this text

Finding nothing attached is not a failure; it fails when the system's USB
cannot be reached.
)";

constexpr option kListOptions[] = {{"json", no_argument, nullptr, 'j'}, kHelpOption, {}};

std::string Hex16(std::int32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFF);
  return text;
}

// A number as text, or the given placeholder when the system does not have it.
std::string Field(const UsbRegistryNumbers& n, std::uint32_t bit, std::int32_t value,
                  const char* missing) {
  return (n.present & bit) != 0 ? std::to_string(value) : missing;
}

// Sorted by location (those without one last), then by interface number.
void SortByLocation(std::vector<MakerInterface>* interfaces) {
  const auto key = [](const MakerInterface& i) {
    const UsbRegistryNumbers& n = i.numbers;
    const bool located = (n.present & kHasLocationId) != 0;
    return std::make_tuple(!located, located ? static_cast<std::uint32_t>(n.locationID) : 0u,
                           (n.present & kHasInterfaceNumber) != 0 ? n.bInterfaceNumber : INT32_MAX,
                           static_cast<std::uint32_t>(n.idProduct));
  };
  std::stable_sort(
      interfaces->begin(), interfaces->end(),
      [&](const MakerInterface& a, const MakerInterface& b) { return key(a) < key(b); });
}

bool PrintTable(const CommandHelp& help, const std::vector<MakerInterface>& interfaces) {
  char line[160];
  std::snprintf(line, sizeof line, "%-10s  %-7s  %-9s  %-8s  %-9s  %s\n", "location", "product",
                "interface", "protocol", "endpoints", "supported");
  std::string out = line;
  for (const MakerInterface& i : interfaces) {
    const UsbRegistryNumbers& n = i.numbers;
    std::snprintf(line, sizeof line, "%-10s  %-7s  %-9s  %-8s  %-9s  %s\n",
                  (n.present & kHasLocationId) != 0 ? LocationText(n.locationID).c_str() : "-",
                  (n.present & kHasIdProduct) != 0 ? Hex16(n.idProduct).c_str() : "-",
                  Field(n, kHasInterfaceNumber, n.bInterfaceNumber, "-").c_str(),
                  Field(n, kHasInterfaceProtocol, n.bInterfaceProtocol, "-").c_str(),
                  Field(n, kHasNumEndpoints, n.bNumEndpoints, "-").c_str(),
                  i.supported ? "yes" : "no");
    out += line;
  }
  return WriteOut(help, out);
}

// A number the system gives, or null.
Json Number(const UsbRegistryNumbers& n, std::uint32_t bit, std::int32_t value) {
  return (n.present & bit) != 0 ? Json(value) : Json();
}

bool PrintJsonList(const CommandHelp& help, const std::vector<MakerInterface>& interfaces) {
  Json out = Json::array();
  for (const MakerInterface& i : interfaces) {
    const UsbRegistryNumbers& n = i.numbers;
    Json item;
    item[json_key::kLocation] =
        (n.present & kHasLocationId) != 0 ? Json(LocationText(n.locationID)) : Json();
    item["vendorId"] = Hex16(n.idVendor);
    item["productId"] = (n.present & kHasIdProduct) != 0 ? Json(Hex16(n.idProduct)) : Json();
    item["interface"] = Number(n, kHasInterfaceNumber, n.bInterfaceNumber);
    item["protocol"] = Number(n, kHasInterfaceProtocol, n.bInterfaceProtocol);
    item["endpoints"] = Number(n, kHasNumEndpoints, n.bNumEndpoints);
    item["supported"] = i.supported;
    out.push_back(std::move(item));
  }
  return PrintJson(help, out);
}

}  // namespace

int RunList(int argc, char** argv) {
  const std::string body = FillSettings(kListBody);
  const CommandHelp help = {"list", "pushscan list [--json]", body.c_str()};
  bool json = false;
  OptionReader reader(argc, argv, kListOptions, help);
  while (reader.Next()) json = true;  // --json is the only option
  if (reader.Stopped()) return reader.ExitCode();
  if (const std::optional<int> exit = reader.RefuseOperands()) return *exit;
  std::vector<MakerInterface> interfaces;
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) {
    return Failure(help, "the system's USB devices cannot be listed");
  }
  SortByLocation(&interfaces);
  if (!(json ? PrintJsonList(help, interfaces) : PrintTable(help, interfaces))) return kExitFailure;
  if (interfaces.empty()) {
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "0x%04x", kVendorId);
    Note(help, std::string("no USB interface of vendor ") + vendor + " is attached");
  }
  const std::string problem = AttachmentProblem(interfaces);
  if (!problem.empty()) Note(help, problem + "; the plug-in watches nothing");
  return kExitOk;
}

}  // namespace pushscan::cli
